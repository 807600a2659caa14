/*
 * Writes one text line per decoder event to an append-only file shared across the process. Traces
 * opened on the same path get the same File through a process-wide map of weak pointers, and
 * File::Write serializes their writes under an exclusive SRW hold. Every event method returns at
 * once when the trace is inactive. Otherwise it formats into a fixed stack buffer, or a
 * std::string for text values, puts tag_ after the keyword and hands the length to Write.
 */
#include "service/tablet/decoder_trace.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "common/development_switches.h"
#include "common/diag.h"
#include "common/srw_lock.h"

// One open trace file, shared by every trace of the process on its path.
class DecoderTrace::File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  // The handle is closed only here, when the last shared_ptr to this File goes away, that is, when
  // the last trace on the path is destroyed.
  ~File() { CloseHandle(handle_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Write(const char* line, DWORD length) {
    // The lock belongs to the shared File, so the lines of several tablets' traces on one path are
    // written one whole line at a time.
    corvex::ExclusiveHold hold(lock_);
    DWORD written = 0;
    WriteFile(handle_, line, length, &written, nullptr);
  }

  // The file open at path, opened now when no trace holds it; null when it
  // cannot be opened (reported).
  static std::shared_ptr<File> Open(const wchar_t* path) {
    // Function-local statics; the map is keyed by the exact path text passed in, and the mutex
    // guards both the lookup and the open so two traces can't open one path twice at once.
    static std::mutex mutex;
    static std::map<std::wstring, std::weak_ptr<File>> open;
    std::lock_guard<std::mutex> hold(mutex);
    // operator[] adds an empty slot for a new path; lock() on an empty or expired slot yields
    // null, which falls through to opening the file again.
    std::weak_ptr<File>& slot = open[path];
    if (std::shared_ptr<File> file = slot.lock()) return file;
    // Append-only access: every write lands at the current end of the file.
    HANDLE handle = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      diag::Print("open trace file error %lu\n", GetLastError());
      return nullptr;
    }
    auto file = std::make_shared<File>(handle);
    // Only a weak pointer is kept, so the map itself never holds the file open.
    slot = file;
    return file;
  }

 private:
  HANDLE handle_;
  SRWLOCK lock_ = SRWLOCK_INIT;
};

namespace {

// snprintf reports the length it would have written; never pass more than
// the buffer holds.
template <size_t N>
int Clamp(int length, const char (&)[N]) {
  // Example: a 96-byte buffer and a reported length of 120 give 95, the characters actually stored
  // before the terminator; a negative error length passes through unchanged and Write then writes
  // nothing.
  return length < static_cast<int>(N) ? length : static_cast<int>(N) - 1;
}

const char* ListName(AssignmentKind kind) {
  switch (kind) {
    case AssignmentKind::PenButton: return "pen";
    case AssignmentKind::Hotkey: return "hotkey";
    case AssignmentKind::Softkey: return "softkey";
    case AssignmentKind::Dial: return "dial";
    case AssignmentKind::Touch: return "touch";
  }
  // Reached for any value the switch does not name.
  return "?";
}

// UTF-8, with what would end the quoted value or the line replaced.
std::string QuotedValue(const std::wstring& text) {
  std::string out;
  if (!text.empty()) {
    // The first call, with no buffer, only measures the UTF-8 length; the second converts. A
    // failed measure leaves the result empty.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length > 0) {
      out.resize(static_cast<size_t>(length));
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                          nullptr, nullptr);
    }
  }
  // Checking byte by byte is enough: every byte of a multibyte UTF-8 sequence is 0x80 or above, so
  // only ASCII quotes and control characters are replaced.
  for (char& c : out) {
    if (c == '"' || (static_cast<unsigned char>(c) < 0x20)) c = '?';
  }
  return out;
}

}  // namespace

DecoderTrace::DecoderTrace(const wchar_t* path) {
  // file_ stays null, so active() is false and every event method returns before formatting
  // anything.
  if (path == nullptr || path[0] == L'\0') return;
  file_ = File::Open(path);
}

DecoderTrace::~DecoderTrace() = default;

std::wstring DecoderTrace::PathFromEnvironment() {
  std::wstring path;
  // An unset variable, or a path of MAX_PATH characters or more, gives an empty path, which the
  // constructor takes as no trace.
  if (!corvex::ReadDevelopmentVariable(L"DOSKARY_TRACE", path) || path.size() >= MAX_PATH) return {};
  return path;
}

void DecoderTrace::Pen(const PenSample& decoded, const MappedSample& mapped) {
  if (!active()) return;
  char line[192];
  const int length = std::snprintf(
      line, sizeof line,
      "pen%s status=0x%02X tablet=%lu,%lu absolute=%ld,%ld device=%ld,%ld wintab=%u,%u pressure=%lu\n",
      tag_, decoded.status, static_cast<unsigned long>(decoded.x), static_cast<unsigned long>(decoded.y),
      static_cast<long>(mapped.absoluteX), static_cast<long>(mapped.absoluteY),
      static_cast<long>(mapped.deviceX), static_cast<long>(mapped.deviceY),
      static_cast<unsigned>(mapped.winTabX), static_cast<unsigned>(mapped.winTabY),
      static_cast<unsigned long>(mapped.pressure));
  Write(line, Clamp(length, line));
}

void DecoderTrace::Exec(AssignmentKind kind, uint32_t index, int32_t function, uint8_t argument) {
  if (!active()) return;
  char line[96];
  const int length = std::snprintf(line, sizeof line, "exec%s list=%s index=%lu function=%ld arg=%u\n",
                                   tag_, ListName(kind), static_cast<unsigned long>(index),
                                   static_cast<long>(function), static_cast<unsigned>(argument));
  Write(line, Clamp(length, line));
}

