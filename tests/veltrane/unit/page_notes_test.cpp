// What the pages say beside their controls: which pen button each menu
// sets, in every language, shown only with its menu; and why a control is
// greyed out, with the way to get it back (Windows Ink holding the mode, a
// display that takes no colour requests).

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/vendor_ids.h"
#include "settings_app/display/display_system.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/pages/map/map_page.h"
#include "settings_app/pages/map/monitor_dlg.h"
#include "settings_app/pages/pen/pen_page.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

using vtest::Host;

// Checks, on real page windows built in a test host, that the pen page names each barrel-button
// menu right above it in every language and hides the names with the menus, and that the mapping
// page and colour dialog show a note on a greyed control only while it is greyed. Helpers read a
// control's text (up to 299 characters), its own WS_VISIBLE bit, and its rectangle in page client
// coordinates. Each test creates the page, hands it a DeviceEntry through SetDevice, inspects
// controls by ID, then clears the device before DestroyWindow. Display interfaces that report no
// monitors and a monitor that refuses every request keep the pages off real hardware.
std::wstring Text(HWND window) {
  wchar_t text[300] = {};
  GetWindowTextW(window, text, 300);
  return text;
}

// Only the control's own style bit is read, so a control inside a hidden parent still counts as
// shown.
bool Shown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// GetWindowRect gives screen coordinates; mapping from the desktop (nullptr) converts both
// corners, read as two POINTs, into the page's client coordinates so labels and menus compare
// directly.
RECT RectIn(HWND item, HWND page) {
  RECT r{};
  GetWindowRect(item, &r);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST(PenButtonLabels, EachMenuIsNamedAboveItInEveryLanguageAndGoesWithIt) {
  const std::vector<std::wstring> files = vtest::LanguageFiles();
  ASSERT_EQ(files.size(), 10u);
  vtest::LanguageScope restore;
  for (const std::wstring& file : files) {
    // Each failure is tagged with the language file it happened in.
    SCOPED_TRACE(file);
    // The language is set before the page is created so its template is filled with that
    // language's texts.
    res::SetLanguageFile(file);
    Host host;
    pages::CPenSettingDlg page;
    ASSERT_TRUE(page.Create(host.get()));
    HWND upper = GetDlgItem(page.hwnd(), IDC_PEN_UPPER_LABEL);
    HWND lower = GetDlgItem(page.hwnd(), IDC_PEN_LOWER_LABEL);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_FALSE(Text(upper).empty());
    EXPECT_FALSE(Text(lower).empty());
    // Identical names would leave the two menus indistinguishable.
    EXPECT_NE(Text(upper), Text(lower));
    // Each right above its own menu: the upper button's (2) above the
    // lower button's (1).
    const RECT upperMenu = RectIn(GetDlgItem(page.hwnd(), IDC_PEN_BUTTON2), page.hwnd());
    const RECT lowerMenu = RectIn(GetDlgItem(page.hwnd(), IDC_PEN_BUTTON1), page.hwnd());
    const RECT upperLabel = RectIn(upper, page.hwnd());
    const RECT lowerLabel = RectIn(lower, page.hwnd());
    EXPECT_LT(upperMenu.top, lowerMenu.top);
    EXPECT_LE(upperLabel.bottom, upperMenu.top);
    // The label must end within one menu height above its menu: for a menu spanning 100 to 124,
    // the label's bottom must lie in (76, 100].
    EXPECT_GT(upperLabel.bottom, upperMenu.top - (upperMenu.bottom - upperMenu.top));
    EXPECT_LE(lowerLabel.bottom, lowerMenu.top);
    EXPECT_GT(lowerLabel.bottom, lowerMenu.top - (lowerMenu.bottom - lowerMenu.top));
    EXPECT_EQ(upperLabel.left, upperMenu.left);
    EXPECT_EQ(lowerLabel.left, lowerMenu.left);
    EXPECT_TRUE(Shown(upper));
    EXPECT_TRUE(Shown(lower));

    // A pen without barrel buttons: no menus, and no names of them.
    DeviceEntry noButtons;
    noButtons.info.vendorId = corvex::kTabletVendor;
    noButtons.info.productId = 2;
    // Only the first button's menu is checked here, but both names must hide with it.
    page.SetDevice(&noButtons);
    EXPECT_FALSE(Shown(GetDlgItem(page.hwnd(), IDC_PEN_BUTTON1)));
    EXPECT_FALSE(Shown(upper));
    EXPECT_FALSE(Shown(lower));
    // The page is cleared before the local entry goes out of scope, so it keeps no pointer to it.
    page.SetDevice(nullptr);
    page.DestroyWindow();
  }
}

// Enumerate leaves the tables as the test filled them, and every rotation request is refused.
class NoDisplays final : public display::IDisplaySystem {
 public:
  void Enumerate(app::MonitorTables&) override {}
  bool IsClone() override { return false; }
  LONG Rotate(const wchar_t*, int) override { return DISP_CHANGE_BADMODE; }
};

TEST(GreyedControls, WindowsInkSaysWhyTheModeIsHeldAndHowToFreeIt) {
  vtest::EnglishTexts english;
  Host host;
  app::MonitorTables tables;
  // With one monitor counted, entries 0 and 1 get the same 1920x1080 rectangle, so either index
  // the page reads gives that area.
  tables.count = 1;
  tables.physical[0].rect = tables.logical[0].rect = {0, 0, 1920, 1080};
  tables.physical[1].rect = tables.logical[1].rect = {0, 0, 1920, 1080};
  NoDisplays displays;
  pages::CMapSettingDlg page;
  // Tables and display system must be connected before Create.
  page.Connect(nullptr, nullptr, &tables, &displays);
  ASSERT_TRUE(page.Create(host.get()));
  DeviceEntry tablet;
  tablet.info.vendorId = corvex::kTabletVendor;
  tablet.info.productId = 5;
  tablet.caps.maxX = 32767;
  tablet.caps.maxY = 20000;
  tablet.workMode.tabletWorkMode = 1;
  // With Windows Ink on in tablet mode, the page is expected to lock mouse mode and explain why.
  tablet.workMode.windowsInk = 1;
  page.SetDevice(&tablet);
  HWND note = GetDlgItem(page.hwnd(), IDC_INK_NOTE);
  ASSERT_NE(note, nullptr);
  HWND mouse = GetDlgItem(page.hwnd(), IDC_MODE_MOUSE);
  EXPECT_FALSE(IsWindowEnabled(mouse));
  EXPECT_TRUE(Shown(note));
  // The exact wording compared here depends on English texts being in force for this test.
  EXPECT_EQ(Text(note), L"Windows Ink is on: turn it off to choose mouse mode.");

  // The way forward, taken: the note goes with the lock.
  HWND ink = GetDlgItem(page.hwnd(), IDC_WINDOWS_INK);
  // BM_SETCHECK changes the box without notifying anyone; the page reacts only to the BN_CLICKED
  // command sent next, so both are needed, in this order, to act like a click.
  SendMessageW(ink, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_WINDOWS_INK, BN_CLICKED), reinterpret_cast<LPARAM>(ink));
  EXPECT_TRUE(IsWindowEnabled(mouse));
  EXPECT_FALSE(Shown(note));
  // Ticking it again must bring back both the lock and the note.
  SendMessageW(ink, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_WINDOWS_INK, BN_CLICKED), reinterpret_cast<LPARAM>(ink));
  EXPECT_FALSE(IsWindowEnabled(mouse));
  EXPECT_TRUE(Shown(note));

  // A pen display has no pen or mouse choice to explain.
  tablet.caps.newGeneration = 1;
  // The same entry is passed again so the page rereads its capabilities.
  page.SetDevice(&tablet);
  EXPECT_FALSE(Shown(note));
  page.SetDevice(nullptr);
  page.DestroyWindow();
}

