/*
 * Runs the monitor colour dialog for one pen display. Prepare hands it the monitor control, the
 * monitor's rectangle, its device name and the display system, and must run before the dialog
 * opens, because OnInitDialog opens the control on that rectangle and reads every value from it.
 * Each Setting ties a slider and its number to one VCP code: readable records whether the first
 * read worked, and sent holds the last value the monitor has, so a slider writes only a change. A
 * preset or a factory reset starts a one-shot timer whose tick reads the gains back or sends
 * mid-range values. OnCancel and OnDestroy stop both timers and close the control.
 */
#include "settings_app/pages/map/monitor_dlg.h"

#include <commctrl.h>

#include "settings_app/display/display_system.h"
#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace mapping {

namespace {

// Pairs a preset radio with the colour-preset value it writes. Every value is nonzero, so
// PresetValueOf can return 0 to mean an id that is no preset radio.
struct Preset {
  int radio;
  uint32_t value;
};
constexpr Preset kPresets[] = {{IDC_PRESET_SRGB, 1},  {IDC_PRESET_5000K, 4}, {IDC_PRESET_6500K, 5},
                               {IDC_PRESET_7500K, 6}, {IDC_PRESET_9300K, 8}, {IDC_PRESET_CUSTOM, 11}};
// The six radios, enabled or greyed together. The CheckRadioButton calls below treat
// IDC_PRESET_SRGB to IDC_PRESET_CUSTOM as the group's range and uncheck every id between them.
constexpr int kRadios[] = {IDC_PRESET_SRGB,  IDC_PRESET_5000K, IDC_PRESET_6500K,
                           IDC_PRESET_7500K, IDC_PRESET_9300K, IDC_PRESET_CUSTOM};

// How long a monitor may take to carry out a preset or a factory reset.
constexpr UINT kSettleMs = 200;
// One timer id per kind of wait, so a reset can cancel a pending preset read-back without stopping
// its own timer.
constexpr UINT_PTR kPresetSettled = 1;
constexpr UINT_PTR kResetSettled = 2;

}  // namespace

// An unknown value gives 0, and OnInitDialog then checks no radio. Several values may share a
// radio: 12 shows as custom, though the custom radio writes 11.
int PresetRadioOf(bool readable, uint32_t preset) {
  if (!readable) return IDC_PRESET_CUSTOM;
  switch (preset) {
    case 1: case 3: return IDC_PRESET_SRGB;  // sRGB, 4000 K
    case 4: return IDC_PRESET_5000K;
    case 5: return IDC_PRESET_6500K;
    case 6: return IDC_PRESET_7500K;
    case 8: return IDC_PRESET_9300K;
    case 11: case 12: case 13: return IDC_PRESET_CUSTOM;  // the user's own
    default: return 0;
  }
}

uint32_t PresetValueOf(int radio) {
  for (const Preset& p : kPresets) {
    if (p.radio == radio) return p.value;
  }
  // OnCommand relies on this 0 to tell preset clicks from other buttons.
  return 0;
}

CMonitorSettingDlg::CMonitorSettingDlg() : fw::CDialogEx(IDD_MONITOR_SETTING) {
  // The order matters: EnableGains and ReadGains take the first three entries as the red, green
  // and blue gains.
  settings_ = {{{IDC_RED_GAIN, IDC_RED_VALUE, display::kVcpRedGain},
                {IDC_GREEN_GAIN, IDC_GREEN_VALUE, display::kVcpGreenGain},
                {IDC_BLUE_GAIN, IDC_BLUE_VALUE, display::kVcpBlueGain},
                {IDC_BRIGHTNESS, IDC_BRIGHTNESS_VALUE, display::kVcpBrightness},
                {IDC_CONTRAST, IDC_CONTRAST_VALUE, display::kVcpContrast}}};
}

// Only stores its arguments. A null control leaves open_ false, so the note shows and every radio,
// slider and the defaults button stay greyed.
void CMonitorSettingDlg::Prepare(display::IMonitorControl* control, const RECT& monitor,
                                 const std::wstring& deviceName, display::IDisplaySystem* displays) {
  control_ = control;
  monitor_ = monitor;
  deviceName_ = deviceName;
  displays_ = displays;
}

