#pragma once
// The skinned base of every page and of the assignment pages: scales itself
// and its controls from the 1440 x 900 reference screen, paints its
// background image through a pattern brush, draws its controls transparently
// over it, and receives the tablet it shows through SetDevice.

#include <string>

#include "settings_app/framework/dialog.h"
#include "settings_app/framework/handles.h"

struct DeviceEntry;

namespace ctl {

class CCustomDialogEx : public fw::CDialogEx {
 public:
  explicit CCustomDialogEx(UINT templateId);

  // The page shows the given tablet's settings (null: none). Nothing here.
  virtual void SetDevice(DeviceEntry* device) { device_ = device; }
  DeviceEntry* device() const { return device_; }

  // A CCustomComboBox of this page reports a choice (control id, command).
  virtual void OnMenuChoice(UINT, UINT) {}
  // A choice made in a menu opened on settings the page no longer shows
  // (the tablet changed, or was read again, while the menu was open): it
  // is not applied; the page tells the user.
  virtual void OnStaleMenuChoice() {}

  int referenceWidth() const { return referenceWidth_; }
  int referenceHeight() const { return referenceHeight_; }
  UINT backgroundId() const { return backgroundId_; }
  // Replaces the background image and repaints.
  void SetBackgroundImage(UINT imageId);

 protected:
  BOOL OnInitDialog() override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  std::wstring programFolder_;
  int referenceWidth_ = 600;
  int referenceHeight_ = 534;
  UINT backgroundId_ = 0;
  SIZE initialClient_{};
  fw::UniqueBrush background_;
  DeviceEntry* device_ = nullptr;

 private:
  // The page's pattern brush, rendered first when it is needed.
  HBRUSH Background();
  bool backgroundStale_ = false;
};

}  // namespace ctl
