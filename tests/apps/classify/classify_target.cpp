// A stand-in for the programs that application detection recognises: shows
// one top-level window of the class and title it is given, optionally
// creates further hidden top-level windows of other classes, and asks to be
// the foreground window. Built with several version resources and copied
// under the executable names and folders that the detection rules test.
//
//   ClassifyTarget.exe --class NAME [--title TEXT] [--also CLASS]...
//                      [--background] [--deny-open]
//
// --background shows the window without activating it, for a test to bring
// it forward from its own process; --deny-open gives the process an empty
// access list, so that no other process can open it (as an elevated program
// looks to an unelevated service). Ends when its window is closed.
#include <windows.h>
#include <aclapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool Register(const std::wstring& className) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = className.c_str();
  return RegisterClassW(&windowClass) != 0;
}

bool DenyOpen() {
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return false;
  return SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, &empty, nullptr) == ERROR_SUCCESS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring className;
  std::wstring title;
  std::vector<std::wstring> others;
  bool background = false;
  bool denyOpen = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (wcscmp(argv[i], L"--background") == 0) background = true;
    else if (wcscmp(argv[i], L"--deny-open") == 0) denyOpen = true;
    else if (hasValue && wcscmp(argv[i], L"--class") == 0) className = argv[++i];
    else if (hasValue && wcscmp(argv[i], L"--title") == 0) title = argv[++i];
    else if (hasValue && wcscmp(argv[i], L"--also") == 0) others.push_back(argv[++i]);
    else return 1;
  }
  if (className.empty() || !Register(className)) return 2;
  if (denyOpen && !DenyOpen()) return 5;

  // Hidden, owned by nobody: only their class is of interest.
  for (const std::wstring& other : others) {
    if (!Register(other) ||
        !CreateWindowExW(0, other.c_str(), L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr)) {
      return 3;
    }
  }
  HWND window = CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100,
                                400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 4;
  if (background) {
    ShowWindow(window, SW_SHOWNOACTIVATE);
  } else {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
