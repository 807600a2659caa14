// The mapping page on its real template, against a pipe server of our own,
// monitor tables made by hand and a fake of the displays (cloned desktops
// and rotation, which Wine cannot show): what it sends for each choice.

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings_app/controls/custom_combo.h"
#include "settings_app/display/display_system.h"
#include "settings_app/display/monitor_control.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/map/map_page.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

class FakeDisplays final : public display::IDisplaySystem {
 public:
  bool clone = false;
  // Returned by every Rotate call; set it to a DISP_CHANGE_ failure code to take the page's error
  // path.
  LONG rotateResult = DISP_CHANGE_SUCCESSFUL;
  std::vector<std::wstring> rotated;  // device name and orientation of every request
  // Does nothing, so the hand-made tables from Desk stay exactly as the fixture set them.
  void Enumerate(app::MonitorTables&) override {}
  bool IsClone() override { return clone; }
  LONG Rotate(const wchar_t* deviceName, int orientation) override {
    // Joined as "device@orientation", so one vector comparison checks both the monitor and the
    // angle, for example "\\.\DISPLAY2@1".
    rotated.push_back(std::wstring(deviceName) + L"@" + std::to_wstring(orientation));
    return rotateResult;
  }
};

// The real page with only ShowError replaced: each error key goes into `errors`, so a test can
// check which error was raised and how often.
class TestPage : public pages::CMapSettingDlg {
 public:
  // Mutable because ShowError is a const override that still has to append.
  mutable std::vector<std::wstring> errors;

 private:
  void ShowError(const wchar_t* key) const override { errors.push_back(key); }
};

// An invisible 10 x 10 popup that parents the page; it is destroyed with the fixture.
class Host {
 public:
  Host() : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  ~Host() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// `count` monitors of 1000 x 800 side by side from x = -1000, ids 100 + i.
app::MonitorTables Desk(int count) {
  // Slot 0 of each table holds the union of all monitors, and slots 1..count hold the monitors
  // themselves; for Desk(3) the union is {-1000, 0, 2000, 800} and monitor 2 is {0, 0, 1000, 800}
  // with id 102.
  app::MonitorTables tables;
  tables.count = count;
  tables.physical[0].rect = {-1000, 0, -1000 + 1000 * count, 800};
  tables.logical[0].rect = tables.physical[0].rect;
  for (int i = 1; i <= count; ++i) {
    // The physical and logical entries are filled alike, so this desk has no scaling between the
    // two.
    for (app::MonitorEntry* e : {&tables.physical[i], &tables.logical[i]}) {
      e->rect = {-1000 + 1000 * (i - 1), 0, 1000 * (i - 1), 800};
      e->monitorId = 100 + static_cast<uint32_t>(i);
      // The names follow the \\.\DISPLAYn form that the rotation and screen-name checks compare
      // against.
      wcscpy(e->deviceName, (L"\\\\.\\DISPLAY" + std::to_wstring(i)).c_str());
    }
  }
  return tables;
}

// The process id plus a counter that rises with each call give every fixture its own pipe. A link
// can then never reach the fake server of an earlier test or of another test program.
std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltraneMapTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

// The fake tablet's device handle; every record the page sends must carry it.
constexpr uint64_t kHandle = 0x41;

class MapPageTest : public ::testing::Test {
 protected:
  // Starts a fake service holding one tablet, points a link at its pipe and loads the tablet's
  // entry through that link. The ASSERT fails the test early if that load did not bring back the
  // fake's maxX of 32767. The service path leads nowhere and the start wait is 10 ms, while each
  // exchange may take up to 1500 ms.
  void SetUp() override {
    const std::wstring name = UniquePipe();
    service = std::make_unique<fake::FakeService>(name, false);
    fake::Tablet tablet;
    tablet.handle = kHandle;
    tablet.productId = 5;
    tablet.model = "Corvex Pen M";
    service->AddTablet(tablet);
    svclink::LinkOptions options;
    options.pipeName = name;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link = std::make_unique<svclink::CServiceLink>(options);
    entry.deviceHandle = kHandle;
    link->LoadDevice(entry);
    ASSERT_EQ(entry.caps.maxX, 32767u);
    // Three monitors by default; a test that needs other tables overwrites `tables` before calling
    // Open.
    tables = Desk(3);
  }

