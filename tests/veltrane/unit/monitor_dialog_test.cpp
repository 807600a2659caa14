// The monitor colour dialog over a simulated DDC/CI monitor: what it reads,
// what it writes and when, controls it cannot read, and the physical
// monitors let go on every way out.

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings_app/display/display_system.h"
#include "settings_app/display/monitor_control.h"
#include "settings_app/pages/map/monitor_dlg.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

using display::SimulatedMonitor;
using Writes = std::vector<std::pair<uint8_t, uint32_t>>;

// An invisible 10 x 10 popup that parents the dialog.
class Host {
 public:
  Host() : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  ~Host() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Records each rotation as "name@orientation" and always reports success, so a test can check
// which display a factory reset turned back.
class RecordingDisplays final : public display::IDisplaySystem {
 public:
  std::vector<std::wstring> rotated;
  void Enumerate(app::MonitorTables&) override {}
  bool IsClone() override { return false; }
  LONG Rotate(const wchar_t* name, int orientation) override {
    rotated.push_back(std::wstring(name) + L"@" + std::to_wstring(orientation));
    return DISP_CHANGE_SUCCESSFUL;
  }
};

TEST(MonitorPresets, RadioByPresetValue) {
  struct Case {
    bool readable;
    uint32_t preset;
    int radio;
  };
  // 7 and 2 map to no radio (0); an unreadable preset maps to the custom radio whatever its value.
  const Case cases[] = {{true, 1, IDC_PRESET_SRGB},   {true, 3, IDC_PRESET_SRGB},   {true, 4, IDC_PRESET_5000K},
                        {true, 5, IDC_PRESET_6500K},  {true, 6, IDC_PRESET_7500K},  {true, 8, IDC_PRESET_9300K},
                        {true, 11, IDC_PRESET_CUSTOM}, {true, 7, 0} /* 8200 K */, {true, 2, 0},
                        {false, 5, IDC_PRESET_CUSTOM}};
  for (const Case& c : cases) {
    EXPECT_EQ(mapping::PresetRadioOf(c.readable, c.preset), c.radio) << c.readable << " " << c.preset;
  }
  // PresetValueOf is the reverse direction, from radio to value: custom gives 11 and 9300 K gives
  // 8.
  EXPECT_EQ(mapping::PresetValueOf(IDC_PRESET_CUSTOM), 11u);
  EXPECT_EQ(mapping::PresetValueOf(IDC_PRESET_9300K), 8u);
}

class MonitorDialogTest : public ::testing::Test {
 protected:
  void Open() {
    // Prepare must come before Create. The window handle is kept apart from the dialog because
    // some tests destroy the window themselves.
    dialog.Prepare(&monitor, {0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", &displays);
    ASSERT_TRUE(dialog.Create(host.get()));
    window = dialog.hwnd();
  }
  void TearDown() override {
    // IsWindow skips dialogs that a test has already closed.
    if (IsWindow(window)) DestroyWindow(window);
  }
  HWND Item(int id) { return GetDlgItem(window, id); }
  bool Checked(int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }
  bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
  void Scroll(int slider, int position, int request) {
    // TBM_SETPOS sends no notification, so the WM_HSCROLL the trackbar would send is sent by hand
    // with the given request. The dialog then reacts according to that request code.
    SendMessageW(Item(slider), TBM_SETPOS, TRUE, position);
    SendMessageW(window, WM_HSCROLL, MAKEWPARAM(request, position), reinterpret_cast<LPARAM>(Item(slider)));
  }
  void Click(int id) {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
  }
  std::wstring Text(int id) {
    wchar_t text[32] = {};
    GetDlgItemTextW(window, id, text, 32);
    return text;
  }
  // Runs the dialog's messages until `done`, for at most two seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    // Needed because the dialog reads values back on messages of its own, after the click that
    // asked for them has returned; the result is done() at the end.
    const ULONGLONG end = GetTickCount64() + 2000;
    while (!done() && GetTickCount64() < end) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(5);
    }
    return done();
  }
  // The value the monitor holds once whatever it was carrying out is done.
  uint32_t Settled(uint8_t code) {
    // Waits settleMs plus 50 ms so that any preset or reset the simulated monitor holds back has
    // taken effect, then reads the value directly.
    Sleep(static_cast<DWORD>(monitor.settleMs) + 50);
    uint32_t current = 0, maximum = 0;
    EXPECT_TRUE(monitor.Read(code, &current, &maximum)) << static_cast<int>(code);
    return current;
  }

