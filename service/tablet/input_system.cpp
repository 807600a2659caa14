/*
 * The machine's own user-interface calls behind IInputSystem: each INPUT goes alone through
 * SendInput, and virtual HID writes are skipped when no device was opened.
 */
#include "service/tablet/input_system.h"

#include "service/core/device_platform.h"

namespace input {

void SystemInput::Send(const INPUT& input) {
  // SendInput takes a non-const pointer, hence the local copy.
  INPUT copy = input;
  SendInput(1, &copy, sizeof copy);
}

void SystemInput::WriteVirtualHid(const OutputReport& report) {
  if (virtualHid_ != nullptr) virtualHid_->Write(report, kOutputReportSize);
}

bool SystemInput::SwappedButtons() { return GetSystemMetrics(SM_SWAPBUTTON) != 0; }

POINT SystemInput::CursorPosition() {
  // Stays (0, 0) if GetCursorPos fails.
  POINT point{0, 0};
  GetCursorPos(&point);
  return point;
}

WORD SystemInput::ScanCode(UINT virtualKey) {
  return static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
}

SHORT SystemInput::LayoutKey(wchar_t character) { return VkKeyScanW(character); }

}  // namespace input