  // Connect hands the page the link, tables and displays before Create builds its window, and
  // SetDevice then loads the entry. Clearing the requests afterwards means that every count a test
  // checks starts from zero, without whatever opening the page sent.
  void Open() {
    page.Connect(link.get(), &tables, &displays);
    ASSERT_TRUE(page.Create(host.get()));
    page.SetDevice(&entry);
    service->ClearRequests();
  }

  // Tears down in order of use: the page that uses the link goes first, then the link, and the
  // fake service last.
  void TearDown() override {
    if (page.hwnd() != nullptr) page.DestroyWindow();
    link.reset();
    service.reset();
  }

  // Looks up the C++ object behind the control's HWND; this assumes the control is a
  // CCustomComboBox.
  ctl::CCustomComboBox* Button(int id) {
    return static_cast<ctl::CCustomComboBox*>(fw::CWnd::FromHandle(page.GetDlgItem(id)));
  }
  void Choose(int id, UINT command) { Button(id)->Choose(command); }
  // BM_CLICK goes through the control itself, so the page gets the same notification a real click
  // would send.
  void Click(int id) { ::SendMessageW(page.GetDlgItem(id), BM_CLICK, 0, 0); }
  // Reads WS_VISIBLE from the control's own style rather than calling IsWindowVisible. The answer
  // therefore does not depend on whether the page window itself is on screen.
  bool Shown(int id) { return (GetWindowLongW(page.GetDlgItem(id), GWL_STYLE) & WS_VISIBLE) != 0; }
  bool Enabled(int id) { return IsWindowEnabled(page.GetDlgItem(id)) != FALSE; }

  // Sends without a reply may still be on their way when the call returns.
  std::vector<fake::Request> Sent(uint16_t command, size_t atLeast) {
    // Polls up to 200 times at 10 ms, about two seconds, and then returns every request of
    // `command`, which may be more than `atLeast`.
    for (int i = 0; i < 200 && service->Count(command) < atLeast; ++i) Sleep(10);
    std::vector<fake::Request> found;
    for (const fake::Request& r : service->Requests()) {
      if (r.command == command) found.push_back(r);
    }
    return found;
  }
  // Waits for `count` requests and expects exactly that many. It copies the last body only if its
  // size matches Record; otherwise it returns a zeroed record, so the field checks fail instead of
  // reading the wrong bytes.
  template <typename Record>
  Record Last(uint16_t command, size_t count) {
    const std::vector<fake::Request> sent = Sent(command, count);
    Record record{};
    EXPECT_EQ(sent.size(), count) << std::hex << command;
    if (!sent.empty() && sent.back().body.size() == sizeof record) {
      std::memcpy(&record, sent.back().body.data(), sizeof record);
    }
    return record;
  }
  // Gives replyless sends 100 ms to arrive before a test checks that nothing was sent.
  void Settle() { Sleep(100); }

  vtest::EnglishTexts english;
  Host host;
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<svclink::CServiceLink> link;
  DeviceEntry entry;
  app::MonitorTables tables;
  FakeDisplays displays;
  // Declared last and so destroyed first, before the host, displays, tables and entry it points
  // at.
  TestPage page;
};

TEST_F(MapPageTest, EveryDisplayIsListedChosenAndSent) {
  // Seven monitors give the screen menu nine items: all, part and Display1 to Display7.
  tables = Desk(7);
  Open();
  HMENU popup = Button(IDC_SCREEN_MENU)->popup();
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(GetMenuItemCount(popup), 9);  // all, part, Display1..7
  wchar_t text[64] = {};
  // Position 8 is the ninth and last item.
  GetMenuStringW(popup, 8, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), L"Display7");

  for (int i : {6, 7}) {
    SCOPED_TRACE(i);
    Choose(IDC_SCREEN_MENU, mapping::kScreenPart + i);
    // i - 5 is the number of records sent so far: 1 after display 6 and 2 after display 7.
    const auto sent = Last<corvex::ScreenMapRecord>(0x2005, static_cast<size_t>(i - 5));
    EXPECT_EQ(sent.deviceHandle, kHandle);
    EXPECT_EQ(sent.screenId, 100u + i);
    // For display 6 the left edge is -1000 + 1000 * 5 = 4000.
    EXPECT_EQ(sent.screenMapLeft, -1000 + 1000 * (i - 1));
    EXPECT_EQ(std::wstring(sent.screenName), L"\\\\.\\DISPLAY" + std::to_wstring(i));
    EXPECT_EQ(page.displayCounter(), i);
    EXPECT_EQ(Button(IDC_SCREEN_MENU)->text(), L"Display" + std::to_wstring(i));
  }
  // Two 0x1100 requests went out over the two choices.
  EXPECT_EQ(Sent(0x1100, 2).size(), 2u);

