/*
 * Maps a tablet's vendor and product ids to the pen page's background picture and to whether the
 * pen's button controls show, and swaps the background when the page is given a tablet.
 */
#include "settings_app/pages/pen_page.h"

#include "common/vendor_ids.h"
#include "settings_app/link/device_entry.h"

namespace pages {

UINT PenPageBackground(uint16_t vendorId, uint16_t productId) {
  // The WinUSB vendor and any vendor other than the tablet vendor get fixed pictures; for the
  // tablet vendor, products not listed fall to the default.
  if (vendorId == corvex::kWinUsbVendor) return 191;
  if (vendorId != corvex::kTabletVendor) return 192;
  switch (productId) {
    case 1: case 5: case 8: case 4098: case 4100: case 4101: return 287;
    case 2: return 305;
    case 3: case 6: return 193;
    case 9: return 343;
    case 10: return 295;
    case 15: return 313;
    case 4097: return 191;
    default: return 192;
  }
}

bool PenButtonsShown(uint16_t vendorId, uint16_t productId) {
  // Tablets of other vendors always show the buttons; only the three listed products hide them.
  if (vendorId != corvex::kTabletVendor) return true;
  return productId != 2 && productId != 10 && productId != 15;
}

void CPenSettingDlg::SetDevice(DeviceEntry* device) {
  CTitledPage::SetDevice(device);
  if (device == nullptr) return;
  const UINT background = PenPageBackground(device->info.vendorId, device->info.productId);
  // The picture is set only when it differs from the current one, so choosing the same tablet
  // again redraws nothing.
  if (background != backgroundId()) SetBackgroundImage(background);
}

}  // namespace pages
