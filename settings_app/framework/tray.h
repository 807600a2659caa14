#pragma once
// The notification-area icon: added on Add, removed on Remove and at the end
// of the object; added again when Explorer restarts ("TaskbarCreated").

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace fw {

class CTrayIcon {
 public:
  CTrayIcon() = default;
  ~CTrayIcon() { Remove(); }
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  bool Add(HWND window, UINT id, UINT callbackMessage, HICON icon, const std::wstring& tip);
  void Remove();
  bool added() const { return added_; }
  // True (and the icon added again) when message is "TaskbarCreated".
  bool HandleTaskbarCreated(UINT message);
  const NOTIFYICONDATAW& data() const { return data_; }

 private:
  NOTIFYICONDATAW data_{};
  bool added_ = false;
};

// Shows a popup menu at the cursor and returns the chosen command (0: none).
// The window is made foreground first, or the menu would not close when
// the user clicks elsewhere.
UINT TrackPopupAtCursor(HWND owner, HMENU popup, UINT flags);

}  // namespace fw
