#pragma once
// The pen page: the pressure curve, the live pressure and the pen's buttons.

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
// False for the pens without barrel buttons, whose page hides the buttons'
// controls.
bool PenButtonsShown(uint16_t vendorId, uint16_t productId);

}  // namespace pages