  vtest::EnglishTexts english;
  Host host;
  SimulatedMonitor monitor;
  RecordingDisplays displays;
  mapping::CMonitorSettingDlg dialog;
  HWND window = nullptr;
};

TEST_F(MonitorDialogTest, OpensWithWhatTheMonitorReports) {
  // A brightness of 37 out of 100 must reach both the slider and its text; opening must write
  // nothing.
  monitor.table[display::kVcpBrightness] = {37, 100};
  Open();
  EXPECT_TRUE(monitor.open());
  EXPECT_TRUE(Checked(IDC_PRESET_6500K));
  for (int gain : {IDC_RED_GAIN, IDC_GREEN_GAIN, IDC_BLUE_GAIN}) EXPECT_FALSE(Enabled(gain)) << gain;
  EXPECT_TRUE(Enabled(IDC_BRIGHTNESS));
  EXPECT_EQ(SendMessageW(Item(IDC_BRIGHTNESS), TBM_GETPOS, 0, 0), 37);
  EXPECT_EQ(Text(IDC_BRIGHTNESS_VALUE), L"37");
  EXPECT_TRUE(monitor.writes.empty());
}

TEST_F(MonitorDialogTest, APresetOfNoRadioChecksNoneAndLeavesTheGainsDisabled) {
  // A preset value with no radio leaves every radio unchecked.
  monitor.table[display::kVcpColourPreset] = {7, 13};  // 8200 K
  Open();
  for (int radio : {IDC_PRESET_SRGB, IDC_PRESET_5000K, IDC_PRESET_6500K, IDC_PRESET_7500K, IDC_PRESET_9300K,
                    IDC_PRESET_CUSTOM}) {
    EXPECT_FALSE(Checked(radio)) << radio;
  }
  EXPECT_FALSE(Enabled(IDC_RED_GAIN));
}

TEST_F(MonitorDialogTest, CustomSendsItsPresetFirstAndSlidersSendWhenTheDragEnds) {
  Open();
  // Custom writes preset 11 before anything else, and only then enables the gains.
  SendMessageW(Item(IDC_PRESET_CUSTOM), BM_CLICK, 0, 0);
  EXPECT_EQ(monitor.writes, (Writes{{display::kVcpColourPreset, 11}}));
  EXPECT_TRUE(Enabled(IDC_RED_GAIN));

  Scroll(IDC_BRIGHTNESS, 60, TB_THUMBTRACK);
  Scroll(IDC_BRIGHTNESS, 70, TB_THUMBTRACK);
  EXPECT_EQ(Text(IDC_BRIGHTNESS_VALUE), L"70");
  EXPECT_EQ(monitor.writes.size(), 1u);  // nothing while dragging
  // The thumb position and the end of the drag together yield a single write of 70.
  Scroll(IDC_BRIGHTNESS, 70, TB_THUMBPOSITION);
  Scroll(IDC_BRIGHTNESS, 70, TB_ENDTRACK);
  Scroll(IDC_RED_GAIN, 51, TB_LINEDOWN);  // a key step
  Scroll(IDC_RED_GAIN, 51, TB_ENDTRACK);  // ...and its end: not sent twice
  EXPECT_EQ(monitor.writes, (Writes{{display::kVcpColourPreset, 11},
                                    {display::kVcpBrightness, 70},
                                    {display::kVcpRedGain, 51}}));
  // Back to a preset: the gains show what the monitor chose and lock.
  monitor.table[display::kVcpRedGain].current = 44;
  SendMessageW(Item(IDC_PRESET_9300K), BM_CLICK, 0, 0);
  EXPECT_EQ(monitor.writes.back(), (std::pair<uint8_t, uint32_t>{display::kVcpColourPreset, 8}));
  // After preset 8 the dialog reads the red gain again, now 44, shows it and locks the slider.
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_RED_VALUE) == L"44"; })) << Text(IDC_RED_VALUE);
  EXPECT_FALSE(Enabled(IDC_RED_GAIN));
}

