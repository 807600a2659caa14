// The pen page against a pipe server of our own: what it shows for a
// tablet, and what a drag of the curve, restore defaults and a pen button's
// choice send to the service, in which order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "settings_app/controls/field.h"
#include "settings_app/framework/handles.h"
#include "settings_app/document/document_codec.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/pen/pen_buttons.h"
#include "settings_app/pages/pen/pen_page.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"
#include "tools/harness/ui_driver.h"

namespace {

// The single device handle given to the fake's tablet and to the page's entry. Requests are
// checked for carrying it.
constexpr uint64_t kHandle = 0x51;

// Each call yields a new pipe name built from the process id and a rising counter. Cases that call
// Open in a loop, and test processes running side by side, therefore never meet an earlier
// server's pipe.
std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltranePenTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

// The control's own visibility (the host window itself stays hidden).
bool Shown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// Copies the start of a request's body into a zeroed T. A shorter body leaves the rest of T zero,
// and a longer one is cut at sizeof T.
template <class T>
T RecordOf(const fake::Request& request) {
  T record{};
  std::memcpy(&record, request.body.data(), std::min(sizeof record, request.body.size()));
  return record;
}

// The pen-button list a set request carried, decoded as the service would.
doc::Assignments SentList(const fake::Request& request) {
  // A body DecodeList rejects marks the test failed. The list is still returned to the caller.
  doc::Assignments list;
  EXPECT_TRUE(doc::DecodeList(doc::ListKind::kPenButtons, request.body, list));
  return list;
}

// Each test calls Open itself, so looped cases can open tablets with different lists and products,
// calling TearDown between cases. TearDown nulls host so that the framework's own final TearDown
// does not destroy the host twice.
class PenPageTest : public ::testing::Test {
 protected:
  // The tablet is read and shown by the page; penButtons entries in its
  // list (tip and buttons).
  void Open(uint32_t penButtons = 3, uint16_t product = 7) {
    // The order matters: first the fake service with its tablet, then a link that connects to its
    // pipe and loads the device into entry, then the page. The page gets its store before Create
    // and its device after. An ASSERT failing here returns from Open only, not from the test.
    const std::wstring name = UniquePipe();
    service = std::make_unique<fake::FakeService>(name, false);
    fake::Tablet tablet;
    tablet.handle = kHandle;
    tablet.productId = product;
    tablet.penButtons = penButtons;
    service->AddTablet(tablet);
    svclink::LinkOptions options;
    options.pipeName = name;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link = std::make_unique<svclink::CServiceLink>(options);
    ASSERT_TRUE(link->ConnectPipe());
    entry.deviceHandle = kHandle;
    link->LoadDevice(entry);
    // WS_POPUP without WS_VISIBLE keeps the host off screen, which is why Shown reads each
    // control's own style.
    host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
    page.SetStore(link.get());
    ASSERT_TRUE(page.Create(host));
    page.SetDevice(&entry);
    // Requests made while opening are dropped, so tests see only what their own actions send.
    service->ClearRequests();
  }
  // The page window goes before its host, and the link is released before the fake service that
  // serves its pipe.
  void TearDown() override {
    page.DestroyWindow();
    if (host != nullptr) DestroyWindow(host);
    host = nullptr;
    link.reset();
    service.reset();
  }

  // The commands the service has read, once `count` of them arrived.
  std::vector<uint16_t> Sent(size_t count) {
    // Waits up to 3 seconds for at least count requests, then returns the commands of all requests
    // received. A timeout returns fewer, and extra arrivals return more; either way the caller's
    // vector comparison fails.
    ui::WaitFor([&] { return service->Requests().size() >= count; }, 3000);
    std::vector<uint16_t> commands;
    for (const fake::Request& request : service->Requests()) commands.push_back(request.command);
    return commands;
  }

