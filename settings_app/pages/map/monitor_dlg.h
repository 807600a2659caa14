#pragma once
// The colour of a pen display's own monitor over DDC/CI: the colour preset,
// the red, green and blue gains, brightness and contrast. A control whose
// value could not be read stays disabled and is never written; a slider's
// value goes to the monitor when the drag ends or a key moved it. A monitor
// carries out a preset or a factory reset some time after it is asked: the
// dialog reads the preset's gains, and sends what follows the reset, only
// after the monitor's settle time.

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "settings_app/display/monitor_control.h"
#include "settings_app/framework/dialog.h"

namespace display {
class IDisplaySystem;
}

namespace mapping {

// The preset radio that shows a colour-preset value (VCP 0x14), 0 for none;
// an unreadable preset shows the custom radio.
int PresetRadioOf(bool readable, uint32_t preset);
// The preset value a radio writes.
uint32_t PresetValueOf(int radio);

class CMonitorSettingDlg : public fw::CDialogEx {
 public:
  CMonitorSettingDlg();
  void Prepare(display::IMonitorControl* control, const RECT& monitor, const std::wstring& deviceName,
               display::IDisplaySystem* displays);
  void CancelFromOutside() { OnCancel(); }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnTimer(UINT_PTR id) override;
  void OnCancel() override;
  void OnDestroy() override;

 private:
  struct Setting {
    int slider;
    int value;
    uint8_t code;
    bool readable = false;
    uint32_t sent = 0;
  };
  void ReadSetting(Setting& setting);
  void Show(Setting& setting, uint32_t value);
  void EnableGains();
  void OnPreset(int radio);
  void OnSlider(HWND slider, int request);
  void RestoreDefaults();
  void ReadGains();
  void SendMiddles();
  void CloseNoteGap();

  display::IMonitorControl* control_ = nullptr;
  display::IDisplaySystem* displays_ = nullptr;
  RECT monitor_{};
  std::wstring deviceName_;
  bool open_ = false;
  // Red, green, blue, brightness, contrast.
  std::array<Setting, 5> settings_;
};

}  // namespace mapping
