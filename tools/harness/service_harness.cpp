/*
 * Runs the service executable end to end in a private temporary folder that the ServiceHarness
 * constructor fills with a copy of the service, its config templates and, optionally, a stub
 * settings program. StartSimulator must run before StartService, because the service finds the
 * simulator's pipe through the environment that EnvironmentVariables builds. While the service
 * runs, tests seed the user settings XML before start, read the trace and output files through
 * share-all reads that keep only whole lines, and pull recorded device traffic from the simulator.
 * SettingsWindow catches settings events on its own window thread, and ReadProcessStats samples
 * the service from outside. The destructor stops the service, ends every program still running
 * from the folder, and deletes the folder.
 */
#include "tools/harness/service_harness.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/messages.h"
#include "common/settings_pipe_client.h"
#include "tools/harness/ui_driver.h"

namespace e2e {

namespace fs = std::filesystem;

// Delegates to ui::WaitFor, so harness waits poll the same way UI waits do; the 20000 ms default
// comes from the declaration.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  return ui::WaitFor(condition, timeoutMs);
}

std::wstring Widen(const std::string& text) {
  // The first call passes a null buffer and only asks for the UTF-16 length; the second fills a
  // string of exactly that size. Empty input gives n of 0 and an empty result.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& text) {
  // Same two-pass sizing as Widen, in the other direction from UTF-16 to UTF-8.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

std::string ReadShared(const std::wstring& path) {
  // Sharing read, write and delete lets this open a log that the service still holds open for
  // append.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A missing or unopenable file reads as empty, exactly like an empty file.
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

namespace {

// Splits on '\n' and drops a trailing '\r'. For "a\r\nb" it yields only "a", because "b" has no
// newline yet; "a\nb\n" yields both lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line still being written has no newline yet; only whole lines count.
    if (in.eof() && !text.empty() && text.back() != '\n') break;
    lines.push_back(line);
  }
  return lines;
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  // A null module handle makes this return the full path of the running harness executable.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path().wstring();
}

// Class name that Loop registers; a window of this class receives the WM_SETTINGS_EVENT messages
// that the recorder stores.
constexpr wchar_t kSettingsWindowClass[] = L"Veltrane";

// Fetches the recorder that Loop put in GWLP_USERDATA and passes it each event's wParam and
// lParam. While that pointer is still null, the event is dropped but still answered with 0.
LRESULT CALLBACK SettingsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using Recorder = std::function<void(uintptr_t, intptr_t)>;
  if (message == corvex::WM_SETTINGS_EVENT) {
    if (auto* record = reinterpret_cast<Recorder*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      (*record)(static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam));
    }
    return 0;
  }
  // The WM_CLOSE that the destructor posts reaches DefWindowProcW, which destroys the window and
  // leads here; the WM_QUIT posted here ends Loop's message loop.
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Reads until every write end of the pipe is closed, at which point ReadFile fails or reads zero.
// It also closes the read end, so callers must not close it again.
std::string ReadToEnd(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(pipe);
  return text;
}

}  // namespace

std::vector<std::string> FileLines(const std::wstring& path) { return SplitLines(ReadShared(path)); }

ProgramRun RunBeside(const std::wstring& program, const std::wstring& arguments) {
  ProgramRun result;
  // Inheritable so that the child receives the write ends as its stdout and stderr.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return result;
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return result;
  }
  // The read ends stay in this process only. A child holding a copy would keep its own pipe open,
  // and ReadToEnd would never see the end.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  // The program is taken from the harness's own folder, not from PATH; arguments follow the quoted
  // path unchanged.
  const std::wstring exe = ExeFolder() + L"\\" + program;
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  DWORD failure = 0;
  const bool started = ui::StartProcess(exe.c_str(), commandLine.data(), TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                        startup, process, failure);
  // This process's copies of the write ends must be closed, or the pipes never report end of file
  // after the child exits. Doing it before checking started also closes them on failure.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    // code keeps its 0xFFFFFFFF default when the program never started.
    result.err = "cannot start " + Narrow(program) + ": " + std::to_string(failure);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
  }
  // Stderr is drained on a second thread while stdout is read here. Otherwise a child that fills
  // one pipe would block while only the other pipe is being read.
  std::thread errors([&] { result.err = ReadToEnd(errRead); });
  result.out = ReadToEnd(outRead);
  errors.join();
  // Both pipes have ended here. The wait only caps a child that closed its outputs but keeps
  // running; after 60 s its exit code can still read STILL_ACTIVE.
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, &result.code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

