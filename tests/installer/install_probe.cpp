// install_probe.exe: how tests/installer/installer_test.sh looks at the
// machine an installer left behind, and plays a user's programs beside it.
//
//   install_probe.exe processes NAME       every running NAME: its parent and its token
//   install_probe.exe shell                the desktop shell's process, likewise
//   install_probe.exe folder PATH          the folder's permissions, and whether
//                                          every user (or every user of the
//                                          machine) may write there
//   install_probe.exe hold FILE STOPFILE   a program that has FILE loaded (mapped
//                                          as an image, as a loaded library is)
//                                          until STOPFILE exists
//   install_probe.exe window SECONDS [any] waits for the settings window to show
//                                          (with "any": to exist, hidden or not)
//   install_probe.exe end NAME             ends every running NAME, as a restart does
//   install_probe.exe limited COMMAND...   runs a command with this token's
//                                          unelevated twin, as a user's programs
//                                          run under UAC; its exit code
//   install_probe.exe run COMMAND...       runs a command and prints its whole
//                                          exit code ("exit 3010"), which Wine
//                                          cuts to 8 bits on its way to a Unix shell
//
// A process line reads "<pid> parent=<parent's program> token=<limited|full|default> elevated=<0|1>".

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwctype>
#include <map>
#include <string>

namespace {

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The token's elevation as the system reports it.
std::string TokenOf(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return "token=unknown elevated=unknown";
  HANDLE token = nullptr;
  std::string text = "token=unknown elevated=unknown";
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) &&
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
      text = std::string("token=") +
             (type == TokenElevationTypeLimited ? "limited" : type == TokenElevationTypeFull ? "full" : "default") +
             " elevated=" + (elevation.TokenIsElevated ? "1" : "0");
    }
    CloseHandle(token);
  }
  CloseHandle(process);
  return text;
}

std::map<DWORD, PROCESSENTRY32W> Processes() {
  std::map<DWORD, PROCESSENTRY32W> all;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return all;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    all[entry.th32ProcessID] = entry;
  }
  CloseHandle(snapshot);
  return all;
}

void PrintProcess(const std::map<DWORD, PROCESSENTRY32W>& all, DWORD id) {
  const auto self = all.find(id);
  const auto parent = self == all.end() ? all.end() : all.find(self->second.th32ParentProcessID);
  std::printf("%lu parent=%s %s\n", static_cast<unsigned long>(id),
              parent == all.end() ? "none" : Narrow(parent->second.szExeFile).c_str(), TokenOf(id).c_str());
}

int ListProcesses(const std::wstring& name) {
  const auto all = Processes();
  int found = 0;
  for (const auto& [id, entry] : all) {
    if (Lower(entry.szExeFile) != Lower(name)) continue;
    PrintProcess(all, id);
    ++found;
  }
  return found > 0 ? 0 : 1;
}

int Shell() {
  HWND window = GetShellWindow();
  if (window == nullptr) window = FindWindowW(L"Shell_TrayWnd", nullptr);
  DWORD id = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &id);
  if (id == 0) return 1;
  const auto all = Processes();
  const auto self = all.find(id);
  std::printf("%s ", self == all.end() ? "unknown" : Narrow(self->second.szExeFile).c_str());
  PrintProcess(all, id);
  return 0;
}

// Everyone, the machine's users, authenticated users, interactive users.
bool EveryUser(PSID sid) {
  for (WELL_KNOWN_SID_TYPE type :
       {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid, WinInteractiveSid, WinBuiltinGuestsSid}) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    if (CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer)) return true;
  }
  return false;
}

int Folder(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    std::printf("unreadable\n");
    return 1;
  }
  LPWSTR text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &text,
                                                       nullptr);
  std::printf("%s\n", text != nullptr ? Narrow(text).c_str() : "?");
  LocalFree(text);
  constexpr DWORD kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                            FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  bool writable = dacl == nullptr;  // no list at all lets everyone in
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    if ((ace->Mask & kWrites) != 0 && EveryUser(&ace->SidStart)) writable = true;
  }
  LocalFree(descriptor);
  std::printf("every user may write: %s\n", writable ? "yes" : "no");
  return 0;
}

int Hold(const std::wstring& file, const std::wstring& stop) {
  HMODULE image = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) {
    std::printf("cannot load %s (error %lu)\n", Narrow(file).c_str(), GetLastError());
    return 1;
  }
  std::printf("holding %s\n", Narrow(file).c_str());
  std::fflush(stdout);
  for (int i = 0; i < 6000 && GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  FreeLibrary(image);
  return 0;
}

int Window(int seconds, bool hiddenToo) {
  for (int i = 0; i < seconds * 10; ++i) {
    HWND window = FindWindowW(L"Veltrane", nullptr);
    for (; window != nullptr; window = FindWindowExW(nullptr, window, L"Veltrane", nullptr)) {
      if (hiddenToo || IsWindowVisible(window)) return 0;
    }
    Sleep(100);
  }
  return 1;
}

int End(const std::wstring& name) {
  for (const auto& [id, entry] : Processes()) {
    if (Lower(entry.szExeFile) != Lower(name)) continue;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) continue;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
  return 0;
}

// Runs the command (with the given token, or this process's), waits for it
// and gives its exit code; 125 when it could not be started.
DWORD RunWith(HANDLE primary, int argc, wchar_t** argv, int from) {
  std::wstring line;
  for (int i = from; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    const std::wstring argument = argv[i];
    line += argument.find(L' ') == std::wstring::npos ? argument : L"\"" + argument + L"\"";
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  const BOOL started =
      primary != nullptr
          ? CreateProcessAsUserW(primary, nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process)
          : CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  if (!started) {
    std::fprintf(stderr, "install_probe: cannot start %s (error %lu)\n", Narrow(line).c_str(), GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 125;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

int Limited(int argc, wchar_t** argv, int from) {
  HANDLE token = nullptr;
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size)) {
    std::fprintf(stderr, "install_probe: this token has no unelevated twin (error %lu)\n", GetLastError());
    return 125;
  }
  HANDLE primary = nullptr;
  if (!DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                        &primary)) {
    return 125;
  }
  return static_cast<int>(RunWith(primary, argc, argv, from));
}

int Run(int argc, wchar_t** argv, int from) {
  const DWORD code = RunWith(nullptr, argc, argv, from);
  std::printf("exit %lu\n", static_cast<unsigned long>(code));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (verb == L"processes" && argc == 3) return ListProcesses(argv[2]);
  if (verb == L"shell" && argc == 2) return Shell();
  if (verb == L"folder" && argc == 3) return Folder(argv[2]);
  if (verb == L"hold" && argc == 4) return Hold(argv[2], argv[3]);
  if (verb == L"window" && (argc == 3 || argc == 4)) {
    return Window(_wtoi(argv[2]), argc == 4 && std::wstring(argv[3]) == L"any");
  }
  if (verb == L"end" && argc == 3) return End(argv[2]);
  if (verb == L"limited" && argc >= 3) return Limited(argc, argv, 2);
  if (verb == L"run" && argc >= 3) return Run(argc, argv, 2);
  std::fprintf(stderr, "usage: install_probe.exe processes NAME | shell | folder PATH | hold FILE STOPFILE |\n"
                       "       window SECONDS [any] | end NAME | limited COMMAND... | run COMMAND...\n");
  return 2;
}