BOOL CMonitorSettingDlg::OnInitDialog() {
  const wchar_t* section = L"monitor_setting";
  const struct {
    int id;
    const wchar_t* section;
    const wchar_t* key;
  } texts[] = {{IDC_ADJUST_GROUP, section, L"adjusting"},  {IDC_OPTIONS_GROUP, section, L"Options"},
               {IDC_PRESET_CUSTOM, section, L"custom_param"}, {IDC_PARAM_GROUP, section, L"param"},
               {IDC_RED_LABEL, section, L"red:"},           {IDC_GREEN_LABEL, section, L"green:"},
               {IDC_BLUE_LABEL, section, L"blue:"},         {IDC_BRIGHTNESS_LABEL, section, L"brightness:"},
               {IDC_CONTRAST_LABEL, section, L"constrast:"},  {IDC_MONITOR_DEFAULTS, L"main_window", L"setdefault"},
               {IDC_MONITOR_CLOSE, section, L"save"}};
  for (const auto& t : texts) ::SetDlgItemTextW(m_hWnd, t.id, res::LoadText(t.section, t.key).c_str());
  SetWindowText(res::LoadText(L"map_window", L"monitorSetting"));

  // open_ records for the dialog's whole life whether the monitor answered.
  open_ = control_ != nullptr && control_->Open(monitor_);
  uint32_t preset = 0, most = 0;
  // The preset is read once, only to pick the radio; its maximum is not used.
  const bool presetRead = open_ && control_->Read(display::kVcpColourPreset, &preset, &most);
  // All greyed out: the note says why and what the user can do.
  ::SetDlgItemTextW(m_hWnd, IDC_MONITOR_NOTE, res::LoadText(section, L"no_control").c_str());
  ::ShowWindow(GetDlgItem(IDC_MONITOR_NOTE), open_ ? SW_HIDE : SW_SHOW);
  if (open_) CloseNoteGap();
  for (int radio : kRadios) ::EnableWindow(GetDlgItem(radio), open_);
  ::EnableWindow(GetDlgItem(IDC_MONITOR_DEFAULTS), open_);
  // radio is 0 when the monitor is not open or the preset value is unknown, and then no radio is
  // checked. An unreadable preset on an open monitor checks custom.
  if (const int radio = open_ ? PresetRadioOf(presetRead, preset) : 0) {
    ::CheckRadioButton(m_hWnd, IDC_PRESET_SRGB, IDC_PRESET_CUSTOM, radio);
  }
  // ReadSetting enables every readable slider, so EnableGains must come after it to grey the gains
  // again unless custom is checked.
  for (Setting& setting : settings_) ReadSetting(setting);
  EnableGains();
  return TRUE;
}

// Without the note its place is not kept: the buttons move up into it and
// the dialog ends below them.
void CMonitorSettingDlg::CloseNoteGap() {
  HWND note = GetDlgItem(IDC_MONITOR_NOTE);
  HWND close = GetDlgItem(IDC_MONITOR_CLOSE);
  if (note == nullptr || close == nullptr) return;
  RECT noteRect{}, closeRect{};
  ::GetWindowRect(note, &noteRect);
  ::GetWindowRect(close, &closeRect);
  // The gap is measured in screen coordinates from the note's top to the close button's top. With
  // the note at 300 and close at 340, both buttons rise 40 pixels and the dialog loses 40 pixels
  // of height. A close button level with or above the note changes nothing.
  const int gap = closeRect.top - noteRect.top;
  if (gap <= 0) return;
  for (int id : {IDC_MONITOR_DEFAULTS, IDC_MONITOR_CLOSE}) {
    HWND button = GetDlgItem(id);
    RECT r{};
    ::GetWindowRect(button, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ::MoveWindow(button, r.left, r.top - gap, r.right - r.left, r.bottom - r.top, FALSE);
  }
  RECT self{};
  ::GetWindowRect(m_hWnd, &self);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, self.right - self.left, self.bottom - self.top - gap,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMonitorSettingDlg::ReadSetting(Setting& setting) {
  uint32_t current = 0, maximum = 0;
  // A failed read leaves readable false for good: the slider stays disabled, and OnSlider,
  // ReadGains and SendMiddles all skip the setting.
  setting.readable = open_ && control_->Read(setting.code, &current, &maximum);
  HWND slider = GetDlgItem(setting.slider);
  if (setting.readable) {
    ::SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, maximum));
    Show(setting, current);
    // sent starts at the monitor's value, so a slider moved back onto that value writes nothing.
    setting.sent = current;
  } else {
    ::SetDlgItemTextW(m_hWnd, setting.value, L"");
  }
  ::EnableWindow(slider, setting.readable);
}

void CMonitorSettingDlg::Show(Setting& setting, uint32_t value) {
  ::SendMessageW(GetDlgItem(setting.slider), TBM_SETPOS, TRUE, static_cast<LPARAM>(value));
  ::SetDlgItemInt(m_hWnd, setting.value, value, FALSE);
}

// The gains move only with the user's own preset, and only when readable.
void CMonitorSettingDlg::EnableGains() {
  const bool custom = ::IsDlgButtonChecked(m_hWnd, IDC_PRESET_CUSTOM) == BST_CHECKED;
  // Only the first three settings, the gains, are touched; brightness and contrast keep the
  // enabling that ReadSetting gave them.
  for (size_t i = 0; i < 3; ++i) ::EnableWindow(GetDlgItem(settings_[i].slider), custom && settings_[i].readable);
}

