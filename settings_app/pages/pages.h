#pragma once
// The four pages of the settings window. Each is created once from its
// template and shown or hidden by the page tabs.

#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

class CPenSettingDlg : public CTitledPage {
 public:
  CPenSettingDlg() : CTitledPage(IDD_PEN_PAGE, IDB_PAGE_PEN, L"pen_label") {}
  // Chooses the background by the tablet's vendor and product.
  void SetDevice(DeviceEntry* device) override;
};

// The background picture of the pen page for a tablet.
UINT PenPageBackground(uint16_t vendorId, uint16_t productId);

class CMapSettingDlg : public CTitledPage {
 public:
  CMapSettingDlg() : CTitledPage(IDD_MAP_PAGE, IDB_PAGE_MAP, L"map_label") {}
  // Captures the desktop for the preview (called on showing and by the
  // window's preview timer); counted until the preview itself is drawn.
  void RefreshPreview() { ++previewRefreshes_; }
  unsigned previewRefreshes() const { return previewRefreshes_; }
  // True when the page's tablet is in mouse mode.
  bool InMouseMode() const;
  // Gives the keyboard focus to the speed slider.
  void FocusSpeedSlider() const;

 private:
  unsigned previewRefreshes_ = 0;
};

class CFunctionSettingDlg : public CTitledPage {
 public:
  CFunctionSettingDlg() : CTitledPage(IDD_FUNCTION_PAGE, IDB_PAGE_FUNCTION, L"function_label") {}
};

class CAboutSettingDlg : public CTitledPage {
 public:
  CAboutSettingDlg() : CTitledPage(IDD_ABOUT_PAGE, IDB_PAGE_ABOUT, L"about_label") {}
};

}  // namespace pages
