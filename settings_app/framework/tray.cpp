/*
 * Keeps a copy of the NOTIFYICONDATAW given to Add, so the icon can be deleted on Remove or added
 * again after a TaskbarCreated broadcast.
 */
#include "settings_app/framework/tray.h"

#include <cwchar>

#include "settings_app/framework/modal.h"

namespace fw {

bool CTrayIcon::Add(HWND window, UINT id, UINT callbackMessage, HICON icon, const std::wstring& tip) {
  data_ = {};
  data_.cbSize = sizeof data_;
  data_.hWnd = window;
  data_.uID = id;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = callbackMessage;
  data_.hIcon = icon;
  // data_ was zeroed, so copying at most one less than the buffer leaves a terminator; longer tips
  // are cut.
  wcsncpy(data_.szTip, tip.c_str(), ARRAYSIZE(data_.szTip) - 1);
  added_ = Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
  return added_;
}

void CTrayIcon::Remove() {
  if (data_.hWnd == nullptr) return;
  Shell_NotifyIconW(NIM_DELETE, &data_);
  added_ = false;
  data_.hWnd = nullptr;
}

bool CTrayIcon::HandleTaskbarCreated(UINT message) {
  // Registered once per process; the same name always gives the same message id.
  static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  if (message != taskbarCreated || data_.hWnd == nullptr) return false;
  added_ = Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
  return true;
}

UINT TrackPopupAtCursor(HWND owner, HMENU popup, UINT flags) {
  POINT cursor = {};
  GetCursorPos(&cursor);
  SetForegroundWindow(owner);
  ModalScope modal;
  UINT chosen = static_cast<UINT>(
      TrackPopupMenu(popup, flags | TPM_RETURNCMD, cursor.x, cursor.y, 0, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  return chosen;
}

}  // namespace fw
