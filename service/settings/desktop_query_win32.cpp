// The desktop as the detection rules see it, read through Win32.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <vector>

#include "service/settings/app_profiles.h"

namespace profiles {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ProcessHandle = std::unique_ptr<void, HandleCloser>;

void DebugLine(const char* format, DWORD error) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<int>(error));
  OutputDebugStringA(line);
}

// The file's whole version resource; empty when it has none.
std::vector<BYTE> VersionResource(const wchar_t* path) {
  if (path == nullptr || path[0] == 0) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return {};
  return block;
}

class SystemDesktop final : public IDesktopQuery {
 public:
  HWND ForegroundWindow() override { return GetForegroundWindow(); }

  DWORD WindowProcessId(HWND window) override {
    DWORD processId = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &processId) == 0) return 0;
    return processId;
  }

  size_t ClassName(HWND window, char (&name)[kClassNameBytes]) override {
    name[0] = 0;
    if (window == nullptr) return 0;
    const int length = GetClassNameA(window, name, static_cast<int>(kClassNameBytes));
    return length > 0 ? static_cast<size_t>(length) : 0;
  }

  size_t ProcessPath(HWND window, wchar_t (&path)[kPathChars]) override {
    return ForegroundProcessPath(window, path);
  }

  bool FileVersionMS(const wchar_t* path, uint32_t& versionMS) override {
    std::vector<BYTE> block = VersionResource(path);
    if (block.empty()) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
      return false;
    }
    versionMS = fixed->dwFileVersionMS;
    return true;
  }

  std::wstring ProductVersion(const wchar_t* path) override { return FileProductVersion(path); }

  bool WindowOfClassExists(const wchar_t* className) override {
    return FindWindowW(className, nullptr) != nullptr;
  }

  size_t TitleAt(POINT point, char (&title)[kTitleBytes]) override {
    title[0] = 0;
    HWND window = WindowFromPoint(point);
    if (window == nullptr) return 0;
    const int length = GetWindowTextA(window, title, static_cast<int>(kTitleBytes));
    return length > 0 ? static_cast<size_t>(length) : 0;
  }
};

}  // namespace

IDesktopQuery& SystemDesktopQuery() {
  // Holds nothing, so every thread may ask it. The cache in front of it is
  // each thread's own object (a thread_local one would be destroyed at
  // thread exit by the runtime, which a static build does not do safely
  // for threads that come and go, as tablet threads do).
  static SystemDesktop desktop;
  return desktop;
}

size_t ForegroundProcessPath(HWND window, wchar_t (&path)[kPathChars]) {
  path[0] = 0;
  DWORD processId = 0;
  if (GetWindowThreadProcessId(window, &processId) == 0) {
    DebugLine("GetWindowThreadProcessId Error %d\n", GetLastError());
    return 0;
  }
  // Not inheritable: a program started meanwhile by another thread of the
  // service must not receive a handle that can read this process's memory.
  ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process) {
    DebugLine("OpenProcess Error %d\n", GetLastError());
    return 0;
  }
  const DWORD length =
      K32GetModuleFileNameExW(process.get(), nullptr, path, static_cast<DWORD>(kPathChars));
  if (length == 0) {
    DebugLine("GetModuleFileNameEx Error %d\n", GetLastError());
    path[0] = 0;
    return 0;
  }
  path[kPathChars - 1] = 0;
  return std::wcslen(path);
}

std::wstring FileProductVersion(const wchar_t* path) {
  std::vector<BYTE> block = VersionResource(path);
  if (block.empty()) return {};
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      translations == nullptr || length < sizeof(Translation)) {
    return {};
  }
  wchar_t query[64];
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion",
                static_cast<unsigned>(translations[0].language),
                static_cast<unsigned>(translations[0].codePage));
  wchar_t* value = nullptr;
  UINT valueLength = 0;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &valueLength) ||
      value == nullptr || valueLength == 0) {
    return {};
  }
  // The length counts the terminating NUL when the resource has one.
  return std::wstring(value, wcsnlen(value, valueLength));
}

}  // namespace profiles
