/*
 * Runs the program's message loops, routing each keyboard and mouse message to PreTranslateMessage
 * of its window and that window's parent chain, then to IsDialogMessage of a top-level dialog,
 * before translating and dispatching it. The application object registers itself as current on
 * construction and keeps the command line without the program's name. A COM apartment guard pairs
 * initialisation with uninitialisation.
 */
#include "settings_app/framework/app.h"

#include <objbase.h>
#include <shellapi.h>

#include "settings_app/framework/dialog.h"

namespace fw {

namespace {
CWinApp* currentApp = nullptr;

// The command line after the program's own name, without leading blanks.
const wchar_t* ArgumentsOf(const wchar_t* commandLine) {
  const wchar_t* p = commandLine;
  // A quoted program name ends at its closing quote, keeping spaces inside it; an unquoted one
  // ends at the first blank.
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}
}  // namespace

void PumpMessage(MSG& message) {
  if (message.message >= WM_KEYFIRST && message.message <= WM_MOUSELAST) {
    for (HWND window = message.hwnd; window != nullptr; window = GetParent(window)) {
      if (CWnd* object = CWnd::FromHandle(window); object && object->PreTranslateMessage(&message)) {
        return;
      }
      // The walk stops at the first window without WS_CHILD, so an owner is not offered the
      // message.
      if (!(GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) break;
    }
    HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // The cast limits IsDialogMessage to roots that are this framework's dialogs.
    if (root != nullptr && dynamic_cast<CDialog*>(CWnd::FromHandle(root)) != nullptr &&
        IsDialogMessageW(root, &message)) {
      return;
    }
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void PumpWaitingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Posting WM_QUIT again leaves it for the outer GetMessage loop to end on.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    PumpMessage(message);
  }
}

CWinApp::CWinApp() : m_hInstance(GetModuleHandleW(nullptr)) {
  currentApp = this;
  m_lpCmdLine = ArgumentsOf(GetCommandLineW());
}

CWinApp::~CWinApp() {
  if (currentApp == this) currentApp = nullptr;
}

CWinApp* CWinApp::Current() { return currentApp; }

int CWinApp::Run() {
  if (!InitInstance()) return ExitInstance();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) PumpMessage(message);
  exitCode_ = static_cast<int>(message.wParam);
  return ExitInstance();
}

ComApartment::ComApartment()
    : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
  // Uninitialised only after a successful call; S_FALSE counts as success and is balanced too.
  if (ok_) CoUninitialize();
}

}  // namespace fw
