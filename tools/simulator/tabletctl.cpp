// TabletCtl.exe: drives a running TabletSim.exe by hand, so a person can try
// the service with simulated tablets without writing a scenario. One
// command from the command line, or one per line from standard input.
//
//   TabletCtl.exe [--pipe \\.\pipe\<name>] [--trace FILE] [COMMAND ...]
//
// --pipe   the simulator's device pipe (default \\.\pipe\TabletSim_try, the
//          one tools/try-service starts)
// --trace  the service's trace file: after each command, the lines the
//          service added to it are shown (what it read, mapped and ran)
//
// Exit code: 0 every command succeeded, 1 one failed, 2 wrong arguments,
// 3 no simulator on that pipe.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/simulator/control.h"
#include "tools/simulator/hand.h"

namespace {

// Where failures go: standard error for one command; standard output when
// reading commands, so they stay in order with the replies.
FILE* errors = stderr;

constexpr wchar_t kDefaultPipe[] = L"\\\\.\\pipe\\TabletSim_try";
// How long the service gets to act on a command before its new trace lines
// are shown; what comes later is shown after the next command.
constexpr DWORD kTraceSettleMs = 400;

const char kUsage[] =
    "usage: TabletCtl.exe [--pipe \\\\.\\pipe\\<name>] [--trace FILE] [COMMAND ...]\n"
    "Without a command, reads commands from standard input, one a line.\n"
    "Commands:\n";

class ControlPipe {
 public:
  explicit ControlPipe(HANDLE pipe) : pipe_(pipe) {}
  ~ControlPipe() { CloseHandle(pipe_); }

  bool WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  }

  bool ReadLine(std::string& line) {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      char chunk[4096];
      DWORD n = 0;
      if (!ReadFile(pipe_, chunk, sizeof chunk, &n, nullptr) || n == 0) return false;
      buffer_.append(chunk, n);
    }
  }

 private:
  HANDLE pipe_;
  std::string buffer_;
};

// The lines a file gained since the last call.
class TraceFollower {
 public:
  // From the file's start, or only what comes after now.
  TraceFollower(std::wstring path, bool fromStart) : path_(std::move(path)) { offset_ = fromStart ? 0 : Size(); }

  void ShowNew(bool settle = true) {
    if (path_.empty()) return;
    if (settle) Sleep(kTraceSettleMs);
    HANDLE file = Open();
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER at;
    at.QuadPart = offset_;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    std::string text;
    char chunk[8192];
    DWORD n = 0;
    while (ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n > 0) text.append(chunk, n);
    CloseHandle(file);
    // Only whole lines; a line being written is shown next time.
    const size_t end = text.rfind('\n');
    if (end == std::string::npos) return;
    offset_ += static_cast<long long>(end + 1);
    for (size_t start = 0; start <= end;) {
      const size_t stop = text.find('\n', start);
      std::string line = text.substr(start, stop - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::printf("  service: %s\n", line.c_str());
      start = stop + 1;
    }
    std::fflush(stdout);
  }

 private:
  HANDLE Open() const {
    return CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  long long Size() const {
    if (path_.empty()) return 0;
    HANDLE file = Open();
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    CloseHandle(file);
    return size.QuadPart;
  }

  std::wstring path_;
  long long offset_ = 0;
};

HANDLE Connect(const std::wstring& controlPipe) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE pipe = CreateFileW(controlPipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    if (GetLastError() != ERROR_PIPE_BUSY) return INVALID_HANDLE_VALUE;
    WaitNamedPipeW(controlPipe.c_str(), 100);
  }
  return INVALID_HANDLE_VALUE;
}

// Runs one line as typed; false when it or a command it stands for failed.
bool RunLine(ControlPipe& pipe, const std::string& line, TraceFollower& trace) {
  std::vector<std::string> commands;
  std::string error;
  if (!sim::TranslateHand(line, commands, error)) {
    std::fprintf(errors, "error: %s\n", error.c_str());
    return false;
  }
  for (const std::string& command : commands) {
    std::string reply;
    if (!pipe.WriteLine(command) || !pipe.ReadLine(reply)) {
      std::fprintf(errors, "error: the simulator went away\n");
      return false;
    }
    if (reply.rfind("error", 0) == 0) {
      std::fprintf(errors, "%s: %s\n", command.c_str(), reply.c_str());
      return false;
    }
    std::printf("%s: %s\n", command.c_str(), reply.c_str());
    // A block reply: "ok <n> lines" and the lines.
    unsigned count = 0;
    char word[8] = {};
    if (std::sscanf(reply.c_str(), "ok %u %7s", &count, word) == 2 && std::string(word) == "lines") {
      for (unsigned i = 0; i < count; ++i) {
        std::string next;
        if (!pipe.ReadLine(next)) return false;
        std::printf("  %s\n", next.c_str());
      }
    }
    std::fflush(stdout);
  }
  if (!commands.empty()) trace.ShowNew();
  return true;
}

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring pipeName = kDefaultPipe;
  std::wstring tracePath;
  std::string command;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (command.empty() && arg == L"--pipe" && i + 1 < argc) {
      pipeName = argv[++i];
    } else if (command.empty() && arg == L"--trace" && i + 1 < argc) {
      tracePath = argv[++i];
    } else if (command.empty() && (arg == L"--help" || arg == L"-h")) {
      std::fputs(kUsage, stdout);
      std::fputs(sim::kHandHelp, stdout);
      return 0;
    } else if (command.empty() && arg.rfind(L"--", 0) == 0) {
      std::fputs(kUsage, stderr);
      std::fputs(sim::kHandHelp, stderr);
      return 2;
    } else {
      if (!command.empty()) command += ' ';
      command += Narrow(argv[i]);
    }
  }

  const std::wstring controlPipe = sim::ControlPipeName(pipeName);
  HANDLE handle = Connect(controlPipe);
  if (handle == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "TabletCtl: no simulator serves %s (start one with tools/try-service)\n",
                 Narrow(pipeName.c_str()).c_str());
    return 3;
  }
  ControlPipe pipe(handle);
  if (!command.empty()) {
    TraceFollower trace(tracePath, false);
    return RunLine(pipe, command, trace) ? 0 : 1;
  }

  // Reading commands: first what the service has done so far (the tablets
  // it found at its start).
  errors = stdout;
  TraceFollower trace(tracePath, true);
  trace.ShowNew(false);

  const bool typed = GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
  bool allOk = true;
  char buffer[4096];
  for (;;) {
    if (typed) {
      std::fputs("tablet> ", stdout);
      std::fflush(stdout);
    }
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) break;
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    const std::string verb = first == std::string::npos ? "" : line.substr(first, line.find(' ', first) - first);
    if (verb == "quit" || verb == "exit") break;  // the simulator's quit would end it for everyone
    if (verb == "help") {
      std::fputs(sim::kHandHelp, stdout);
      continue;
    }
    if (!typed && !line.empty()) std::printf("tablet> %s\n", line.c_str());
    allOk = RunLine(pipe, line, trace) && allOk;
  }
  return allOk ? 0 : 1;
}