// Each FindWindowExW call continues after the previous match, so every top-level window of the
// service class is checked. The first one owned by processId is returned, which singles out this
// harness's service when several are running.
HWND ServiceWindowOf(DWORD processId) {
  for (HWND window = FindWindowExW(nullptr, nullptr, corvex::kServiceWindowClass, nullptr);
       window != nullptr;
       window = FindWindowExW(nullptr, window, corvex::kServiceWindowClass, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId) return window;
  }
  return nullptr;
}

// --- ProcessStats ------------------------------------------------------------

namespace {

// SystemHandleInformation: one entry per open handle of every process.
constexpr ULONG kSystemHandleInformation = 16;
// Layout of one entry of the table that the query fills; only processId is read.
struct HandleEntry {
  ULONG processId;
  UCHAR objectType;
  UCHAR flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};
// entries[1] is a variable-length tail: count entries follow one another in the same buffer.
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformation = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// Counts processId's entries in the system-wide handle table. The buffer starts at 256 KiB and
// doubles after each length mismatch, giving up at 64 MiB; needed is not used to size it.
bool CountHandles(DWORD processId, size_t& count) {
  // Resolved once through the static; a null lookup makes every call return false.
  static const auto query = reinterpret_cast<QuerySystemInformation>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  if (query == nullptr) return false;
  std::vector<uint8_t> buffer(256 * 1024);
  NTSTATUS status;
  ULONG needed = 0;
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         &needed)) == kInfoLengthMismatch) {
    if (buffer.size() >= (64u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  // Negative NTSTATUS values are failures.
  if (status < 0) return false;
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  // room bounds the loop to what the buffer holds. On a 64-bit build an entry is 24 bytes at
  // offset 8, so 256 KiB gives (262144 - 8) / 24 = 10922 entries.
  const size_t room = (buffer.size() - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
  count = 0;
  for (size_t i = 0; i < table->count && i < room; ++i) {
    if (table->entries[i].processId == processId) ++count;
  }
  return true;
}

uint64_t Milliseconds(const FILETIME& time) {
  // FILETIME counts 100 ns units, so dividing by 10000 gives ms; for example, 25,000,000 units is
  // 2500 ms.
  return ((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000;
}

}  // namespace

// Fills handles first, then working set, then CPU time; when a later step fails, stats can be left
// partly written.
bool ReadProcessStats(HANDLE process, ProcessStats& stats) {
  if (process == nullptr || !CountHandles(GetProcessId(process), stats.handles)) return false;
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  if (!GetProcessMemoryInfo(process, &memory, sizeof memory)) return false;
  stats.workingSetBytes = memory.WorkingSetSize;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
  // Kernel and user times are durations rather than dates, so their sum is the CPU time used so
  // far.
  stats.cpuMs = Milliseconds(kernel) + Milliseconds(user);
  return true;
}

// --- SettingsWindow ----------------------------------------------------------

SettingsWindow::SettingsWindow() {
  // Loop creates the window on the new thread, so that thread owns its message queue. The
  // constructor then polls up to 10 s for window_ and returns even if creation failed, leaving
  // window_ null.
  thread_ = std::thread([this] { Loop(); });
  WaitFor([this] { return window_.load() != nullptr; }, 10000);
}

SettingsWindow::~SettingsWindow() {
  // Posting WM_CLOSE lets the window's own thread destroy it. With no window, Loop has already
  // returned and join is immediate.
  if (HWND window = window_.load()) PostMessageW(window, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void SettingsWindow::Loop() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = SettingsWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kSettingsWindowClass;
  RegisterClassW(&windowClass);  // fails harmlessly when already registered
  HWND window = CreateWindowExW(0, kSettingsWindowClass, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Nothing is published in this case, so the constructor waits its full 10 s and Events stays
  // empty.
  if (window == nullptr) return;
  // record lives on this thread's stack for the whole message loop, so the pointer stored in
  // GWLP_USERDATA stays valid while messages are dispatched. Appends take mutex_ because Events
  // reads from other threads.
  std::function<void(uintptr_t, intptr_t)> record = [this](uintptr_t w, intptr_t l) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(w, l);
  };
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record));
  // Published only after the user data is set, so the constructor's wait ends only when events can
  // actually be recorded.
  window_.store(window);
  MSG message;
  // GetMessageW returns 0 on the WM_QUIT from WM_DESTROY and -1 on error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::vector<std::pair<uintptr_t, intptr_t>> SettingsWindow::Events() {
  // Returns a copy taken under the lock, so callers can inspect it while new events keep arriving.
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool SettingsWindow::WaitForEvents(size_t count, DWORD timeoutMs) {
  // Counts every event received since construction, including ones that arrived before this call.
  return WaitFor([&] { return Events().size() >= count; }, timeoutMs);
}

// --- TraceLine -----------------------------------------------------------------

std::string TraceLine::Field(const std::string& name) const {
  // Returns the first field with that name, or empty when there is none. Unnamed fields have the
  // key "", so an empty name matches them.
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

long long TraceLine::Number(const std::string& name) const {
  const std::string value = Field(name);
  // Base 0 makes stoll read "0x1f" as 31 and "017" as octal 15. A missing field or an empty value
  // gives -1, and a value that is not a number makes stoll throw.
  return value.empty() ? -1 : std::stoll(value, nullptr, 0);
}

// --- ServiceHarness --------------------------------------------------------------

ServiceHarness::ServiceHarness(const HarnessOptions& options) : options_(options) {
  binFolder_ = ExeFolder();
  // Process id, tick count and a per-process counter keep folder names distinct, even for two
  // harnesses made in the same tick.
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  folder_ = fs::path(temp).wstring() + L"doskary-e2e-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(counter++);
  std::error_code ec;
  // Clears any leftover folder with the same name; passing ec keeps a failure from throwing.
  fs::remove_all(folder_, ec);
  fs::create_directories(fs::path(folder_) / L"res");
  fs::create_directories(fs::path(folder_) / L"user");
  // Each copy failure overwrites error, so error ends up holding the last failure; a later
  // successful copy resets ec but not error.
  fs::copy_file(fs::path(binFolder_) / L"Doskary.exe", fs::path(folder_) / L"Doskary.exe", ec);
  if (ec) error = "cannot copy Doskary.exe: " + ec.message();
  for (const wchar_t* file : {L"config_user.xml", L"config_default.xml"}) {
    fs::copy_file(fs::path(binFolder_) / L"res" / file, fs::path(folder_) / L"res" / file, ec);
    if (ec) error = "cannot copy " + Narrow(file) + ": " + ec.message();
  }
  if (options_.veltraneStandIn) {
    // The stub is copied under the settings program's file name, so the service finds a program
    // there; StandInStarts reads the log named by VELTRANE_STUB_LOG.
    fs::copy_file(fs::path(binFolder_) / L"VeltraneStub.exe", fs::path(folder_) / L"Veltrane.exe",
                  ec);
    if (ec) error = "cannot copy the settings-app stand-in: " + ec.message();
  }
}

namespace {

// Ends every process whose program lies in folder. The service starts the
// settings application it finds beside itself (for a new tablet, or for a
// key that opens it); such a copy belongs to this harness, and one left
// running would hold the single-instance lock for every later test.
void EndProgramsIn(const std::wstring& folder) {
  // The trailing backslash stops a sibling folder sharing the same leading text, such as "...-1"
  // versus "...-12", from matching.
  const std::wstring prefix = fs::path(folder).lexically_normal().wstring() + L"\\";
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry = {sizeof entry};
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // Processes that cannot be opened with these rights are skipped.
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    // Compares case-insensitively only up to the prefix's length. A path shorter than the prefix
    // is compared at its own length, so the lengths differ and it is never equal.
    if (QueryFullProcessImageNameW(process, 0, path, &length) &&
        CompareStringOrdinal(path, static_cast<int>(std::min<size_t>(length, prefix.size())), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

}  // namespace

ServiceHarness::~ServiceHarness() {
  // The service is stopped first so it cannot start another settings program after EndProgramsIn
  // has run; the simulator stops only once the service no longer uses it.
  StopService();
  EndProgramsIn(folder_);
  simulator_.Stop();
  std::error_code ec;
  // The stand-in or the service may still hold a file for a moment.
  WaitFor([&] { return fs::remove_all(folder_, ec), !fs::exists(folder_); }, 5000);
}

bool ServiceHarness::StartSimulator() {
  simctl::Options options;
  // The options pass straight through. The simulator's pipe name then feeds DOSKARY_SIMULATOR in
  // EnvironmentVariables, which is why this must run before StartService.
  options.modelsDir = options_.modelsDir;
  options.virtualHid = options_.virtualHid;
  options.elevated = options_.elevated;
  if (!simulator_.Start(options)) {
    error = "simulator: " + simulator_.error();
    return false;
  }
  return true;
}

simctl::Reply ServiceHarness::Sim(const std::string& command, DWORD timeoutMs) {
  return simulator_.Send(command, timeoutMs);
}

std::vector<std::wstring> ServiceHarness::EnvironmentVariables() const {
  // The settings folder and the stub's log lie inside the harness folder, so each harness's
  // service reads and writes only its own files.
  std::vector<std::wstring> variables = {
      L"DOSKARY_SIMULATOR=" + simulator_.pipeName(),
      L"DOSKARY_SETTINGS_DIR=" + folder_ + L"\\user",
      L"VELTRANE_STUB_LOG=" + folder_ + L"\\veltrane.log",
  };
  // An empty value takes out one a caller's environment may have set.
  variables.push_back(L"DOSKARY_TRACE=" + (options_.trace ? TraceFile() : std::wstring()));
  return variables;
}

bool ServiceHarness::InstallSettingsApplication() {
  std::error_code ec;
  const fs::path folder = folder_;
  // Each copy runs only if the one before succeeded, so error reports the first failure.
  // overwrite_existing replaces the stub already copied under this name.
  fs::copy_file(fs::path(binFolder_) / L"Veltrane.exe", folder / L"Veltrane.exe",
                fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    fs::copy(fs::path(binFolder_) / L"language", folder / L"language",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
  if (!ec) {
    fs::copy_file(fs::path(binFolder_) / L"res" / L"layout_panel.xml", folder / L"res" / L"layout_panel.xml",
                  fs::copy_options::overwrite_existing, ec);
  }
  if (ec) error = "cannot put Veltrane beside the service: " + ec.message();
  return !ec;
}

// Built from EnvironmentVariables; LaunchServiceProcess passes it with CREATE_UNICODE_ENVIRONMENT
// as the service's environment block.
std::vector<wchar_t> ServiceHarness::Environment() const { return ui::EnvironmentBlock(EnvironmentVariables()); }

HANDLE ServiceHarness::LaunchServiceProcess() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  std::wstring outPath = folder_ + L"\\service.out";
  // Opened for append and inheritable, so stdout and stderr share one file. That file grows across
  // repeated starts and is what ServiceOutput reads.
  HANDLE out = CreateFileW(outPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring exe = folder_ + L"\\Doskary.exe";
  std::wstring commandLine = L"\"" + exe + L"\"";
  std::vector<wchar_t> environment = Environment();
  PROCESS_INFORMATION process = {};
  DWORD failure = 0;
  // Handles are inherited so that out reaches the child, which runs with the harness folder as its
  // working folder.
  const bool started = ui::StartProcess(exe.c_str(), commandLine.data(), TRUE, CREATE_UNICODE_ENVIRONMENT,
                                        environment.data(), folder_.c_str(), startup, process, failure);
  // The child has its own copy of out by now, so this one is closed.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) {
    error = "cannot start Doskary.exe: " + std::to_string(failure);
    return nullptr;
  }
  // Only the process handle is kept, and the caller owns it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

bool ServiceHarness::StartService() {
  HANDLE process = LaunchServiceProcess();
  if (process == nullptr) return false;
  // service_ keeps only the handle and id; hThread stays zero because LaunchServiceProcess has
  // already closed it.
  service_.hProcess = process;
  service_.dwProcessId = GetProcessId(process);
  // The wait also ends early if the process exits. ServiceRunning is then checked again, so an
  // early exit counts as failure and its output is reported.
  if (!WaitFor([&] { return ServiceWindowOf(service_.dwProcessId) != nullptr || !ServiceRunning(); },
               30000) ||
      !ServiceRunning()) {
    error = "the service did not bring up its window; output:\n" + ServiceOutput();
    return false;
  }
  // Its window is up; once it also listens for hot-plug, a tablet plugged
  // next is seen.
  simctl::Reply listening = simulator_.Send("wait-listener 20000");
  if (!listening.ok) {
    error = "the service does not listen for hot-plug: " + listening.text;
    return false;
  }
  return true;
}

bool ServiceHarness::ServiceRunning() const {
  // A zero-timeout wait answers without blocking: WAIT_TIMEOUT means the process is still running.
  return service_.hProcess != nullptr && WaitForSingleObject(service_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD ServiceHarness::ServiceExitCode() const {
  // Once StopService has cleared service_, the saved exitCode_ answers; before any stop it is
  // STILL_ACTIVE.
  DWORD code = exitCode_;
  if (service_.hProcess != nullptr) GetExitCodeProcess(service_.hProcess, &code);
  return code;
}

void ServiceHarness::StopService() {
  if (service_.hProcess == nullptr) return;
  // First asks over the settings pipe (2 s to connect, 10 s for the quit) and gives the process 10
  // s to exit. Terminating with code 1 is the fallback, so an exit code of 1 can mean the service
  // was forced.
  if (ServiceRunning()) {
    corvex::SettingsPipeClient client;
    if (client.Connect(2000) == corvex::PipeStatus::kOk) client.Quit(10000);
    WaitForSingleObject(service_.hProcess, 10000);
  }
  if (ServiceRunning()) {
    TerminateProcess(service_.hProcess, 1);
    WaitForSingleObject(service_.hProcess, 10000);
  }
  // Read before the handle closes, because ServiceExitCode needs it afterwards.
  GetExitCodeProcess(service_.hProcess, &exitCode_);
  CloseHandle(service_.hProcess);
  // Zeroing service_ makes a second StopService, including the destructor's call, do nothing.
  service_ = {};
}

std::wstring ServiceHarness::Win32BinFolder() const {
  // Goes two levels up from binFolder_ and then into win32\bin, so build\win64\bin gives
  // build\win32\bin.
  return (fs::path(binFolder_).parent_path().parent_path() / L"win32" / L"bin").lexically_normal().wstring();
}

HANDLE ServiceHarness::StartAsUser(const std::wstring& exe, const std::wstring& arguments,
                                   const std::wstring& output) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) {
    error = "cannot open the process token: " + std::to_string(GetLastError());
    return nullptr;
  }
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the SID of the built-in Administrators group.
  AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                           0, 0, 0, 0, 0, &administrators);
  SID_AND_ATTRIBUTES disabled = {administrators, 0};
  HANDLE restricted = nullptr;
  // Passing the group in the disable list makes it deny-only in the new token: it still matches
  // deny entries but grants no access.
  const BOOL made = CreateRestrictedToken(token, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted);
  FreeSid(administrators);
  CloseHandle(token);
  if (!made) {
    error = "cannot make an ordinary user's token: " + std::to_string(GetLastError());
    return nullptr;
  }
  // StartWithToken closes restricted on every path.
  return StartWithToken(restricted, exe, arguments, output);
}

HANDLE ServiceHarness::StartUnelevated(const std::wstring& exe, const std::wstring& arguments,
                                       const std::wstring& output) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = "cannot open the process token: " + std::to_string(GetLastError());
    return nullptr;
  }
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  // Fails when this process's token has no linked token.
  const BOOL found = GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size);
  CloseHandle(token);
  if (!found) {
    error = "this token has no unelevated twin: " + std::to_string(GetLastError());
    return nullptr;
  }
  HANDLE primary = nullptr;
  // CreateProcessAsUserW needs a primary token, so the linked token is duplicated as one and the
  // original is closed.
  const BOOL duplicated =
      DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary);
  CloseHandle(linked.LinkedToken);
  if (!duplicated) {
    error = "cannot duplicate the unelevated token: " + std::to_string(GetLastError());
    return nullptr;
  }
  return StartWithToken(primary, exe, arguments, output);
}

HANDLE ServiceHarness::StartWithToken(HANDLE restricted, const std::wstring& exe, const std::wstring& arguments,
                                      const std::wstring& output) {
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE out = INVALID_HANDLE_VALUE;
  // Without an output path the child inherits no handles and gets default standard handles.
  if (!output.empty()) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    out = CreateFileW(output.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
  }
  PROCESS_INFORMATION process = {};
  BOOL started = FALSE;
  // Under load Wine now and then fails to start a program at all; it never
  // ran then, so starting it again is safe.
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    // Handles are inherited only when out exists. The child runs in the harness folder, and the
    // null environment gives it this process's environment.
    started = CreateProcessAsUserW(restricted, exe.c_str(), commandLine.data(), nullptr, nullptr,
                                   out != INVALID_HANDLE_VALUE, 0, nullptr, folder_.c_str(),
                                   &startup, &process);
    if (!started) Sleep(200);
  }
  // Captured before the CloseHandle calls below can change the last error.
  const DWORD failure = GetLastError();
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  CloseHandle(restricted);
  if (!started) {
    error = "cannot start " + Narrow(exe) + ": " + std::to_string(failure);
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

namespace {

std::string UserSettingsText(const std::wstring& file, const std::wstring& folder) {
  std::string xml = ReadShared(file);
  // Falls back to the shipped template when the user file is missing or empty, so the first seed
  // creates the user file from the template.
  return xml.empty() ? ReadShared(folder + L"\\res\\config_user.xml") : xml;
}

bool WriteText(const std::wstring& file, const std::string& text) {
  // Binary mode writes the line endings unchanged; the stream state after the write gives the
  // result.
  std::ofstream out(fs::path(file), std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

bool ServiceHarness::SeedChildren(const std::string& device, const std::string& children) {
  std::string xml = UserSettingsText(SettingsFile(), folder_);
  // Tags must match exactly, without attributes. The first opening tag is found, then the first
  // closing tag after it, and the text is inserted just before that closing tag: <Pen>a</Pen> with
  // "<b/>" becomes <Pen>a<b/></Pen>.
  const size_t start = xml.find("<" + device + ">");
  const size_t end = start == std::string::npos ? start : xml.find("</" + device + ">", start);
  // end is npos both when the opening tag is missing and when it is never closed.
  if (end == std::string::npos) {
    error = "no element " + device + " in the user settings";
    return false;
  }
  xml.insert(end, children);
  return WriteText(SettingsFile(), xml);
}

bool ServiceHarness::SeedSetting(const std::string& device, const std::vector<std::string>& path,
                                 const std::string& value) {
  std::string xml = UserSettingsText(SettingsFile(), folder_);
  size_t at = xml.find("<" + device + ">");
  const size_t deviceEnd = at == std::string::npos ? at : xml.find("</" + device + ">", at);
  if (at == std::string::npos || deviceEnd == std::string::npos || path.empty()) {
    error = "no element " + device + " in the user settings";
    return false;
  }
  // Each name is searched from where the previous one starts, so the path must follow the file's
  // order; a match beyond the device's closing tag is rejected.
  for (const std::string& name : path) {
    at = xml.find("<" + name + ">", at);
    if (at == std::string::npos || at > deviceEnd) {
      error = "no element " + name + " in " + device;
      return false;
    }
  }
  // The text starts after "<name>", that is, the name's length plus two brackets. For
  // <KeyStroke>old</KeyStroke>, start lands on 'o' and only "old" is replaced.
  const size_t start = at + path.back().size() + 2;
  const size_t end = xml.find("</" + path.back() + ">", start);
  if (end == std::string::npos) {
    error = "element " + path.back() + " of " + device + " is not closed";
    return false;
  }
  xml.replace(start, end - start, value);
  return WriteText(SettingsFile(), xml);
}

bool ServiceHarness::SeedAssignment(const std::string& device, const std::string& list, const std::string& entry,
                                    int function, const std::string& keyStroke, const std::string& appPath) {
  const bool hasPath = list != "DialData" && list != "TouchData";
  // DialData and TouchData lists get no AppPath. The && stops at the first failing seed, and each
  // earlier seed has already been written to the file.
  return SeedSetting(device, {"AppID0", list, entry, "ButtonFunction"}, std::to_string(function)) &&
         SeedSetting(device, {"AppID0", list, entry, "KeyStroke"}, keyStroke) &&
         (!hasPath || SeedSetting(device, {"AppID0", list, entry, "AppPath"}, appPath));
}

std::string ServiceHarness::ServiceOutput() const { return ReadShared(folder_ + L"\\service.out"); }

// Splits on spaces outside double quotes. The first token is the keyword; key=value tokens become
// fields with one pair of surrounding quotes removed, and tokens without '=' get an empty key. For
// example, 'map x=5 name="a b" raw' gives keyword map and fields (x,5), (name,a b), ("",raw).
TraceLine ParseTraceLine(const std::string& text) {
  TraceLine line;
  line.raw = text;
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    size_t start = i;
    bool quoted = false;
    while (i < text.size() && (quoted || text[i] != ' ')) {
      // Each quote toggles quoting, so spaces between quotes stay in the token; an unclosed quote
      // runs to the end of the line.
      if (text[i] == '"') quoted = !quoted;
      ++i;
    }
    std::string token = text.substr(start, i - start);
    if (first) {
      line.keyword = token;
      first = false;
      continue;
    }
    // Only the first '=' splits, so a value may itself contain '='.
    size_t eq = token.find('=');
    if (eq == std::string::npos) {
      line.fields.emplace_back("", token);
    } else {
      std::string value = token.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      line.fields.emplace_back(token.substr(0, eq), value);
    }
  }
  return line;
}

std::vector<TraceLine> ServiceHarness::Trace() const {
  std::vector<TraceLine> lines;
  // Rereads and reparses the whole trace file on each call, leaving out a last line that is still
  // being written.
  for (const std::string& text : SplitLines(ReadShared(TraceFile()))) lines.push_back(ParseTraceLine(text));
  return lines;
}

std::vector<std::string> ServiceHarness::StandInStarts() const {
  return FileLines(folder_ + L"\\veltrane.log");
}

bool ServiceHarness::Record(std::vector<sim::RecordEntry>& entries) {
  return simulator_.ReadRecord(entries);
}

// Each call reads the simulator's whole record and keeps the payloads that match both id and kind,
// in record order. A record that cannot be read gives an empty list, the same as when nothing was
// recorded.
std::vector<std::vector<uint8_t>> ServiceHarness::Recorded(const std::string& tabletId,
                                                           sim::RecordKind kind) {
  std::vector<sim::RecordEntry> entries;
  std::vector<std::vector<uint8_t>> writes;
  if (!simulator_.ReadRecord(entries)) return writes;
  for (const sim::RecordEntry& entry : entries) {
    if (entry.id == tabletId && entry.kind == kind) {
      writes.emplace_back(entry.bytes.begin(), entry.bytes.end());
    }
  }
  return writes;
}

std::vector<std::vector<uint8_t>> ServiceHarness::Commands(const std::string& tabletId) {
  return Recorded(tabletId, sim::RecordKind::Command);
}

std::vector<std::vector<uint8_t>> ServiceHarness::Writes(const std::string& tabletId) {
  return Recorded(tabletId, sim::RecordKind::Write);
}

std::vector<std::vector<uint8_t>> ServiceHarness::VirtualHidReports() {
  std::vector<sim::RecordEntry> entries;
  std::vector<std::vector<uint8_t>> reports;
  if (!simulator_.ReadRecord(entries)) return reports;
  for (const sim::RecordEntry& entry : entries) {
    // Taken from every tablet, with no id filter.
    if (entry.kind == sim::RecordKind::VirtualHid) reports.emplace_back(entry.bytes.begin(), entry.bytes.end());
  }
  return reports;
}

}  // namespace e2e
