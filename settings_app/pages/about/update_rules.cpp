/*
 * Implements the window-free update decisions declared in update_rules.h. It pulls keyed values
 * and release notes out of the downloaded version text, turns four-digit versions into display
 * text and file names, and reads with a bound through a caller's read function. It also splits and
 * vets URLs, and turns a download's outcome into a verdict and its error-text key. No function
 * keeps state, so each result depends only on its arguments. The types chain: ReadAtMost's bytes
 * suit ParseVersionFile, ParseAddress feeds IsAllowedAddress, and Judge's verdict feeds
 * VerdictTextKey.
 */
#include "settings_app/pages/about/update_rules.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

namespace upd {
namespace {

// Keys and the end marker are matched byte for byte, case included, in the raw UTF-8 text before
// anything is widened.
constexpr std::string_view kVersionKey = "windows.LastDriverVersion=";
constexpr std::string_view kUrlKey = "windows.LastDriverUrl=";
constexpr std::string_view kNotesKey = "windows.LastDriverDescriptor=";
constexpr std::string_view kShaKey = "windows.LastDriverSha256=";
constexpr std::string_view kEndMarker = "@endwindows";

// The server writes UTF-8; plain ASCII files read the same either way.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  // A first call with no buffer returns the count of UTF-16 units needed, which sizes the string
  // exactly; the second call fills it.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The value on the key's line, or false when the key is absent by the rules
// in the header.
bool LineValue(std::string_view text, std::string_view key, std::string_view& value) {
  // Only the first occurrence of a key counts. Example: "windows.LastDriverVersion=1011\r\n"
  // yields "1011" once the carriage return is dropped below.
  size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  size_t start = at + key.size();
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(start, end - start);
  // The marker test runs before the carriage return is dropped, so a marker anywhere on the
  // value's line makes the key absent.
  if (line.find(kEndMarker) != std::string_view::npos) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  value = line;
  return true;
}

bool AllOf(std::string_view text, bool (*test)(char)) {
  for (char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::wstring Lower(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return out;
}

}  // namespace

VersionFile ParseVersionFile(std::string_view text) {
  VersionFile file;
  std::string_view value;
  // Anything but exactly four ASCII digits, such as "101" or "1.01", leaves found false and every
  // other field empty.
  if (!LineValue(text, kVersionKey, value) || value.size() != 4 || !AllOf(value, IsDigit)) return file;
  file.found = true;
  // Digit by digit: "1011" gives 1*1000 + 0*100 + 1*10 + 1 = 1011.
  file.version = (value[0] - '0') * 1000 + (value[1] - '0') * 100 + (value[2] - '0') * 10 + (value[3] - '0');

  if (LineValue(text, kUrlKey, value)) file.installerUrl = Widen(value);
  // A digest of the wrong length or with a non-hex character is dropped, leaving installerSha256
  // empty. Upper-case A-F are lowered so it can equal the lower-case hex of a DownloadOutcome.
  if (LineValue(text, kShaKey, value) && value.size() == 64 && AllOf(value, IsHex)) {
    for (char c : value) file.installerSha256 += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The notes are not read through LineValue. They run across line feeds from just after the key
  // to the first end marker after it, and stay empty if no marker follows.
  size_t at = text.find(kNotesKey);
  if (at != std::string_view::npos) {
    size_t start = at + kNotesKey.size();
    size_t end = text.find(kEndMarker, start);
    if (end != std::string_view::npos) file.releaseNotes = Widen(text.substr(start, end - start));
  }
  return file;
}

std::vector<std::wstring> ReleaseNoteLines(const std::wstring& notes) {
  std::vector<std::wstring> lines;
  // Items are sought in order from 1, and the first number with no line of its own ends the list.
  // Notes with items 1, 2 and 4 give two lines.
  for (int m = 1;; ++m) {
    const std::wstring number = std::to_wstring(m);
    size_t found = std::wstring::npos;
    for (size_t from = 0; from < notes.size();) {
      size_t at = notes.find(number, from);
      if (at == std::wstring::npos) break;
      // "1" inside "10" or in the middle of a sentence is not item 1.
      bool lineStart = at == 0 || notes[at - 1] == L'\n';
      // The character after the number must not be a digit, so for m = 1 a line starting "10." is
      // skipped while "1." matches.
      bool wholeNumber = at + number.size() >= notes.size() || !iswdigit(notes[at + number.size()]);
      if (lineStart && wholeNumber) {
        found = at;
        break;
      }
      from = at + 1;
    }
    if (found == std::wstring::npos) break;
    size_t end = notes.find(L'\n', found);
    // A last item with no line feed after it is dropped, together with every item after it.
    if (end == std::wstring::npos) break;
    std::wstring line = notes.substr(found, end - found);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::wstring VersionText(int version) {
  wchar_t text[32] = {};
  swprintf(text, 32, L" V%d.%d.%d.%d", version / 1000 % 10, version / 100 % 10, version / 10 % 10, version % 10);
  return text;
}

ReadResult ReadAtMost(const ReadSome& read, size_t limit) {
  ReadResult result;
  // The buffer is sized to limit once and trimmed at the end, so reads land directly in the
  // result.
  result.bytes.resize(limit);
  size_t filled = 0;
  while (filled < limit) {
    long got = read(result.bytes.data() + filled, limit - filled);
    // A failure discards even the bytes already read, so ok false always comes with empty bytes.
    if (got < 0) {
      result.bytes.clear();
      return result;
    }
    // A zero read is the end. The loop also stops once limit bytes are filled without asking
    // whether more remain, which is how a longer source is cut yet reported ok.
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  result.bytes.resize(filled);
  result.ok = true;
  return result;
}

Address ParseAddress(std::wstring_view url) {
  Address address;
  size_t scheme = url.find(L"://");
  if (scheme == std::wstring_view::npos) return address;
  // The scheme is compared without case. Any scheme but http or https leaves the address invalid.
  std::wstring name = Lower(url.substr(0, scheme));
  if (name == L"https") {
    address.secure = true;
    address.port = 443;
  } else if (name == L"http") {
    address.port = 80;
  } else {
    return address;
  }
  std::wstring_view rest = url.substr(scheme + 3);
  // The authority ends at the first '/', '?' or '#'. Everything from there on is the path with its
  // query and fragment.
  size_t slash = rest.find_first_of(L"/?#");
  std::wstring_view authority = rest.substr(0, slash);
  std::wstring_view path = slash == std::wstring_view::npos ? std::wstring_view() : rest.substr(slash);
  if (authority.find(L'@') != std::wstring_view::npos) return address;  // no credentials in links

  std::wstring_view host = authority;
  std::wstring_view port;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == L'[') {
    // The colons of an IPv6 address are inside the brackets: a port can
    // only follow the closing one.
    size_t close = authority.find(L']');
    if (close == std::wstring_view::npos) return address;
    host = authority.substr(0, close + 1);
    std::wstring_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != L':') return address;
      port = after.substr(1);
      hasPort = true;
    }
  } else if (size_t colon = authority.rfind(L':'); colon != std::wstring_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    hasPort = true;
  }
  if (host.empty()) return address;
  if (hasPort) {
    // At most five digits, so value cannot overflow before the range check. "0" and "70000" are
    // both refused.
    if (port.empty() || port.size() > 5) return address;
    int value = 0;
    for (wchar_t c : port) {
      if (c < L'0' || c > L'9') return address;
      value = value * 10 + (c - L'0');
    }
    if (value < 1 || value > 65535) return address;
    address.port = value;
  }
  size_t fragment = path.find(L'#');
  if (fragment != std::wstring_view::npos) path = path.substr(0, fragment);
  address.host = Lower(host);
  address.path = path.empty() ? L"/" : std::wstring(path);
  if (address.path.front() == L'?') address.path.insert(0, L"/");
  address.valid = true;
  return address;
}

bool IsLoopbackHost(std::wstring_view host) {
  if (host == L"localhost" || host == L"[::1]") return true;
  // Dotted IPv4 only: four decimal numbers of at most 255, the first 127.
  // A number with a leading zero is octal to the system's resolver
  // (0127.0.0.1 is 87.0.0.1), so it is no loopback address here.
  int parts = 0;
  int value = -1;
  int first = -1;
  // The loop runs one past the end so the last part closes as if a dot followed. value is -1
  // before a part's first digit, so an empty part, as in "127..0.1" or a trailing dot, fails.
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == L'.') {
      if (value < 0) return false;
      if (parts == 0) first = value;
      ++parts;
      value = -1;
      continue;
    }
    if (host[i] < L'0' || host[i] > L'9') return false;
    if (value == 0) return false;  // a digit after a leading zero
    value = (value < 0 ? 0 : value * 10) + (host[i] - L'0');
    if (value > 255) return false;
  }
  return parts == 4 && first == 127;
}

bool IsAllowedAddress(const Address& address) {
  // Any valid https address passes. Plain http passes only when the host is a loopback one.
  return address.valid && (address.secure || IsLoopbackHost(address.host));
}

std::wstring VersionFileUrl(std::wstring_view server) {
  while (!server.empty() && server.back() == L'/') server.remove_suffix(1);
  return std::wstring(server) + kVersionFilePath;
}

std::wstring InstallerFileName(int version) {
  wchar_t name[64] = {};
  swprintf(name, 64, L"CorvexTabletDriver_Win%d.%d.%d.%d.exe", version / 1000 % 10, version / 100 % 10,
           version / 10 % 10, version % 10);
  return name;
}

std::wstring PartialFileName(int version) { return InstallerFileName(version) + L".part"; }

DownloadVerdict Judge(const DownloadOutcome& outcome, const std::string& expectedSha256) {
  // The first check that applies decides. A cancel beats everything, and an oversize beats a
  // broken transfer. Example: announced -1 and 300 MiB received gives kTooLarge. With announced -1
  // the short and long checks are skipped, so only the digest can catch a cut body.
  if (outcome.cancelled) return DownloadVerdict::kCancelled;
  if (outcome.announced > kLargestDownload || outcome.received > kLargestDownload) return DownloadVerdict::kTooLarge;
  if (!outcome.transferOk) return DownloadVerdict::kFailed;
  if (outcome.announced >= 0 && outcome.received < outcome.announced) return DownloadVerdict::kShort;
  if (outcome.announced >= 0 && outcome.received > outcome.announced) return DownloadVerdict::kLong;
  // Without a 64-character expected digest nothing can be compared, so even a complete transfer
  // does not count as good.
  if (expectedSha256.size() != 64) return DownloadVerdict::kUnverified;
  if (outcome.sha256 != expectedSha256) return DownloadVerdict::kWrongDigest;
  return DownloadVerdict::kGood;
}

const wchar_t* VerdictTextKey(DownloadVerdict verdict) {
  switch (verdict) {
    case DownloadVerdict::kGood:
      // kGood gets an empty key, since no error text is shown for it.
      return L"";
    case DownloadVerdict::kCancelled:
      return L"downloadcancelled";
    case DownloadVerdict::kFailed:
    case DownloadVerdict::kTooLarge:
    case DownloadVerdict::kShort:
    case DownloadVerdict::kLong:
      return L"downloadfailed";
    case DownloadVerdict::kUnverified:
    case DownloadVerdict::kWrongDigest:
      return L"downloadunverified";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return L"downloadfailed";
}

}  // namespace upd