  HWND Item(int id) const { return GetDlgItem(page.hwnd(), id); }
  // Takes a handle static's screen rectangle and maps both corners, as two POINTs, into the curve
  // area's client coordinates.
  RECT HandleInArea(int id) const {
    RECT rect = {};
    GetWindowRect(Item(id), &rect);
    MapWindowPoints(nullptr, Item(IDC_CURVE_AREA), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  // A key pressed and, unless held, let go on the curve.
  void Key(UINT key, bool release = true) {
    // A key-down lParam of 1 is a repeat count of one. The key-up's 0xC0000001 sets the
    // previous-state and transition bits, as Windows does for a release.
    SendMessageW(Item(IDC_CURVE_AREA), WM_KEYDOWN, key, 1);
    if (release) SendMessageW(Item(IDC_CURVE_AREA), WM_KEYUP, key, 0xC0000001);
  }
  void Mouse(UINT message, POINT p) {
    // Mouse messages go straight to the curve area in its client coordinates, with MK_LBUTTON held
    // on every message except the button-up.
    SendMessageW(Item(IDC_CURVE_AREA), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
  }

  vtest::EnglishTexts english;
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<svclink::CServiceLink> link;
  DeviceEntry entry;
  HWND host = nullptr;
  // One page object serves every case of a looped test. It is created again by each Open, and its
  // store is cleared with SetStore(nullptr) once the link it pointed to is gone.
  pages::CPenSettingDlg page;
};

TEST_F(PenPageTest, ShowsTheTabletsCurveAndButtons) {
  Open();
  RECT area = {};
  GetClientRect(Item(IDC_CURVE_AREA), &area);
  const pages::CurveHandles& handles = page.curveArea().handles();
  EXPECT_EQ(handles.start.left, 0);
  EXPECT_EQ(handles.start.bottom, area.bottom);
  // The handles come from the values the fake's tablet reports. The middle handle's left edge sits
  // at half the client width, and the start and end handles sit in the bottom-left and top-right
  // corners.
  EXPECT_EQ(handles.middle.left, area.right / 2);
  EXPECT_EQ(handles.end.right, area.right);
  EXPECT_EQ(handles.end.top, 0);
  // The hidden handle statics sit where the handles are drawn.
  const RECT middle = HandleInArea(IDC_CURVE_MIDDLE);
  EXPECT_TRUE(EqualRect(&middle, &handles.middle));
  // The fake list holds function n + 1 in entry n.
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON1)), L"Right click");
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON2)), L"Middle click");
  EXPECT_TRUE(Shown(Item(IDC_PEN_BUTTON2)));
  // A plain function has no detail text, so the detail line stays hidden.
  EXPECT_FALSE(Shown(Item(IDC_PEN_BUTTON1_DETAIL)));
  EXPECT_EQ(ui::Text(Item(IDC_PEN_DEFAULTS)), L"Restore defaults");
  EXPECT_EQ(ui::Text(Item(IDC_PRESSURE_CAPTION)), L"Current pressure");
}

// Button 2 is hidden when the list has only 2 entries, and both buttons are hidden with a single
// entry. Product 10 hides both even with three entries.
TEST_F(PenPageTest, ButtonControlsHideForPensWithoutThatButton) {
  struct Case {
    const char* name;
    uint32_t entries;
    uint16_t product;
    bool button1, button2;
  };
  for (const Case& c : {Case{"both buttons", 3, 7, true, true}, Case{"the list lacks button 2", 2, 7, true, false},
                        Case{"only the tip", 1, 7, false, false}, Case{"product 10", 3, 10, false, false}}) {
    SCOPED_TRACE(c.name);
    Open(c.entries, c.product);
    EXPECT_EQ(Shown(Item(IDC_PEN_BUTTON1)) != FALSE, c.button1);
    EXPECT_EQ(Shown(Item(IDC_PEN_BUTTON2)) != FALSE, c.button2);
    EXPECT_FALSE(Shown(Item(IDC_PEN_BUTTON2_DETAIL)));
    // TearDown is called by hand so the next case opens with no window or service left over.
    // SetStore(nullptr) drops the pointer to the link TearDown just destroyed.
    TearDown();
    page.SetStore(nullptr);
  }
}

