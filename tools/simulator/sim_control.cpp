#include "tools/simulator/sim_control.h"

#include <atomic>
#include <cctype>

#include "tools/simulator/control.h"
#include "tools/simulator/sim_channel.h"

namespace simctl {
namespace {

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : folder.substr(0, slash);
}

// Quotes one argument so that the C runtime's command-line parsing gives it
// back unchanged (backslashes only double where they precede a quote).
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

DWORD Remaining(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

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

std::wstring UniquePipeName() {
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\TabletSim_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(++counter);
}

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

Simulator::~Simulator() {
  Stop();
  if (ioEvent_ != nullptr) CloseHandle(ioEvent_);
}

bool Simulator::running() const {
  return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool Simulator::Start(const Options& options) {
  Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  error_.clear();
  if (ioEvent_ == nullptr) ioEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ioEvent_ == nullptr) {
    error_ = "cannot create an event";
    return false;
  }

  const std::wstring exe = options.exePath.empty() ? OwnFolder() + L"\\TabletSim.exe" : options.exePath;
  pipeName_ = UniquePipeName();
  std::wstring commandLine = Quote(exe) + L" --pipe " + Quote(pipeName_) + L" --exit-with " +
                             std::to_wstring(GetCurrentProcessId());
  if (!options.modelsDir.empty()) commandLine += L" --models " + Quote(options.modelsDir);
  if (!options.scenario.empty()) commandLine += L" --scenario " + Quote(options.scenario);
  if (!options.recordFile.empty()) commandLine += L" --record " + Quote(options.recordFile);
  if (options.virtualHid) commandLine += L" --virtualhid";
  if (options.elevated) commandLine += L" --elevated";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process_)) {
    error_ = "cannot start TabletSim.exe (error " + std::to_string(GetLastError()) + ")";
    process_ = PROCESS_INFORMATION{};
    return false;
  }

  const ULONGLONG deadline = GetTickCount64() + options.startTimeoutMs;
  for (;;) {
    if (Connect(0)) return true;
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
  CloseHandle(process_.hThread);
  TerminateProcess(process_.hProcess, 1);
  WaitForSingleObject(process_.hProcess, 10000);
  CloseHandle(process_.hProcess);
  process_ = PROCESS_INFORMATION{};
  return false;
}

void Simulator::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  Disconnect();
  if (process_.hProcess == nullptr) return;
  TerminateProcess(process_.hProcess, 0);
  WaitForSingleObject(process_.hProcess, 10000);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
  process_ = PROCESS_INFORMATION{};
}

Reply Simulator::Send(const std::string& command, DWORD timeoutMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  Reply reply;
  if (!running()) {
    reply.text = "the simulator is not running";
    return reply;
  }
  if (control_ == INVALID_HANDLE_VALUE && !Connect(5000)) {
    reply.text = "cannot reach the simulator's control pipe";
    return reply;
  }
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  const std::string line = command + "\n";

  OVERLAPPED ov{};
  ov.hEvent = ioEvent_;
  ResetEvent(ioEvent_);
  DWORD written = 0;
  bool sent = WriteFile(control_, line.data(), static_cast<DWORD>(line.size()), nullptr, &ov) ||
              GetLastError() == ERROR_IO_PENDING;
  if (sent && WaitForSingleObject(ioEvent_, Remaining(deadline)) != WAIT_OBJECT_0) {
    CancelIoEx(control_, &ov);
    GetOverlappedResult(control_, &ov, &written, TRUE);
    sent = false;
  }
  sent = sent && GetOverlappedResult(control_, &ov, &written, FALSE) && written == line.size();

  std::string first;
  if (!sent || !ReadLine(first, deadline)) {
    Disconnect();
    reply.text = "no reply from the simulator";
    return reply;
  }
  if (first == "ok" || first.rfind("ok ", 0) == 0) {
    reply.ok = true;
    reply.text = first.size() > 3 ? first.substr(3) : "";
    size_t count = 0;
    if (IsBlockHeader(reply.text, count)) {
      for (size_t i = 0; i < count; ++i) {
        std::string next;
        if (!ReadLine(next, deadline)) {
          Disconnect();
          return Reply{false, "the simulator's reply was cut short", {}};
        }
        reply.lines.push_back(std::move(next));
      }
    }
  } else {
    reply.text = first.rfind("error ", 0) == 0 ? first.substr(6) : first;
  }
  return reply;
}

bool Simulator::ReadRecord(std::vector<sim::RecordEntry>& entries) {
  Reply reply = Send("record");
  return reply.ok && ParseRecord(reply.lines, entries);
}

bool Simulator::Connect(DWORD timeoutMs) {
  Disconnect();
  control_ = simwire::ConnectPipe(sim::ControlPipeName(pipeName_), timeoutMs);
  return control_ != INVALID_HANDLE_VALUE;
}

bool Simulator::ReadLine(std::string& line, ULONGLONG deadline) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    char chunk[4096];
    OVERLAPPED ov{};
    ov.hEvent = ioEvent_;
    ResetEvent(ioEvent_);
    DWORD n = 0;
    if (!ReadFile(control_, chunk, sizeof chunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    if (WaitForSingleObject(ioEvent_, Remaining(deadline)) != WAIT_OBJECT_0) {
      CancelIoEx(control_, &ov);
      GetOverlappedResult(control_, &ov, &n, TRUE);
      return false;
    }
    if (!GetOverlappedResult(control_, &ov, &n, FALSE)) return false;
    pending_.append(chunk, n);
  }
}

void Simulator::Disconnect() {
  if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
  control_ = INVALID_HANDLE_VALUE;
  pending_.clear();
}

}  // namespace simctl
