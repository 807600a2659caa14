/*
 * Drives a TabletSim.exe process from the test side. Start launches it with a fresh pipe name and
 * polls until its control pipe accepts a connection; Send passes one command line and collects the
 * reply. Connections are pooled in idle_ under mutex_: a command takes one, runs its exchange
 * without the lock and returns it unless the exchange broke it, so commands from several threads
 * run on separate connections. Each read and write is overlapped and bounded by a deadline, and
 * Stop ends the process and empties the pool.
 */
#include "tools/simulator/sim_control.h"

#include <atomic>
#include <cctype>

#include "common/command_line.h"
#include "tools/simulator/control.h"
#include "service/device/sim/sim_channel.h"

namespace simctl {
namespace {

// Returns the folder of the running executable, or '.' when its name holds no separator; Start
// looks for TabletSim.exe there by default.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : folder.substr(0, slash);
}

std::wstring Quote(const std::wstring& arg) { return corvex::QuoteArgument(arg); }

// Milliseconds left until the deadline, 0 once it has passed, so a late wait becomes a poll
// instead of wrapping around.
DWORD Remaining(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// Recognises '<digits> lines', the opening of a multi-line reply: '12 lines' gives 12. Allowing at
// most 9 digits keeps stoul in range, and ' lines' or 'x lines' fail.
bool IsBlockHeader(const std::string& text, size_t& count) {
  const std::string suffix = " lines";
  if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string digits = text.substr(0, text.size() - suffix.size());
  if (digits.empty() || digits.size() > 9) return false;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  count = std::stoul(digits);
  return true;
}

}  // namespace

// Process ID, tick count and a per-process counter together keep names apart across processes and
// across calls within the same tick.
std::wstring UniquePipeName() {
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\TabletSim_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(++counter);
}

// All or nothing: entries is replaced only if every line parses.
bool ParseRecord(const std::vector<std::string>& lines, std::vector<sim::RecordEntry>& entries) {
  std::vector<sim::RecordEntry> parsed;
  for (const std::string& line : lines) {
    sim::RecordEntry entry;
    if (!sim::ParseRecordLine(line, entry)) return false;
    parsed.push_back(std::move(entry));
  }
  entries = std::move(parsed);
  return true;
}

// One connection to the control pipe, used by one command at a time.
struct Simulator::Connection {
  // A manual-reset event, reset before each operation, that signals overlapped completion.
  Connection() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Connection() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    if (event != nullptr) CloseHandle(event);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits for the overlapped operation until the deadline; one that does
  // not finish in time is cancelled.
  bool Finish(OVERLAPPED& ov, ULONGLONG deadline, DWORD& transferred) {
    // On timeout the I/O is cancelled and then waited for, because the OVERLAPPED and the buffer
    // live on the caller's stack and must not be written after return.
    if (WaitForSingleObject(event, Remaining(deadline)) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &ov);
      GetOverlappedResult(pipe, &ov, &transferred, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe, &ov, &transferred, FALSE) != FALSE;
  }

  bool Write(const std::string& text, ULONGLONG deadline) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ResetEvent(event);
    DWORD written = 0;
    // Both an immediate completion and ERROR_IO_PENDING go on to Finish. A short write counts as
    // failure.
    if (!WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    return Finish(ov, deadline, written) && written == text.size();
  }

