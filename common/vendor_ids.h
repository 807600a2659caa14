#pragma once
// USB vendor ids of our tablets, as every program of the suite recognises
// them: HID tablets and the virtual HID device under one, tablets driven
// through WinUSB under the other.

#include <cstdint>

namespace corvex {

constexpr uint16_t kTabletVendor = 0x3A17;
constexpr uint16_t kWinUsbVendor = 0x3E15;
// The driver package's virtual HID device, under the tablet vendor.
constexpr uint16_t kVirtualHidProduct = 0xFFFF;

}  // namespace corvex
