// The calls of shim/windows.h, and the C library's wide-character functions
// for 16-bit wchar_t: glibc's take 32-bit units, and the standard library's
// wide strings call them.

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

extern "C" {

// Counts code units up to the first zero, so the text must end with one.
size_t wcslen(const wchar_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
// Stops at most units even without a zero, so an unterminated buffer of that size is never read
// past.
size_t wcsnlen(const wchar_t* text, size_t most) {
  size_t n = 0;
  while (n < most && text[n] != 0) ++n;
  return n;
}
// Each unit is two bytes here, so n units copy 2n bytes; overlapping ranges go through wmemmove
// instead.
wchar_t* wmemcpy(wchar_t* to, const wchar_t* from, size_t n) {
  return static_cast<wchar_t*>(std::memcpy(to, from, n * sizeof(wchar_t)));
}
wchar_t* wmemmove(wchar_t* to, const wchar_t* from, size_t n) {
  return static_cast<wchar_t*>(std::memmove(to, from, n * sizeof(wchar_t)));
}
wchar_t* wmemset(wchar_t* to, wchar_t c, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = c;
  return to;
}
int wmemcmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}
wchar_t* wmemchr(const wchar_t* text, wchar_t c, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == c) return const_cast<wchar_t*>(text + i);
  }
  return nullptr;
}

// Numbers only (std::to_wstring, "%d", "%04X"): the format is ASCII and no
// argument is a text, so the narrow functions can do the work.
int vswprintf(wchar_t* out, size_t units, const wchar_t* format, va_list arguments) {
  std::string narrow;
  // A format unit above 0x7F becomes '?', which leaves the ASCII formats in use, such as "%04X",
  // unchanged.
  for (const wchar_t* c = format; *c != 0; ++c) narrow += static_cast<uint16_t>(*c) < 0x80 ? static_cast<char>(*c) : '?';
  char text[512];
  const int length = std::vsnprintf(text, sizeof text, narrow.c_str(), arguments);
  // Fails with -1 both when the text outgrows the 512-byte buffer and when it plus its terminator
  // would not fit in units: "1234" with units 4 fails, since the zero needs a fifth unit.
  if (length < 0 || static_cast<size_t>(length) >= sizeof text || static_cast<size_t>(length) >= units) return -1;
  // The loop runs to length inclusive so the terminating zero is copied too; bytes widen through
  // unsigned char.
  for (int i = 0; i <= length; ++i) out[i] = static_cast<unsigned char>(text[i]);
  return length;
}
int swprintf(wchar_t* out, size_t units, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vswprintf(out, units, format, arguments);
  va_end(arguments);
  return length;
}

// UTF-8 to UTF-16 as Windows does it without flags: a malformed sequence
// becomes U+FFFD.
int MultiByteToWideChar(UINT, DWORD, const char* text, int bytes, wchar_t* out, int units) {
  // A negative length measures the text with its zero, so the zero is converted and counted as
  // well.
  if (bytes < 0) bytes = static_cast<int>(std::strlen(text)) + 1;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int written = 0;
  // Every unit is counted even when it is not stored, so units 0 gives the size a caller must
  // allocate.
  auto put = [&](uint32_t unit) {
    if (units != 0 && written < units) out[written] = static_cast<wchar_t>(unit);
    ++written;
  };
  for (int i = 0; i < bytes;) {
    const unsigned char lead = p[i];
    // The lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx two,
    // 11110xxx three; a stray continuation byte or 0xF8 and above gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool ok = extra >= 0 && i + extra < bytes;
    for (int k = 1; ok && k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      code = code << 6 | (p[i + k] & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // ok is false when extra is -1, so kLeast is never indexed with it; the table rejects overlong
    // forms, e.g. C0 80 decodes to 0, below 0x80.
    if (ok && (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) ok = false;
    if (!ok) {
      put(0xFFFD);
      // Only the lead byte is skipped, so the bytes after it are read again as leads: E2 82 41
      // gives U+FFFD, U+FFFD, 'A'.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // U+1F58C minus 0x10000 is 0xF58C, giving high 0xD83D and low 0xDD8C.
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    i += extra + 1;
  }
  // Too small an output returns 0, though its first units have already been written.
  if (units != 0 && written > units) return 0;
  return written;
}

int WideCharToMultiByte(UINT, DWORD, const wchar_t* text, int units, char* out, int bytes, const char*, BOOL*) {
  if (units < 0) units = static_cast<int>(wcslen(text)) + 1;
  int written = 0;
  auto put = [&](uint32_t byte) {
    if (bytes != 0 && written < bytes) out[written] = static_cast<char>(byte);
    ++written;
  };
  for (int i = 0; i < units; ++i) {
    uint32_t code = static_cast<uint16_t>(text[i]);
    // A high surrogate joins only a low one directly after it; ++i then consumes that low unit.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && (text[i + 1] & 0xFC00) == 0xDC00) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A lone surrogate is written as U+FFFD, the three bytes EF BF BD.
      code = 0xFFFD;
    }
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | code >> 6);
      put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      put(0xE0 | code >> 12);
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | code >> 18);
      put(0x80 | ((code >> 12) & 0x3F));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }
  if (bytes != 0 && written > bytes) return 0;
  return written;
}

// Upper-cases ASCII letters only: enough for the class names it compares.
DWORD CharUpperBuffW(wchar_t* text, DWORD units) {
  for (DWORD i = 0; i < units; ++i) {
    if (text[i] >= L'a' && text[i] <= L'z') text[i] = static_cast<wchar_t>(text[i] - 32);
  }
  return units;
}

int CompareStringOrdinal(const wchar_t* a, int aUnits, const wchar_t* b, int bUnits, BOOL ignoreCase) {
  const size_t na = aUnits < 0 ? wcslen(a) : static_cast<size_t>(aUnits);
  const size_t nb = bUnits < 0 ? wcslen(b) : static_cast<size_t>(bUnits);
  auto fold = [&](wchar_t c) -> uint16_t {
    const auto unit = static_cast<uint16_t>(c);
    return ignoreCase && unit >= 'a' && unit <= 'z' ? static_cast<uint16_t>(unit - 32) : unit;
  };
  for (size_t i = 0; i < na && i < nb; ++i) {
    // Returns 1 for less, CSTR_EQUAL for equal and 3 for greater, comparing unsigned 16-bit units,
    // so folding touches only a to z.
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? 1 : 3;
  }
  // With equal common units, the shorter text sorts first.
  return na == nb ? CSTR_EQUAL : na < nb ? 1 : 3;
}

}  // extern "C"