  // A display number above the monitor count changes and sends nothing.
  const corvex::ScreenMapRecord before = entry.screenMap;
  // Called directly, since the menu has no item for a display 8.
  page.OnMenuChoice(IDC_SCREEN_MENU, mapping::kScreenPart + 8);
  Settle();
  EXPECT_EQ(service->Count(0x2005), 2u);
  EXPECT_EQ(std::memcmp(&before, &entry.screenMap, sizeof before), 0);

  Choose(IDC_SCREEN_MENU, mapping::kScreenAll);
  // The third record spans the union of seven monitors, from -1000 to -1000 + 7000 = 6000, with
  // screen id 0.
  const auto all = Last<corvex::ScreenMapRecord>(0x2005, 3);
  EXPECT_EQ(all.screenId, 0u);
  EXPECT_EQ(all.screenMapLeft, -1000);
  EXPECT_EQ(all.screenMapRight, 6000);
}

TEST_F(MapPageTest, TheDisplaySwitchCyclesThroughEveryMonitor) {
  // With Desk(3) each switch steps to the next monitor, and after the third it wraps back to 101.
  Open();
  std::vector<uint32_t> ids;
  for (size_t n = 1; n <= 4; ++n) {
    page.SwitchDisplay();
    ids.push_back(Last<corvex::ScreenMapRecord>(0x2005, n).screenId);
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{101, 102, 103, 101}));
}

TEST_F(MapPageTest, ACloneDesktopShowsMonitorOneAndStoresNothingUntilChosen) {
  // A stored id of 103 is ignored for display on a clone desktop, yet it must survive in the
  // entry.
  entry.screenMap.screenId = 103;
  displays.clone = true;
  Open();
  EXPECT_EQ(page.displayCounter(), 1);
  EXPECT_EQ(Button(IDC_SCREEN_MENU)->text(), L"Display1");
  EXPECT_EQ(entry.screenMap.screenId, 103u);
  // The preview shows monitor 1: the left third of the frame.
  RECT frame{};
  GetWindowRect(page.GetDlgItem(IDC_PREVIEW_FRAME), &frame);
  MapWindowPoints(nullptr, page.hwnd(), reinterpret_cast<POINT*>(&frame), 2);
  EXPECT_EQ(page.screenAreaRect().left, frame.left);
  // Monitor 1 is 1000 of the desk's 3000 width, so its rectangle takes the left third of the
  // frame, truncated by the cast.
  EXPECT_EQ(page.screenAreaRect().right, frame.left + static_cast<LONG>((frame.right - frame.left) / 3.0));
  Settle();
  // Showing monitor 1 is not a choice, so no 0x2005 record goes out.
  EXPECT_EQ(service->Count(0x2005), 0u);
}

TEST_F(MapPageTest, ANoUnionShowsTheWholePreview) {
  // An empty union leaves nothing to scale the screen map against, so the preview must fall back
  // to the whole frame.
  tables.physical[0].rect = {0, 0, 0, 0};
  entry.screenMap.screenId = 1;
  entry.screenMap.screenMapRight = 500;
  entry.screenMap.screenMapBottom = 400;
  // Zero tablet extents likewise leave the work area to fill the whole landscape frame.
  entry.caps.maxX = 0;
  entry.caps.maxY = 0;
  Open();
  RECT frame{};
  GetWindowRect(page.GetDlgItem(IDC_PREVIEW_FRAME), &frame);
  MapWindowPoints(nullptr, page.hwnd(), reinterpret_cast<POINT*>(&frame), 2);
  const RECT shown = page.screenAreaRect();
  EXPECT_TRUE(EqualRect(&shown, &frame));
  RECT landscape{};
  GetWindowRect(page.GetDlgItem(IDC_LANDSCAPE_FRAME), &landscape);
  MapWindowPoints(nullptr, page.hwnd(), reinterpret_cast<POINT*>(&landscape), 2);
  const RECT work = page.workAreaRect();
  EXPECT_TRUE(EqualRect(&work, &landscape));
}

