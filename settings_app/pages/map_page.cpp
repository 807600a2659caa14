/*
 * Helpers for the mapping page: the mouse-mode test, which is false when there is no device, and
 * moving the keyboard focus to the speed slider.
 */
#include "settings_app/pages/map_page.h"

#include "settings_app/link/device_entry.h"

namespace pages {

bool CMapSettingDlg::InMouseMode() const {
  return device() != nullptr && device()->workMode.tabletWorkMode == 0;
}

void CMapSettingDlg::FocusSpeedSlider() const {
  if (HWND slider = GetDlgItem(IDC_SPEED_SLIDER)) SetFocus(slider);
}

}  // namespace pages