TEST_F(PenPageTest, DraggingTheMiddleHandleSendsTheNewCurveThenSaves) {
  Open();
  const RECT before = HandleInArea(IDC_CURVE_MIDDLE);
  // Grabbing the centre of the middle handle makes HandleAt pick it. The first move goes 30 left
  // and 25 up. The second goes far past the left edge at the same height, so x is clamped while
  // the raised top is kept.
  const POINT grab = {(before.left + before.right) / 2, (before.top + before.bottom) / 2};
  Mouse(WM_LBUTTONDOWN, grab);
  Mouse(WM_MOUSEMOVE, {grab.x - 30, grab.y - 25});
  // Past the start handle: it stops at the start handle's right edge.
  Mouse(WM_MOUSEMOVE, {-40, grab.y - 25});
  Mouse(WM_LBUTTONUP, {-40, grab.y - 25});
  const pages::CurveHandles& handles = page.curveArea().handles();
  EXPECT_EQ(handles.middle.left, handles.start.right);
  EXPECT_LT(handles.middle.top, before.top);

  // Exactly two requests arrive, in this order. The first carries a PenInfoRecord with the curve
  // now shown, and the second names the device.
  ASSERT_EQ(Sent(2), (std::vector<uint16_t>{0x2003, 0x1100}));
  const auto pen = RecordOf<corvex::PenInfoRecord>(service->Requests()[0]);
  const pages::CurveValues shown = page.curveArea().values();
  EXPECT_EQ(pen.deviceHandle, kHandle);
  EXPECT_FLOAT_EQ(pen.pressureMiddleX, shown.x1);
  EXPECT_FLOAT_EQ(pen.pressureMiddleY, shown.y1);
  EXPECT_GT(pen.pressureMiddleY, 0.5f);
  // The start and end handles were not dragged, so they still send 0 and 1.
  EXPECT_FLOAT_EQ(pen.pressureLeft, 0.0f);
  EXPECT_FLOAT_EQ(pen.pressureRight, 1.0f);
  EXPECT_FLOAT_EQ(entry.pen.pressureMiddleY, pen.pressureMiddleY);  // the page's copy follows
  EXPECT_EQ(service->Requests()[1].Handle(), kHandle);
}

TEST_F(PenPageTest, AClickBesideTheHandlesSendsNothing) {
  Open();
  // (20, 20) lies away from every handle, so the press grabs nothing. The 200 ms pause gives a
  // stray request time to arrive before the check.
  Mouse(WM_LBUTTONDOWN, {20, 20});
  Mouse(WM_MOUSEMOVE, {40, 40});
  Mouse(WM_LBUTTONUP, {40, 40});
  Sleep(200);
  EXPECT_TRUE(service->Requests().empty());
}