// A monitor that answers nothing: every control greyed, and a note saying so.
class SilentMonitor final : public display::IMonitorControl {
 public:
  // Open fails, so the dialog cannot read or write any setting.
  bool Open(const RECT&) override { return false; }
  bool Read(uint8_t, uint32_t*, uint32_t*) override { return false; }
  bool Write(uint8_t, uint32_t) override { return false; }
  bool RestoreFactoryDefaults() override { return false; }
  void Close() override {}
};

TEST(GreyedControls, TheColourDialogSaysWhyItIsGreyedOnlyWhenItIs) {
  vtest::EnglishTexts english;
  Host host;
  SilentMonitor silent;
  mapping::CMonitorSettingDlg dialog;
  // Prepare must come before Create.
  dialog.Prepare(&silent, RECT{0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", nullptr);
  ASSERT_TRUE(dialog.Create(host.get()));
  HWND note = GetDlgItem(dialog.hwnd(), IDC_MONITOR_NOTE);
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.hwnd(), IDC_PRESET_SRGB)));
  EXPECT_TRUE(Shown(note));
  EXPECT_NE(Text(note).find(L"DDC/CI"), std::wstring::npos) << "names what the display does not answer";
  // The silent dialog's Close button and window are kept so the answering dialog's layout can be
  // compared with them.
  RECT silentClose{};
  GetWindowRect(GetDlgItem(dialog.hwnd(), IDC_MONITOR_CLOSE), &silentClose);
  RECT silentWindow{};
  GetWindowRect(dialog.hwnd(), &silentWindow);
  dialog.DestroyWindow();

  // A monitor that answers: no note, and no empty place kept for it.
  display::SimulatedMonitor answering;
  mapping::CMonitorSettingDlg working;
  working.Prepare(&answering, RECT{0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", nullptr);
  ASSERT_TRUE(working.Create(host.get()));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(working.hwnd(), IDC_PRESET_SRGB)));
  EXPECT_FALSE(Shown(GetDlgItem(working.hwnd(), IDC_MONITOR_NOTE)));
  RECT close{}, group{}, window{};
  GetWindowRect(GetDlgItem(working.hwnd(), IDC_MONITOR_CLOSE), &close);
  GetWindowRect(GetDlgItem(working.hwnd(), IDC_ADJUST_GROUP), &group);
  GetWindowRect(working.hwnd(), &window);
  // For example, if the silent Close top is 500 and the group bottom 400 (gap 100), the answering
  // dialog's gap must be under 50.
  EXPECT_LT(close.top - group.bottom, (silentClose.top - group.bottom) / 2) << "the buttons keep the note's place";
  EXPECT_LT(window.bottom - window.top, silentWindow.bottom - silentWindow.top);
  // The shrunken window must still contain its Close button.
  EXPECT_GE(window.bottom, close.bottom);
  working.DestroyWindow();
}

}  // namespace