void DecoderTrace::Capture(int32_t count, const CapturedPoint& point) {
  if (!active()) return;
  char line[96];
  // The stored point is 1 for a count of 0 or 1 and 2 for anything higher; for example count=2
  // prints point=2.
  const int length = std::snprintf(line, sizeof line, "capture%s point=%d x=%ld y=%ld count=%ld\n",
                                   tag_, count <= 1 ? 1 : 2, static_cast<long>(point.x),
                                   static_cast<long>(point.y), static_cast<long>(count));
  Write(line, Clamp(length, line));
}

void DecoderTrace::Command(const uint8_t (&command)[kCommandReportSize]) {
  if (!active()) return;
  char line[96];
  int length = std::snprintf(line, sizeof line, "command%s", tag_);
  // Each byte adds " XX", three characters, at the current end; adding snprintf's result moves the
  // end past them.
  for (uint8_t byte : command) {
    length += std::snprintf(line + length, sizeof line - length, " %02X", byte);
  }
  // The newline takes the place of the terminator snprintf left; the line is written by its
  // length, not as a C string.
  line[length++] = '\n';
  Write(line, length);
}

void DecoderTrace::Identify(uint64_t deviceHandle) {
  // Runs even on an inactive trace; the tag, cut to 31 characters, is put after the keyword of
  // every later line.
  std::snprintf(tag_, sizeof tag_, " handle=%llu", static_cast<unsigned long long>(deviceHandle));
}

void DecoderTrace::Connected(const DeviceInfo& info) {
  if (!active()) return;
  // One byte longer than modelName and zero-filled, so a name that fills modelName without a
  // terminator still ends in one.
  char model[sizeof info.modelName + 1] = {};
  for (size_t i = 0; i < sizeof info.modelName && info.modelName[i] != '\0'; ++i) {
    // Keep the line parseable whatever the device called itself.
    const char c = info.modelName[i];
    model[i] = (c == '"' || static_cast<unsigned char>(c) < 0x20) ? '?' : c;
  }
  char line[320];
  const int length = std::snprintf(
      line, sizeof line,
      "tablet%s vendor=0x%04X product=0x%04X usb=%s model=\"%s\" max=%lu,%lu pressure=%lu "
      "hotkeys=%u softkeys=%u dial=%u touch=%u wide=%lu tilt=%lu firmware=0x%08lX\n",
      tag_, info.vendorId, info.productId, info.winUsb ? "winusb" : "hid", model,
      static_cast<unsigned long>(info.maxX), static_cast<unsigned long>(info.maxY),
      static_cast<unsigned long>(info.maxPressure), info.hotkeyCount, info.softkeyCount,
      info.dialCount, info.touchCount, static_cast<unsigned long>(info.wideCoordinates),
      static_cast<unsigned long>(info.tilt), static_cast<unsigned long>(info.firmwareVersion));
  Write(line, Clamp(length, line));
}

void DecoderTrace::Mouse(const MOUSEINPUT& mouse) {
  if (!active()) return;
  char line[128];
  const int length = std::snprintf(line, sizeof line, "mouse%s flags=0x%lX dx=%ld dy=%ld data=%ld\n",
                                   tag_, static_cast<unsigned long>(mouse.dwFlags),
                                   static_cast<long>(mouse.dx), static_cast<long>(mouse.dy),
                                   static_cast<long>(static_cast<int32_t>(mouse.mouseData)));
  Write(line, Clamp(length, line));
}

void DecoderTrace::Key(const KEYBDINPUT& key) {
  if (!active()) return;
  char line[96];
  const int length = std::snprintf(line, sizeof line, "key%s vk=0x%02X scan=%u flags=0x%lX\n", tag_,
                                   static_cast<unsigned>(key.wVk), static_cast<unsigned>(key.wScan),
                                   static_cast<unsigned long>(key.dwFlags));
  Write(line, Clamp(length, line));
}

void DecoderTrace::VirtualHid(const uint8_t* report) {
  if (!active()) return;
  // report must hold at least this many bytes.
  constexpr int kShownBytes = 12;
  char line[96];
  int length = std::snprintf(line, sizeof line, "vhid%s", tag_);
  for (int i = 0; i < kShownBytes; ++i) {
    length += std::snprintf(line + length, sizeof line - length, " %02X", report[i]);
  }
  line[length++] = '\n';
  Write(line, length);
}

void DecoderTrace::Open(const std::wstring& file) {
  if (!active()) return;
  // Built as a std::string so a file name of any length fits on the line.
  const std::string line = "open" + std::string(tag_) + " file=\"" + QuotedValue(file) + "\"\n";
  Write(line.c_str(), static_cast<int>(line.size()));
}

void DecoderTrace::Show(const std::wstring& text) {
  if (!active()) return;
  const std::string line = "show" + std::string(tag_) + " text=\"" + QuotedValue(text) + "\"\n";
  Write(line.c_str(), static_cast<int>(line.size()));
}

void DecoderTrace::OpenSettings() {
  if (!active()) return;
  const std::string line = "opensettings" + std::string(tag_) + "\n";
  Write(line.c_str(), static_cast<int>(line.size()));
}

void DecoderTrace::PipeRequest(DWORD clientProcess, uint16_t command, size_t bytes) {
  if (!active()) return;
  char line[128];
  const int length = std::snprintf(line, sizeof line, "pipe%s client=%lu command=0x%04X bytes=%zu\n", tag_,
                                   static_cast<unsigned long>(clientProcess), static_cast<unsigned>(command), bytes);
  Write(line, Clamp(length, line));
}

void DecoderTrace::Write(const char* line, int length) {
  // file_ is only dereferenced here, and every caller has already returned when active() is false.
  if (length > 0) file_->Write(line, static_cast<DWORD>(length));
}