TEST_F(PenPageTest, KeysStepTheChosenHandleAndSendTheCurveOnceWhenLetGo) {
  using Field = float corvex::PenInfoRecord::*;
  struct Case {
    const char* name;
    int spaces;    // Space chooses the next handle: the middle one, then the end, then the start
    UINT arrow;    // held for `steps` presses, then let go
    int steps;
    Field field;   // the value the arrow changes
    int direction;  // +1 up, -1 down, 0 nothing sent
  };
  const Case cases[] = {
      {"a held up arrow raises the middle", 0, VK_UP, 3, &corvex::PenInfoRecord::pressureMiddleY, +1},
      {"a held right arrow moves the middle right", 0, VK_RIGHT, 2, &corvex::PenInfoRecord::pressureMiddleX, +1},
      {"Space chooses the end, left brings it in", 1, VK_LEFT, 1, &corvex::PenInfoRecord::pressureRight, -1},
      {"Space twice chooses the start, right moves it in", 2, VK_RIGHT, 1, &corvex::PenInfoRecord::pressureLeft,
       +1},
      {"the end on the edge goes no further", 1, VK_RIGHT, 2, &corvex::PenInfoRecord::pressureRight, 0},
      {"the start does not leave the bottom", 2, VK_UP, 1, &corvex::PenInfoRecord::pressureLeft, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    const corvex::PenInfoRecord before = entry.pen;
    const pages::CurveHandles placed = page.curveArea().handles();
    for (int i = 0; i < c.spaces; ++i) Key(VK_SPACE);
    // Arrows are sent as key-downs only, like auto-repeat, so the handle moves on each press.
    // Nothing may go out until the single WM_KEYUP sent below.
    for (int i = 0; i < c.steps; ++i) Key(c.arrow, false);
    // Nothing goes out while the key is held.
    Sleep(100);
    EXPECT_TRUE(service->Requests().empty());
    SendMessageW(Item(IDC_CURVE_AREA), WM_KEYUP, c.arrow, 0xC0000001);

    // The chosen handle is read after the keys, so rectOf picks the handle the Space presses
    // selected.
    const pages::CurveHandle chosen = page.curveArea().chosen();
    const auto rectOf = [chosen](const pages::CurveHandles& h) {
      return chosen == pages::CurveHandle::kStart ? h.start : chosen == pages::CurveHandle::kEnd ? h.end : h.middle;
    };
    const RECT was = rectOf(placed);
    const RECT now = rectOf(page.curveArea().handles());
    // A zero direction marks a handle already at its limit: it must not move, and nothing may be
    // sent.
    if (c.direction == 0) {
      Sleep(200);
      EXPECT_TRUE(service->Requests().empty());
      EXPECT_TRUE(EqualRect(&was, &now));
    } else {
      // Each press a step of a twentieth of the area.
      RECT area = {};
      GetClientRect(Item(IDC_CURVE_AREA), &area);
      const bool vertical = c.arrow == VK_UP || c.arrow == VK_DOWN;
      // A step is a twentieth of the client size, at least 1 pixel. A 200-pixel-wide area, for
      // example, steps 10 pixels across.
      const LONG step = std::max<LONG>((vertical ? area.bottom : area.right) / 20, 1);
      // A rise is measured as the top decreasing, and left moves are negated, so every expected
      // distance is positive.
      EXPECT_EQ(vertical ? was.top - now.top : (now.left - was.left) * (c.arrow == VK_LEFT ? -1 : 1),
                step * c.steps);
      ASSERT_EQ(Sent(2), (std::vector<uint16_t>{0x2003, 0x1100}));
      Sleep(200);
      // The further 200 ms pause shows that the repeated key-downs did not each send a curve.
      EXPECT_EQ(service->Requests().size(), 2u) << "a held key sends once";
      const auto pen = RecordOf<corvex::PenInfoRecord>(service->Requests()[0]);
      EXPECT_EQ(pen.deviceHandle, kHandle);
      // Only the sign of the change is compared, since the size of a value's step depends on the
      // area's pixel size.
      EXPECT_EQ((pen.*c.field > before.*c.field) ? 1 : (pen.*c.field < before.*c.field) ? -1 : 0, c.direction);
      const pages::CurveValues shown = page.curveArea().values();
      EXPECT_FLOAT_EQ(pen.pressureLeft, shown.x0);
      EXPECT_FLOAT_EQ(pen.pressureMiddleX, shown.x1);
      EXPECT_FLOAT_EQ(pen.pressureMiddleY, shown.y1);
      EXPECT_FLOAT_EQ(pen.pressureRight, shown.x2);
      EXPECT_FLOAT_EQ(entry.pen.*c.field, pen.*c.field);  // the page's copy follows
    }
    TearDown();
    page.SetStore(nullptr);
  }
}

// Moving the focus while an arrow is held sends the steps taken so far at once. The late key-up
// then reaches the curve and must not send again.
TEST_F(PenPageTest, AnArrowHeldAsTheFocusLeavesSendsItsSteps) {
  Open();
  HWND area = Item(IDC_CURVE_AREA);
  SetFocus(area);
  ASSERT_EQ(GetFocus(), area);
  Key(VK_UP, false);
  Key(VK_UP, false);
  // The release will go to the window the focus went to.
  SetFocus(Item(IDC_PEN_DEFAULTS));
  ASSERT_EQ(Sent(2), (std::vector<uint16_t>{0x2003, 0x1100}));
  const auto pen = RecordOf<corvex::PenInfoRecord>(service->Requests()[0]);
  EXPECT_FLOAT_EQ(pen.pressureMiddleY, page.curveArea().values().y1);
  EXPECT_GT(pen.pressureMiddleY, 0.5f);
  // Its late release sends nothing more.
  SendMessageW(area, WM_KEYUP, VK_UP, 0xC0000001);
  Sleep(200);
  EXPECT_EQ(service->Requests().size(), 2u);
}

TEST_F(PenPageTest, TheCurveIsATabStopThatKeepsTheArrows) {
  Open();
  HWND area = Item(IDC_CURVE_AREA);
  EXPECT_NE(GetWindowLongW(area, GWL_STYLE) & WS_TABSTOP, 0);
  // DLGC_WANTARROWS makes dialog navigation leave the arrow keys to the curve. GetNextDlgTabItem
  // from the defaults button wraps round to it.
  EXPECT_NE(SendMessageW(area, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, 0);
  // Tab from the page's last control comes round to the curve first.
  EXPECT_EQ(GetNextDlgTabItem(page.hwnd(), Item(IDC_PEN_DEFAULTS), FALSE), area);
}

// Pixels of the curve as drawn in the focus colour, within `part` of it.
int FocusPixels(HWND area, const RECT& part) {
  // The curve is drawn into an off-screen buffer through WM_PRINTCLIENT, and the pixels whose low
  // 24 bits match the focus colour are counted. The result is -1 when the buffer cannot be made.
  RECT client = {};
  GetClientRect(area, &client);
  fw::WindowDC screen(nullptr);
  fw::BackBuffer buffer(screen.dc(), client.right, client.bottom);
  if (!buffer.ok()) return -1;
  SendMessageW(area, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(buffer.dc()), PRF_CLIENT);
  const COLORREF ring = ctl::field::kFocusBorder;
  // A COLORREF keeps red in its low byte, so the colour is rebuilt as 0xRRGGBB, the order in which
  // the buffer's pixels are compared.
  const uint32_t wanted = (GetRValue(ring) << 16) | (GetGValue(ring) << 8) | GetBValue(ring);
  int count = 0;
  // The loops clip part to the client area, so an inflated rectangle past the edges counts only
  // real pixels. Rows are read as client.right pixels wide.
  for (LONG y = std::max<LONG>(part.top, 0); y < std::min(part.bottom, client.bottom); ++y) {
    for (LONG x = std::max<LONG>(part.left, 0); x < std::min(part.right, client.right); ++x) {
      count += (buffer.pixels()[y * client.right + x] & 0xFFFFFF) == wanted;
    }
  }
  return count;
}

TEST_F(PenPageTest, TheFocusedCurveShowsItsRingAndTheHandleTheArrowsMove) {
  Open();
  HWND area = Item(IDC_CURVE_AREA);
  RECT whole = {};
  GetClientRect(area, &whole);
  // Each rectangle is grown 3 pixels on every side, so a frame drawn just outside a handle is
  // counted.
  const auto around = [](RECT r) {
    InflateRect(&r, 3, 3);
    return r;
  };
  const pages::CurveHandles& handles = page.curveArea().handles();
  const int unfocused = FocusPixels(area, whole);
  const int endUnfocused = FocusPixels(area, around(handles.end));
  ASSERT_GE(unfocused, 0);
  SetFocus(area);
  ASSERT_EQ(GetFocus(), area);
  // The keyboard in use (Wine keeps no hidden cues to test the mouse's case).
  SendMessageW(area, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  // The ring must add more than the perimeter's length, 2 x (width + height), on top of the
  // unfocused count.
  EXPECT_GT(FocusPixels(area, whole), unfocused + 2 * (whole.right + whole.bottom)) << "no ring around the curve";
  // The chosen handle is framed: the middle one, then the end after Space.
  EXPECT_GT(FocusPixels(area, around(handles.middle)), 20);
  Key(VK_SPACE);
  EXPECT_GT(FocusPixels(area, around(handles.end)), endUnfocused + 20) << "the end handle is not framed";
  SetFocus(nullptr);
  // Once the focus leaves, the count must return exactly to the baseline.
  EXPECT_EQ(FocusPixels(area, whole), unfocused) << "the ring stays after the focus left";
}

TEST_F(PenPageTest, RestoreDefaultsPutsCurveAndButtonsBack) {
  Open();
  entry.pen.pressureMiddleY = 0.9f;
  entry.pen.pressureRight = 0.6f;
  // The entry is edited directly, and SetDevice reads it again, so the page shows the changed
  // curve and button 1's keystroke before defaults are restored.
  ASSERT_EQ(pages::WritePenButton(entry.profiles[0].list(doc::ListKind::kPenButtons), 1, 7, L"Ctrl+Z"), pages::PenButtonWrite::kStored);
  page.SetDevice(&entry);
  EXPECT_TRUE(Shown(Item(IDC_PEN_BUTTON1_DETAIL)));
  // Stored as text, "Ctrl+Z" is six keys typed one after another.
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON1_DETAIL)), L"C t r l + Z");

  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_PEN_DEFAULTS, BN_CLICKED),
               reinterpret_cast<LPARAM>(Item(IDC_PEN_DEFAULTS)));
  // Three requests arrive. The second is a DefaultListRequest for profile 0 with entry index -1,
  // unlike the single-button default below, which names its entry.
  ASSERT_EQ(Sent(3), (std::vector<uint16_t>{0x200E, 0x2012, 0x1100}));
  const auto request = RecordOf<corvex::DefaultListRequest>(service->Requests()[1]);
  EXPECT_EQ(request.deviceHandle, kHandle);
  EXPECT_EQ(request.profileIndex, 0);
  EXPECT_EQ(request.entryIndex, -1);
  // The page's own copy of the curve is reset too, and the end handle returns to the right edge.
  EXPECT_FLOAT_EQ(entry.pen.pressureMiddleY, 0.5f);
  EXPECT_FLOAT_EQ(entry.pen.pressureRight, 1.0f);
  RECT area = {};
  GetClientRect(Item(IDC_CURVE_AREA), &area);
  EXPECT_EQ(page.curveArea().handles().end.right, area.right);
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON1)), L"Right click");
  EXPECT_FALSE(Shown(Item(IDC_PEN_BUTTON1_DETAIL)));
}