bool CMonitorSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  if (code == BN_CLICKED) {
    if (PresetValueOf(id) != 0) {
      OnPreset(id);
      return true;
    }
    if (id == IDC_MONITOR_DEFAULTS) {
      RestoreDefaults();
      return true;
    }
    if (id == IDC_MONITOR_CLOSE) {
      OnCancel();
      return true;
    }
  }
  return fw::CDialogEx::OnCommand(id, code, control);
}

void CMonitorSettingDlg::OnPreset(int radio) {
  if (!open_) return;
  control_->Write(display::kVcpColourPreset, PresetValueOf(radio));
  EnableGains();
  // SetTimer with an existing id restarts that timer. Quick clicks on several presets therefore
  // read the gains once, kSettleMs after the last click.
  SetTimer(m_hWnd, kPresetSettled, kSettleMs, nullptr);
}

// The monitor has set its gains for the preset; show what it chose.
void CMonitorSettingDlg::ReadGains() {
  for (size_t i = 0; i < 3; ++i) {
    Setting& gain = settings_[i];
    uint32_t current = 0, maximum = 0;
    if (gain.readable && control_->Read(gain.code, &current, &maximum)) {
      Show(gain, current);
      gain.sent = current;
    }
  }
}

bool CMonitorSettingDlg::OnTimer(UINT_PTR id) {
  if (id != kPresetSettled && id != kResetSettled) return false;
  // Each timer is one-shot: it is killed on its first tick.
  KillTimer(m_hWnd, id);
  if (!open_) return true;
  if (id == kPresetSettled) {
    ReadGains();
  } else {
    SendMiddles();
  }
  return true;
}

LRESULT CMonitorSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A trackbar sends WM_HSCROLL with its own window in lParam. A 0 there belongs to the dialog's
  // own scroll bar and goes to the base class.
  if (message == WM_HSCROLL && lParam != 0) {
    OnSlider(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
    return 0;
  }
  return fw::CDialogEx::WindowProc(message, wParam, lParam);
}

// While the thumb is dragged only the number follows it; the value goes to
// the monitor when the drag ends, or at once for a step by key or click.
void CMonitorSettingDlg::OnSlider(HWND slider, int request) {
  for (Setting& setting : settings_) {
    if (GetDlgItem(setting.slider) != slider) continue;
    if (!setting.readable || !open_) return;
    const uint32_t value = static_cast<uint32_t>(::SendMessageW(slider, TBM_GETPOS, 0, 0));
    ::SetDlgItemInt(m_hWnd, setting.value, value, FALSE);
    // Dragging only updates the number. The end of a drag or a line or page step writes the value,
    // unless it equals sent.
    if (request == TB_THUMBTRACK || request == TB_THUMBPOSITION || value == setting.sent) return;
    // sent follows only successful writes, so after a failed write the same value is tried again
    // on the next request.
    if (control_->Write(setting.code, value)) setting.sent = value;
    return;
  }
}

void CMonitorSettingDlg::RestoreDefaults() {
  if (!open_) return;
  control_->RestoreFactoryDefaults();
  // Back to landscape as well.
  if (displays_ != nullptr) displays_->Rotate(deviceName_.c_str(), 0);
  ::CheckRadioButton(m_hWnd, IDC_PRESET_SRGB, IDC_PRESET_CUSTOM, IDC_PRESET_6500K);
  EnableGains();
  // A preset's read-back would now read the reset's values half done.
  KillTimer(m_hWnd, kPresetSettled);
  SetTimer(m_hWnd, kResetSettled, kSettleMs, nullptr);
}

// After the reset: every readable control to the middle of its range.
void CMonitorSettingDlg::SendMiddles() {
  for (Setting& setting : settings_) {
    if (!setting.readable) continue;
    const LRESULT maximum = ::SendMessageW(GetDlgItem(setting.slider), TBM_GETRANGEMAX, 0, 0);
    // The value is half the slider's range, rounded down: a maximum of 100 gives 50, and 255 gives
    // 127. The slider shows it even when the write fails.
    const uint32_t middle = static_cast<uint32_t>(maximum / 2);
    Show(setting, middle);
    if (control_->Write(setting.code, middle)) setting.sent = middle;
  }
}

void CMonitorSettingDlg::OnCancel() {
  // Both timers stop before the control closes, so no tick reaches a closed monitor. With open_
  // false afterwards, the preset, slider and reset handlers return at once.
  KillTimer(m_hWnd, kPresetSettled);
  KillTimer(m_hWnd, kResetSettled);
  if (control_ != nullptr) control_->Close();
  open_ = false;
  EndDialog(IDCANCEL);
}

// However the dialog goes, the physical monitors are let go.
void CMonitorSettingDlg::OnDestroy() {
  KillTimer(m_hWnd, kPresetSettled);
  KillTimer(m_hWnd, kResetSettled);
  if (control_ != nullptr) control_->Close();
  open_ = false;
}

}  // namespace mapping