TEST_F(MapPageTest, MouseModeSpeedAndWindowsInk) {
  Open();
  EXPECT_FALSE(Shown(IDC_SPEED_SLIDER));
  Click(IDC_MODE_MOUSE);
  EXPECT_EQ(Last<corvex::WorkModeRecord>(0x2004, 1).tabletWorkMode, 0);
  for (int id : {IDC_SPEED_SLIDER, IDC_MOUSE_RATE, IDC_SLOW, IDC_FAST}) EXPECT_TRUE(Shown(id)) << id;
  // The speed slider starts at 5 for this entry.
  EXPECT_EQ(::SendMessageW(page.GetDlgItem(IDC_SPEED_SLIDER), TBM_GETPOS, 0, 0), 5);

  // TBM_SETPOS sends no notification, so the test sends the WM_HSCROLL with TB_ENDTRACK itself, as
  // the slider would at the end of a drag.
  HWND slider = page.GetDlgItem(IDC_SPEED_SLIDER);
  ::SendMessageW(slider, TBM_SETPOS, TRUE, 8);
  ::SendMessageW(page.hwnd(), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
  const auto rate = Last<corvex::WorkModeRecord>(0x2004, 2);
  EXPECT_EQ(rate.mouseRate, 8);
  // The rate record still carries mouse mode 0 next to the new rate of 8.
  EXPECT_EQ(rate.tabletWorkMode, 0);
  // The same position again sends nothing.
  ::SendMessageW(page.hwnd(), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
  Settle();
  // Still two: the mode click and the single rate change.
  EXPECT_EQ(service->Count(0x2004), 2u);

  Click(IDC_MODE_PEN);
  EXPECT_EQ(Last<corvex::WorkModeRecord>(0x2004, 3).tabletWorkMode, 1);
  EXPECT_FALSE(Shown(IDC_SPEED_SLIDER));

  Click(IDC_WINDOWS_INK);
  EXPECT_EQ(Last<corvex::WorkModeRecord>(0x2004, 4).windowsInk, 1);
  // While Ink is on, both mode radios are disabled; the second click turns it off and enables them
  // again.
  EXPECT_FALSE(Enabled(IDC_MODE_PEN));
  EXPECT_FALSE(Enabled(IDC_MODE_MOUSE));
  Click(IDC_WINDOWS_INK);
  EXPECT_EQ(Last<corvex::WorkModeRecord>(0x2004, 5).windowsInk, 0);
  EXPECT_TRUE(Enabled(IDC_MODE_PEN));
}

TEST_F(MapPageTest, TheOrientationTurnsTheAreaAndThePicture) {
  // 1000 is less than the full width, so the page starts with the partial work area checked.
  entry.workMode.workAreaRight = 1000;  // a part, reset by the turn
  Open();
  EXPECT_EQ(page.pictureId(), 276u);
  EXPECT_EQ(Button(IDC_WORK_AREA_MENU)->checkedCommand(), mapping::kWorkPart);
  // The hidden hand radios say nothing about the orientation.
  ::SendMessageW(page.GetDlgItem(IDC_LEFT_HAND), BM_SETCHECK, BST_CHECKED, 0);
  Choose(IDC_ORIENTATION_MENU, mapping::kOrient0 + 1);
  const auto mode = Last<corvex::WorkModeRecord>(0x2004, 1);
  EXPECT_EQ(mode.workOrientation, 1);
  // The turn resets the area to the whole tablet: 32767 by 20000 as the fake reports it.
  EXPECT_EQ(mode.workAreaRight, 32767);
  EXPECT_EQ(mode.workAreaBottom, 20000);
  EXPECT_EQ(mode.tabletWorkMode, 1);
  EXPECT_EQ(page.pictureId(), 324u);
  EXPECT_EQ(Button(IDC_WORK_AREA_MENU)->checkedCommand(), mapping::kWorkAll);
  EXPECT_EQ(Button(IDC_ORIENTATION_MENU)->checkedCommand(), mapping::kOrient0 + 1);
  // The whole area fills the portrait frame.
  RECT portrait{};
  GetWindowRect(page.GetDlgItem(IDC_PORTRAIT_FRAME), &portrait);
  MapWindowPoints(nullptr, page.hwnd(), reinterpret_cast<POINT*>(&portrait), 2);
  const RECT work = page.workAreaRect();
  EXPECT_TRUE(EqualRect(&work, &portrait));
}

TEST_F(MapPageTest, APenDisplayRotatesOnlyItsOwnMonitorAndOnlyOnSuccess) {
  // newGeneration 1 makes the page treat the tablet as a pen display mapped to monitor 102, which
  // is Display2 of Desk(3).
  entry.caps.newGeneration = 1;
  entry.screenMap.tabletMonitorNumber = 102;
  entry.screenMap.screenId = 102;
  Open();
  for (int id : {IDC_ROTATION_MENU, IDC_START_CALIBRATE, IDC_MONITOR_SETTING}) EXPECT_TRUE(Shown(id)) << id;
  for (int id : {IDC_MODE_PEN, IDC_WORK_AREA_MENU, IDC_ORIENTATION_MENU, IDC_SPEED_SLIDER}) {
    EXPECT_FALSE(Shown(id)) << id;
  }
  // Its screen menu offers the displays only.
  EXPECT_EQ(GetMenuItemCount(Button(IDC_SCREEN_MENU)->popup()), 3);

  displays.rotateResult = DISP_CHANGE_BADMODE;
  Choose(IDC_ROTATION_MENU, mapping::kRotate0 + 1);
  // Monitor 102 is the second monitor, so the request names \\.\DISPLAY2 with orientation 1.
  EXPECT_EQ(displays.rotated, std::vector<std::wstring>{L"\\\\.\\DISPLAY2@1"});
  EXPECT_EQ(page.errors, std::vector<std::wstring>{L"rotate_error"});
  EXPECT_EQ(entry.workMode.workOrientation, 0);
  // A failed rotation leaves the menu's check on its caption, and the stored orientation stays 0.
  EXPECT_EQ(Button(IDC_ROTATION_MENU)->checkedCommand(), mapping::kRotateCaption);

  displays.rotateResult = DISP_CHANGE_SUCCESSFUL;
  Choose(IDC_ROTATION_MENU, mapping::kRotate0 + 3);
  EXPECT_EQ(displays.rotated.back(), L"\\\\.\\DISPLAY2@3");
  EXPECT_EQ(entry.workMode.workOrientation, 3);
  EXPECT_EQ(page.errors.size(), 1u);

  // Without its own monitor among the monitors nothing turns.
  entry.screenMap.tabletMonitorNumber = 555;
  // 555 matches none of the ids 101 to 103, so no Rotate call is made and the page raises a second
  // error.
  Choose(IDC_ROTATION_MENU, mapping::kRotate0);
  EXPECT_EQ(displays.rotated.size(), 2u);
  EXPECT_EQ(page.errors.size(), 2u);
  EXPECT_EQ(entry.workMode.workOrientation, 3);
  Settle();
  // Rotation changes only the entry here; no 0x2004 record reached the service during the whole
  // test.
  EXPECT_EQ(service->Count(0x2004), 0u);
}

// A pen display has its Windows Ink switch too, clear of every other
// control it shows, and the switch reaches the service.
TEST_F(MapPageTest, APenDisplayHasItsWindowsInkSwitch) {
  entry.caps.newGeneration = 1;
  entry.screenMap.tabletMonitorNumber = 102;
  entry.screenMap.screenId = 102;
  Open();
  ASSERT_TRUE(Shown(IDC_WINDOWS_INK));
  RECT ink{};
  GetWindowRect(page.GetDlgItem(IDC_WINDOWS_INK), &ink);
  // Walks every sibling of the switch, skipping the preview area and hidden controls; none of the
  // rest may intersect it.
  for (HWND child = GetWindow(page.GetDlgItem(IDC_WINDOWS_INK), GW_HWNDFIRST); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    if (id == IDC_WINDOWS_INK || id == IDC_PREVIEW_AREA || !IsWindowVisible(child)) continue;
    RECT other{}, overlap{};
    GetWindowRect(child, &other);
    EXPECT_FALSE(IntersectRect(&overlap, &ink, &other)) << "the switch overlaps control " << id;
  }
  Click(IDC_WINDOWS_INK);
  EXPECT_EQ(Last<corvex::WorkModeRecord>(0x2004, 1).windowsInk, 1);
  Click(IDC_WINDOWS_INK);
  EXPECT_EQ(Last<corvex::WorkModeRecord>(0x2004, 2).windowsInk, 0);
}

TEST_F(MapPageTest, RestoreDefaultsAsksForWhatTheKindOfTabletHas) {
  struct Case {
    uint16_t newGeneration;
    size_t workMode, screenMap, calibration;
  };
  // Each case gives the counts of 0x200F, 0x2010 and 0x2011 requests expected for that kind of
  // tablet.
  for (const Case& c : {Case{0, 1, 1, 0}, Case{1, 0, 1, 1}}) {
    SCOPED_TRACE(c.newGeneration);
    entry.caps.newGeneration = c.newGeneration;
    entry.screenMap.screenId = 103;
    // Opens the page on the first pass only; the second pass reuses it and reloads the changed
    // entry through SetDevice.
    if (page.hwnd() == nullptr) Open();
    page.SetDevice(&entry);
    service->ClearRequests();
    Click(IDC_MAP_DEFAULTS);
    // Waits for the 0x1100 request and then counts the others as they stand.
    Sent(0x1100, 1);
    EXPECT_EQ(service->Count(0x200F), c.workMode);
    EXPECT_EQ(service->Count(0x2010), c.screenMap);
    EXPECT_EQ(service->Count(0x2011), c.calibration);
    // The reply replaced the record: the fake's factory mapping is id 0.
    EXPECT_EQ(entry.screenMap.screenId, 0u);
  }
}

// The colour dialog opens only on the monitor the pen display maps to.
// The step runs on a timer inside the dialog's loop, once this thread shows
// a window holding the control: not on the active window, which a test
// program beside this one can hold.
std::function<void(HWND)> g_inModal;
// The control id that marks the dialog's window among this thread's windows.
int g_modalControl = 0;
// A thread timer callback, dispatched by whichever message loop is running, here the dialog's
// modal loop. It looks for a visible window of this thread that holds g_modalControl and leaves
// the timer running until one appears.
void CALLBACK RunInModal(HWND, UINT, UINT_PTR id, DWORD) {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        if (!IsWindowVisible(window) || GetDlgItem(window, g_modalControl) == nullptr) return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  if (found == nullptr) return;  // not shown yet: the next tick
  // The timer is killed before the step, so the step runs only once even if it pumps messages.
  KillTimer(nullptr, id);
  if (g_inModal) g_inModal(found);
}

TEST_F(MapPageTest, TheColourDialogActsOnlyOnThePenDisplaysMonitor) {
  display::SimulatedMonitor monitor;
  entry.caps.newGeneration = 1;
  entry.screenMap.tabletMonitorNumber = 102;
  // With screen id 555 the pen display's monitor is not among the tables, so the dialog must
  // refuse to open.
  entry.screenMap.screenId = 555;  // a monitor that is not there
  page.UseMonitorControl(&monitor);
  Open();
  Click(IDC_MONITOR_SETTING);
  EXPECT_EQ(page.errors, std::vector<std::wstring>{L"monitorsetting_error"});
  EXPECT_EQ(monitor.opens, 0);

  entry.screenMap.screenId = 102;
  bool opened = false;
  g_modalControl = IDC_MONITOR_CLOSE;
  g_inModal = [&](HWND dialog) {
    opened = monitor.open();
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_MONITOR_CLOSE, BN_CLICKED), 0);
  };
  // The timer must be set before the click, because the click runs the dialog modally and does not
  // return until it closes.
  SetTimer(nullptr, 0, 50, RunInModal);
  Click(IDC_MONITOR_SETTING);
  // Cleared so the lambda, which captures this test's locals, cannot run after they are gone.
  g_inModal = nullptr;
  EXPECT_TRUE(opened);
  EXPECT_EQ(monitor.opens, 1);
  EXPECT_FALSE(monitor.open());  // let go when the dialog closed
  // Only the error from the first click; the second click opened the dialog without a new error.
  EXPECT_EQ(page.errors.size(), 1u);
}

}  // namespace