  // Returns a buffered line first and reads more only when no line is complete, keeping bytes past
  // the newline in pending. A trailing '\r' is dropped.
  bool ReadLine(std::string& line, ULONGLONG deadline) {
    for (;;) {
      const size_t end = pending.find('\n');
      if (end != std::string::npos) {
        line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      char chunk[4096];
      OVERLAPPED ov{};
      ov.hEvent = event;
      ResetEvent(event);
      DWORD n = 0;
      if (!ReadFile(pipe, chunk, sizeof chunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
        return false;
      }
      if (!Finish(ov, deadline, n)) return false;
      pending.append(chunk, n);
    }
  }

  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event;
  std::string pending;  // bytes read past the last line
};

Simulator::Simulator() = default;
Simulator::~Simulator() { Stop(); }

bool Simulator::running() const {
  // Running means a process handle exists and the process has not yet ended.
  return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool Simulator::Start(const Options& options) {
  // Stop takes and releases mutex_ itself, so it runs before this call takes the lock.
  Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  error_.clear();

  const std::wstring exe = options.exePath.empty() ? OwnFolder() + L"\\TabletSim.exe" : options.exePath;
  pipeName_ = UniquePipeName();
  // Every path is quoted so spaces survive; the optional flags below are added only when set.
  std::wstring commandLine = Quote(exe) + L" --pipe " + Quote(pipeName_) + L" --exit-with " +
                             std::to_wstring(GetCurrentProcessId());
  if (!options.modelsDir.empty()) commandLine += L" --models " + Quote(options.modelsDir);
  if (!options.scenario.empty()) commandLine += L" --scenario " + Quote(options.scenario);
  if (!options.recordFile.empty()) commandLine += L" --record " + Quote(options.recordFile);
  if (options.virtualHid) commandLine += L" --virtualhid";
  if (options.elevated) commandLine += L" --elevated";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  BOOL started = FALSE;
  // Under load Wine now and then fails to start a program at all (error
  // 1359); it never ran then, so starting it again is safe.
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    // CreateProcessW may modify the command line, so it gets the string's writable buffer.
    started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process_);
    if (!started && attempt < 2) Sleep(200);
  }
  if (!started) {
    // process_ is cleared so that running() and Stop see no process.
    error_ = "cannot start TabletSim.exe (error " + std::to_string(GetLastError()) + ")";
    process_ = PROCESS_INFORMATION{};
    return false;
  }

  const ULONGLONG deadline = GetTickCount64() + options.startTimeoutMs;
  for (;;) {
    // Connect(0) tries once without waiting for the pipe; the first connection is pooled for the
    // first Send.
    if (auto connection = Connect(0)) {
      idle_.push_back(std::move(connection));
      return true;
    }
    // Until the control pipe exists, the only other way out is the
    // simulator ending (bad arguments, a pipe name in use).
    if (WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process_.hProcess, &code);
      error_ = "TabletSim.exe ended with code " + std::to_string(code) + " before serving";
      break;
    }
    if (Remaining(deadline) == 0) {
      error_ = "TabletSim.exe did not open its control pipe in time";
      break;
    }
  }
  // Reached only on failure: the process is killed and its handles closed, leaving the Simulator
  // as if it had never started.
  TerminateProcess(process_.hProcess, 1);
  WaitForSingleObject(process_.hProcess, 10000);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
  process_ = PROCESS_INFORMATION{};
  return false;
}

void Simulator::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pooled connections are closed before the process ends.
  idle_.clear();
  if (process_.hProcess == nullptr) return;
  TerminateProcess(process_.hProcess, 0);
  WaitForSingleObject(process_.hProcess, 10000);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
  process_ = PROCESS_INFORMATION{};
}

Reply Simulator::Send(const std::string& command, DWORD timeoutMs) {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the pool is touched under the lock; the exchange itself runs unlocked.
    if (!running()) return Reply{false, "the simulator is not running", {}};
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // Commands that wait (wait-read, plug) hold their connection; a command
  // sent meanwhile from another thread gets a connection of its own.
  if (!connection) connection = Connect(5000);
  if (!connection) return Reply{false, "cannot reach the simulator's control pipe", {}};

  bool broken = false;
  Reply reply = Exchange(*connection, command, timeoutMs, broken);
  // A connection whose exchange failed may still hold part of a reply, so it is dropped and closed
  // instead of reused.
  if (!broken) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(connection));
  }
  return reply;
}

Reply Simulator::Exchange(Connection& connection, const std::string& command, DWORD timeoutMs,
                                     bool& broken) {
  // One deadline covers the write and every line of the reply.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  Reply reply;
  std::string first;
  if (!connection.Write(command + "\n", deadline) || !connection.ReadLine(first, deadline)) {
    broken = true;
    reply.text = "no reply from the simulator";
    return reply;
  }
  // 'ok' alone gives empty text; 'ok 3 lines' gives the text '3 lines' and then reads three more
  // lines into reply.lines.
  if (first == "ok" || first.rfind("ok ", 0) == 0) {
    reply.ok = true;
    reply.text = first.size() > 3 ? first.substr(3) : "";
    size_t count = 0;
    if (IsBlockHeader(reply.text, count)) {
      for (size_t i = 0; i < count; ++i) {
        std::string next;
        if (!connection.ReadLine(next, deadline)) {
          broken = true;
          return Reply{false, "the simulator's reply was cut short", {}};
        }
        reply.lines.push_back(std::move(next));
      }
    }
  } else {
    // Any other first line is a failure; an 'error ' prefix is removed from the message.
    reply.text = first.rfind("error ", 0) == 0 ? first.substr(6) : first;
  }
  return reply;
}

bool Simulator::ReadRecord(std::vector<sim::RecordEntry>& entries) {
  // The record arrives as a block of lines, one entry each; a failed reply or any bad line gives
  // false.
  Reply reply = Send("record");
  return reply.ok && ParseRecord(reply.lines, entries);
}

// Returns null when the event cannot be created or the pipe cannot be opened within timeoutMs; the
// destructor then closes whatever was opened.
std::unique_ptr<Simulator::Connection> Simulator::Connect(DWORD timeoutMs) {
  auto connection = std::make_unique<Connection>();
  if (connection->event == nullptr) return nullptr;
  connection->pipe = simwire::ConnectPipe(sim::ControlPipeName(pipeName_), timeoutMs);
  if (connection->pipe == INVALID_HANDLE_VALUE) return nullptr;
  return connection;
}

}  // namespace simctl
