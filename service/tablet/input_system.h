#pragma once
// What injection and the button functions ask of the machine: SendInput,
// the virtual HID device, the mouse-button swap, the cursor and the
// keyboard layout. Behind one small interface so the tests record the exact
// INPUT records and output reports and choose what the layout answers.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace dev { class IVirtualHid; }

namespace input {

// Every write to the virtual HID device is one output report of this size.
constexpr size_t kOutputReportSize = 65;
using OutputReport = uint8_t[kOutputReportSize];

// The keyboard layout's answer for a character: VkKeyScanW, virtual key in
// the low byte, shift state in the high byte, -1 when no key types it.
class IKeyLayout {
 public:
  virtual ~IKeyLayout() = default;
  virtual SHORT LayoutKey(wchar_t character) = 0;
};

class IInputSystem : public IKeyLayout {
 public:
  // One INPUT record through SendInput.
  virtual void Send(const INPUT& input) = 0;
  // The driver package's virtual HID device is there.
  virtual bool HasVirtualHid() = 0;
  // One output report to it; the result is of no use to anyone.
  virtual void WriteVirtualHid(const OutputReport& report) = 0;
  // GetSystemMetrics(SM_SWAPBUTTON).
  virtual bool SwappedButtons() = 0;
  virtual POINT CursorPosition() = 0;
  // MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC).
  virtual WORD ScanCode(UINT virtualKey) = 0;
};

// The machine's own: the user-interface functions, and the virtual HID
// device when one was opened (null: none).
class SystemInput final : public IInputSystem {
 public:
  explicit SystemInput(dev::IVirtualHid* virtualHid) : virtualHid_(virtualHid) {}
  void Send(const INPUT& input) override;
  bool HasVirtualHid() override { return virtualHid_ != nullptr; }
  void WriteVirtualHid(const OutputReport& report) override;
  bool SwappedButtons() override;
  POINT CursorPosition() override;
  WORD ScanCode(UINT virtualKey) override;
  SHORT LayoutKey(wchar_t character) override;

 private:
  dev::IVirtualHid* virtualHid_;
};

}  // namespace input