TEST_F(PenPageTest, AButtonsChoiceIsStoredInItsEntryAndSent) {
  struct Case {
    const char* name;
    UINT command;
    std::optional<std::wstring> answer;  // what the keystroke or program dialog gives
    bool sent;
    int32_t function;  // stored in button 2's entry when sent
    const wchar_t* shown;
    const wchar_t* detail;  // null: hidden
  };
  const Case cases[] = {
      {"a plain function", 32783, std::nullopt, true, 5, L"Forward button", nullptr},
      {"a keystroke, shown as people write it", 32786, L"{CTRL}{SHIFT}s", true, 7, L"Keystroke...",
       L"Ctrl+Shift+S"},
      {"a program", 32807, L"C:\\Tools\\paint.exe", true, 40, L"Run program...", L"C:\\Tools\\paint.exe"},
      {"a cancelled keystroke", 32786, std::nullopt, false, 0, L"Middle click", nullptr},
      {"a keystroke too long for its field", 32786, std::wstring(corvex::kKeyStrokeUnits, L'k'), false, 0,
       L"Middle click", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    // Starting from "-" makes the later check fail if the dialog was never opened.
    std::wstring asked = L"-";
    // The same lambda answers both dialogs. It records the text the dialog was opened with and
    // returns the case's answer, where nullopt stands for Cancel.
    auto answer = [&](HWND, const std::wstring& current) {
      asked = current;
      return c.answer;
    };
    page.askKeystroke = answer;
    page.askProgram = answer;
    page.OnMenuChoice(IDC_PEN_BUTTON2, c.command);
    if (c.sent) {
      ASSERT_EQ(Sent(2), (std::vector<uint16_t>{0x2009, 0x1100}));
      const fake::Request set = service->Requests()[0];
      const std::optional<pages::PenButtonShown> stored = pages::ReadPenButton(SentList(set), 2);
      // On failure, the message shows the body's size and the count its record header claims.
      ASSERT_TRUE(stored) << set.body.size() << " bytes, count " << RecordOf<corvex::AssignmentListRecord>(set).count;
      EXPECT_EQ(stored->function, c.function);
      EXPECT_EQ(RecordOf<corvex::AssignmentListRecord>(set).deviceHandle, kHandle);
      // Button 1 travels unchanged.
      EXPECT_EQ(pages::ReadPenButton(SentList(set), 1)->function, 2);
    } else {
      Sleep(200);
      EXPECT_TRUE(service->Requests().empty());
    }
    // Only these two commands open a dialog, so only they have a starting text to check.
    if (c.command == 32786 || c.command == 32807) {
      EXPECT_EQ(asked, L"");  // the dialog starts from the stored text
    }
    // A cancelled or refused choice leaves button 2's label at its earlier "Middle click".
    EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON2)), c.shown);
    EXPECT_EQ(Shown(Item(IDC_PEN_BUTTON2_DETAIL)) != FALSE, c.detail != nullptr);
    if (c.detail != nullptr) {
      EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON2_DETAIL)), c.detail);
    }
    TearDown();
    // The hooks capture this case's locals by reference, so they are cleared before those locals
    // go out of scope.
    page.askKeystroke = nullptr;
    page.askProgram = nullptr;
  }
}

TEST_F(PenPageTest, TheDefaultChoiceAsksTheServiceForThatButtonAlone) {
  Open();
  page.OnMenuChoice(IDC_PEN_BUTTON1, 32799);
  // The default command asks for button 1's entry alone, with entry index 1, and the label returns
  // to "Right click".
  ASSERT_EQ(Sent(2), (std::vector<uint16_t>{0x2012, 0x1100}));
  const auto request = RecordOf<corvex::DefaultListRequest>(service->Requests()[0]);
  EXPECT_EQ(request.entryIndex, 1);
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON1)), L"Right click");
}

}  // namespace