// A monitor carries out a preset or a factory reset some time after it is
// asked (this one 100 ms; the dialog allows it 200): the gains it chose are
// read back only then, and what the reset is followed by is sent only then,
// or the reset, done late, would undo it.
TEST_F(MonitorDialogTest, APresetAndTheFactoryResetAreLeftToSettle) {
  monitor.settleMs = 100;
  // The 9300 K gains the simulator applies once the preset settles.
  monitor.presetGains[8] = {44, 47, 60};  // 9300 K
  monitor.factory[display::kVcpBrightness] = {80, 100};
  // The factory values 80 and 30 differ from the 50 the dialog writes after the reset. Reading 50
  // once everything settles therefore shows that those writes landed after the reset took effect.
  monitor.factory[display::kVcpRedGain] = {30, 100};
  Open();
  SendMessageW(Item(IDC_PRESET_9300K), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_RED_VALUE) == L"44"; })) << Text(IDC_RED_VALUE);
  EXPECT_EQ(Text(IDC_GREEN_VALUE), L"47");
  EXPECT_EQ(Text(IDC_BLUE_VALUE), L"60");
  EXPECT_EQ(SendMessageW(Item(IDC_BLUE_GAIN), TBM_GETPOS, 0, 0), 60);

  Click(IDC_MONITOR_DEFAULTS);
  EXPECT_TRUE(PumpUntil([&] { return monitor.writes.size() >= 6; }));
  EXPECT_EQ(Settled(display::kVcpBrightness), 50u);
  EXPECT_EQ(Settled(display::kVcpRedGain), 50u);
  EXPECT_EQ(Text(IDC_BRIGHTNESS_VALUE), L"50");
  // The preset written after the reset is 5, matching the 6500 K radio the dialog checks.
  EXPECT_EQ(Settled(display::kVcpColourPreset), 5u);  // 6500 K, as the dialog shows
  EXPECT_TRUE(Checked(IDC_PRESET_6500K));
}

TEST_F(MonitorDialogTest, AnUnreadableControlIsDisabledAndNeverWritten) {
  monitor.failingReads = {display::kVcpContrast, display::kVcpColourPreset};
  Open();
  EXPECT_TRUE(Checked(IDC_PRESET_CUSTOM));  // an unknown preset is the user's own
  EXPECT_FALSE(Enabled(IDC_CONTRAST));
  EXPECT_EQ(Text(IDC_CONTRAST_VALUE), L"");
  // The contrast slider is disabled, and even a forced end of drag must write nothing to it.
  Scroll(IDC_CONTRAST, 80, TB_ENDTRACK);
  Click(IDC_MONITOR_DEFAULTS);
  EXPECT_EQ(monitor.factoryResets, 1);
  // The reset also turns the dialog's display back to orientation 0.
  EXPECT_EQ(displays.rotated, std::vector<std::wstring>{L"\\\\.\\DISPLAY1@0"});
  EXPECT_TRUE(Checked(IDC_PRESET_6500K));
  EXPECT_TRUE(PumpUntil([&] { return monitor.writes.size() >= 4; }));
  for (const auto& [code, value] : monitor.writes) EXPECT_NE(code, display::kVcpContrast);
  // The others go to the middle of their ranges.
  EXPECT_EQ(monitor.writes, (Writes{{display::kVcpRedGain, 50},
                                    {display::kVcpGreenGain, 50},
                                    {display::kVcpBlueGain, 50},
                                    {display::kVcpBrightness, 50}}));
}

TEST_F(MonitorDialogTest, WithoutAPhysicalMonitorEveryControlIsDisabled) {
  monitor.present = false;
  Open();
  for (int id : {IDC_PRESET_SRGB, IDC_PRESET_CUSTOM, IDC_RED_GAIN, IDC_BRIGHTNESS, IDC_CONTRAST,
                 IDC_MONITOR_DEFAULTS}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  EXPECT_TRUE(Enabled(IDC_MONITOR_CLOSE));
  // The disabled button's click is sent by hand, and it must still write nothing and reset
  // nothing.
  Click(IDC_MONITOR_DEFAULTS);
  EXPECT_TRUE(monitor.writes.empty());
  EXPECT_EQ(monitor.factoryResets, 0);
}

TEST_F(MonitorDialogTest, ThePhysicalMonitorsAreLetGoOnEveryWayOut) {
  const std::vector<std::pair<const char*, std::function<void(HWND)>>> ways = {
      {"close button", [](HWND w) { SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDC_MONITOR_CLOSE, BN_CLICKED), 0); }},
      {"Escape", [](HWND w) { SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }},
      {"destroyed", [](HWND w) { DestroyWindow(w); }},
  };
  // Each way out gets its own monitor and dialog. Afterwards the window must be gone and the
  // monitor must no longer be open.
  for (const auto& [what, end] : ways) {
    SCOPED_TRACE(what);
    SimulatedMonitor one;
    mapping::CMonitorSettingDlg opened;
    opened.Prepare(&one, {0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", &displays);
    ASSERT_TRUE(opened.Create(host.get()));
    HWND w = opened.hwnd();
    EXPECT_TRUE(one.open());
    end(w);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(one.open());
  }
}

}  // namespace
