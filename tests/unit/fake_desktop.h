#pragma once
// A desktop made of plain values for the detection rules and the profile
// choice: one foreground window with its class name and executable, the
// version resource of that executable only, the other top-level windows by
// class, and windows with titles at points of the screen.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "service/settings/app_profiles.h"

namespace profiles_test {

class FakeDesktop final : public profiles::IDesktopQuery {
 public:
  static inline const HWND kForeground = reinterpret_cast<HWND>(0x1234);

  HWND foreground = kForeground;
  DWORD processId = 4242;    // of the foreground window
  std::string className;     // as registered; the rules fold it
  std::wstring path;         // empty: the process cannot be opened
  int fileVersionMajor = -1; // -1: no version resource
  std::wstring productVersion;
  std::vector<std::wstring> windowClasses;  // other top-level windows
  // Titled windows by where they lie on the screen, the first that holds a
  // point answering for it; elsewhere the title is titleAtPen. The
  // cursor is where the system's cursor is, which nothing should ask.
  struct TitledWindow {
    RECT rect;
    std::string title;
  };
  std::vector<TitledWindow> titledWindows;
  std::string titleAtPen;
  POINT cursor = {0, 0};

  // How often each costly question was asked.
  int pathReads = 0;
  int fileVersionReads = 0;
  int productVersionReads = 0;

  HWND ForegroundWindow() override { return foreground; }

  DWORD WindowProcessId(HWND window) override { return window == kForeground ? processId : 0; }

  size_t ClassName(HWND window, char (&name)[profiles::kClassNameBytes]) override {
    return Copy(window == kForeground ? className : std::string(), name);
  }

  size_t ProcessPath(HWND window, wchar_t (&out)[profiles::kPathChars]) override {
    ++pathReads;
    out[0] = 0;
    if (window != kForeground || path.empty()) return 0;
    wcsncpy(out, path.c_str(), profiles::kPathChars - 1);
    out[profiles::kPathChars - 1] = 0;
    return wcslen(out);
  }

  // Only the foreground executable has a version resource, so a rule that
  // asks about another file sees none.
  bool FileVersionMS(const wchar_t* file, uint32_t& versionMS) override {
    ++fileVersionReads;
    if (fileVersionMajor < 0 || path.empty() || path != file) return false;
    versionMS = static_cast<uint32_t>(fileVersionMajor) << 16 | 3;
    return true;
  }

  std::wstring ProductVersion(const wchar_t* file) override {
    ++productVersionReads;
    return !path.empty() && path == file ? productVersion : std::wstring();
  }

  // FindWindow matches class names without regard to case.
  bool WindowOfClassExists(const wchar_t* name) override {
    for (const std::wstring& existing : windowClasses) {
      if (_wcsicmp(existing.c_str(), name) == 0) return true;
    }
    return false;
  }

  size_t TitleAt(POINT point, char (&title)[profiles::kTitleBytes]) override {
    for (const TitledWindow& window : titledWindows) {
      if (PtInRect(&window.rect, point)) return Copy(window.title, title);
    }
    return Copy(titleAtPen, title);
  }

 private:
  // Cut to the buffer as the Win32 calls cut.
  template <size_t N>
  static size_t Copy(const std::string& text, char (&out)[N]) {
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
    return length;
  }
};

}  // namespace profiles_test
