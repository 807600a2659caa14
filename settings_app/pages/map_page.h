#pragma once
// The mapping page: where on the screens and on the tablet the pen works.

#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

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

}  // namespace pages
