#include "settings_app/main/veltrane_app.h"

#include <winsock2.h>

#include "common/messages.h"
#include "settings_app/framework/visual_styles.h"
#include "settings_app/main/veltrane_dlg.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/resource_ids.h"

namespace app {

namespace {
constexpr wchar_t kOwnerClass[] = L"VeltraneOwner";
}

bool IsHideArgument(const wchar_t* arguments) {
  return arguments != nullptr && lstrcmpW(arguments, L"-hide") == 0;
}

BOOL CVeltraneApp::InitInstance() {
  // Decoding the pictures is the one part of the window's making that
  // needs no window: it runs beside the rest.
  res::PrefetchPictures(CVeltraneDlg::FirstPictures());
  // The common controls are registered by the first dialog that names one
  // (fw::LoadCommonControls): the opening window has none.

  WSADATA sockets;
  if (WSAStartup(MAKEWORD(1, 1), &sockets) != 0) {
    wchar_t text[256] = {};
    LoadStringW(m_hInstance, IDS_SOCKETS_INIT_FAILED, text, 256);
    fw::StyledMessageBox(nullptr, text, nullptr, MB_OK);
    return FALSE;
  }
  socketsStarted_ = true;

  if (!CheckSingleInstance()) return FALSE;

  {
    CVeltraneDlg dialog(IsHideArgument(m_lpCmdLine));
    m_pMainWnd = &dialog;
    INT_PTR result = dialog.DoModal(owner_.hwnd());
    m_pMainWnd = nullptr;
    if (result == IDCANCEL) owner_.DestroyWindow();
  }
  return FALSE;
}

int CVeltraneApp::ExitInstance() {
  res::EndPrefetch();
  fw::StopGdiplus();
  owner_.DestroyWindow();
  if (mutex_ != nullptr) CloseHandle(mutex_);
  mutex_ = nullptr;
  if (socketsStarted_) WSACleanup();
  return exitCode_;
}

bool CVeltraneApp::CheckSingleInstance() {
  if (owner_.hwnd() == nullptr) {
    fw::CWnd::RegisterClass(kOwnerClass);
    RECT any = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    if (!owner_.CreateEx(0, kOwnerClass, L"", WS_POPUP, any, nullptr)) return false;
  }
  mutex_ = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    // The main dialog's template names this class, so that the service and
    // a second instance find the window by class.
    WNDCLASSEXW dialogClass = {sizeof dialogClass};
    if (GetClassInfoExW(m_hInstance, L"#32770", &dialogClass)) {
      dialogClass.hInstance = m_hInstance;
      dialogClass.lpszClassName = corvex::kSettingsWindowClass;
      RegisterClassExW(&dialogClass);
    }
    return true;
  }
  if (mutex_ != nullptr) CloseHandle(mutex_);
  mutex_ = nullptr;
  // A start by hand brings the running window to the user. The service's
  // own start ("-hide", once it lists a tablet) asks for nothing: the
  // running window already reads what the service has, and showing it
  // again would blank what the user is looking at.
  if (HWND running = FindWindowW(corvex::kSettingsWindowClass, L"")) {
    if (!IsHideArgument(m_lpCmdLine)) PostMessageW(running, corvex::WM_SETTINGS_EVENT, 1, 0);
  }
  return false;
}

}  // namespace app
