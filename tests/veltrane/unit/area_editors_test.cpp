// The screen-area and work-area editors and the capture window on their
// real templates, against a pipe server of our own; and the mapping page
// running them modally as the user would (driven from a timer inside the
// modal loop): OK sends, Cancel and the tablet's removal send nothing.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings_app/display/display_system.h"
#include "settings_app/link/device_entry.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/map/area_editors.h"
#include "settings_app/pages/map/map_page.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

constexpr uint64_t kHandle = 0x51;

class Host {
 public:
  Host() : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  ~Host() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

class NoDisplays final : public display::IDisplaySystem {
 public:
  void Enumerate(app::MonitorTables&) override {}
  bool IsClone() override { return false; }
  LONG Rotate(const wchar_t*, int) override { return DISP_CHANGE_BADMODE; }
};

std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltraneEditorTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

// A desk with the primary at 0,0 (1920 x 1080) and one left of it.
app::MonitorTables Desk() {
  app::MonitorTables t;
  t.count = 2;
  t.physical[0].rect = t.logical[0].rect = {-1280, 0, 1920, 1080};
  t.physical[1].rect = t.logical[1].rect = {0, 0, 1920, 1080};
  t.physical[2].rect = t.logical[2].rect = {-1280, 0, 0, 1024};
  for (int i : {1, 2}) {
    t.physical[i].monitorId = t.logical[i].monitorId = 100u + i;
    wcscpy(t.physical[i].deviceName, (L"\\\\.\\DISPLAY" + std::to_wstring(i)).c_str());
  }
  return t;
}

struct Edges {
  LONG left, top, right, bottom;
  bool operator==(const Edges& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
Edges EdgesOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
std::ostream& operator<<(std::ostream& out, const Edges& e) {
  return out << "(" << e.left << ", " << e.top << ", " << e.right << ", " << e.bottom << ")";
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring name = UniquePipe();
    service = std::make_unique<fake::FakeService>(name, false);
    fake::Tablet tablet;
    tablet.handle = kHandle;
    service->AddTablet(tablet);
    svclink::LinkOptions options;
    options.pipeName = name;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link = std::make_unique<svclink::CServiceLink>(options);
    entry.deviceHandle = kHandle;
    link->LoadDevice(entry);
    ASSERT_EQ(entry.caps.maxY, 20000u);
    service->ClearRequests();
  }
  void TearDown() override {
    link.reset();
    service.reset();
  }

  size_t Count(uint16_t command, size_t atLeast = 0) {
    for (int i = 0; i < 100 && service->Count(command) < atLeast; ++i) Sleep(10);
    return service->Count(command);
  }
  static void Type(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }
  static std::wstring Field(HWND dialog, int id) {
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
  }
  static void Press(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }

  vtest::EnglishTexts english;
  Host host;
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<svclink::CServiceLink> link;
  DeviceEntry entry;
};

TEST_F(EditorTest, TheWorkAreaFieldsAreHeldToTheTabletAndOkRefusesAnEmptyArea) {
  mapping::CWorkAreaSettingDlg editor;
  editor.Prepare(entry, link.get());
  ASSERT_TRUE(editor.Create(host.get()));
  HWND dialog = editor.hwnd();
  EXPECT_EQ(Field(dialog, IDC_WORK_RIGHT), L"32767");
  EXPECT_EQ(Field(dialog, IDC_WORK_BOTTOM), L"20000");

  Type(dialog, IDC_WORK_BOTTOM, L"-20");
  EXPECT_EQ(Field(dialog, IDC_WORK_BOTTOM), L"20000");  // a negative bottom is above the maximum
  Type(dialog, IDC_WORK_RIGHT, L"16000");
  Type(dialog, IDC_WORK_LEFT, L"-5");
  EXPECT_EQ(Field(dialog, IDC_WORK_LEFT), L"0");
  Type(dialog, IDC_WORK_TOP, L"5000");
  EXPECT_EQ(editor.area().right, 16000);
  EXPECT_EQ(editor.area().top, 5000);
  // The rectangle shows the left half, lower three quarters of the frame.
  RECT frame{};
  GetWindowRect(GetDlgItem(dialog, IDC_WORK_FRAME), &frame);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&frame), 2);
  const RECT tracker = editor.trackerRect();
  EXPECT_EQ(tracker.left, frame.left);
  EXPECT_NEAR(tracker.right - frame.left, (frame.right - frame.left) * 16000.0 / 32767, 1.0);
  EXPECT_NEAR(tracker.top - frame.top, (frame.bottom - frame.top) / 4.0, 1.0);

  // Left beyond right: OK keeps the dialog open and says why.
  Type(dialog, IDC_WORK_LEFT, L"17000");
  Press(dialog, IDC_WORK_OK);
  ASSERT_TRUE(IsWindow(dialog));
  EXPECT_EQ(editor.info(), L"The area needs a width and a height.");
  Type(dialog, IDC_WORK_LEFT, L"1000");
  Press(dialog, IDC_WORK_OK);
  EXPECT_FALSE(IsWindow(dialog));
  corvex::WorkModeRecord mode = entry.workMode;
  editor.Store(mode);
  EXPECT_EQ(mode.workAreaLeft, 1000);
  EXPECT_EQ(mode.workAreaTop, 5000);
  EXPECT_EQ(mode.workAreaRight, 16000);
  EXPECT_EQ(mode.workAreaBottom, 20000);
}

TEST_F(EditorTest, DraggingTheRectangleOffTheFrameKeepsItInside) {
  mapping::CWorkAreaSettingDlg editor;
  entry.workMode.workAreaRight = 16383;
  entry.workMode.workAreaBottom = 10000;
  editor.Prepare(entry, link.get());
  ASSERT_TRUE(editor.Create(host.get()));
  HWND dialog = editor.hwnd();
  const RECT before = editor.trackerRect();
  const POINT inside{(before.left + before.right) / 2, (before.top + before.bottom) / 2};
  SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  SendMessageW(dialog, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inside.x + 2000, inside.y));
  SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(inside.x + 2000, inside.y));
  RECT frame{};
  GetWindowRect(GetDlgItem(dialog, IDC_WORK_FRAME), &frame);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&frame), 2);
  const RECT after = editor.trackerRect();
  EXPECT_EQ(after.right, frame.right);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.top, before.top);
  // The fields say what the rectangle now stands for: the right half.
  EXPECT_EQ(editor.area().right, std::stol(Field(dialog, IDC_WORK_RIGHT)));
  EXPECT_NEAR(editor.area().right, 32767, 32767 / 100);
  EXPECT_NEAR(editor.area().left, 16383, 32767 / 50);
  Press(dialog, IDC_WORK_CANCEL);
  EXPECT_FALSE(IsWindow(dialog));
}

// A press on the rectangle and a release where it was pressed: the
// preview's pixels are coarser than the area's, yet the area stays to the
// unit in both editors; a move keeps its size and the other axis.
TEST_F(EditorTest, APressOnTheRectangleWithoutAMoveLeavesTheArea) {
  const auto press = [](HWND dialog, const RECT& tracker, int dx, int dy) {
    const POINT at{(tracker.left + tracker.right) / 2, (tracker.top + tracker.bottom) / 2};
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessageW(dialog, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + dx, at.y + dy));
    SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(at.x + dx, at.y + dy));
  };
  struct Case {
    RECT area;
    bool room;  // room to move three pixels left and up
  };
  const Case works[] = {{{1234, 567, 30001, 19999}, true}, {{0, 0, 32767, 20000}, false},
                        {{5000, 3001, 9003, 7004}, true}};
  for (const Case& c : works) {
    SCOPED_TRACE(testing::Message() << "work " << c.area.left << "," << c.area.top);
    entry.workMode.workAreaLeft = c.area.left;
    entry.workMode.workAreaTop = c.area.top;
    entry.workMode.workAreaRight = c.area.right;
    entry.workMode.workAreaBottom = c.area.bottom;
    mapping::CWorkAreaSettingDlg editor;
    editor.Prepare(entry, link.get());
    ASSERT_TRUE(editor.Create(host.get()));
    press(editor.hwnd(), editor.trackerRect(), 0, 0);
    EXPECT_EQ(EdgesOf(editor.area()), EdgesOf(c.area));
    EXPECT_EQ(Field(editor.hwnd(), IDC_WORK_LEFT), std::to_wstring(c.area.left));
    if (c.room) {
      press(editor.hwnd(), editor.trackerRect(), -3, 0);
      const RECT moved = editor.area();
      EXPECT_LT(moved.left, c.area.left);
      EXPECT_EQ(moved.right - moved.left, c.area.right - c.area.left);
      EXPECT_EQ(moved.top, c.area.top);
      EXPECT_EQ(moved.bottom, c.area.bottom);
    }
    Press(editor.hwnd(), IDC_WORK_CANCEL);
  }
  const app::MonitorTables tables = Desk();
  const Case screens[] = {{{0, 0, 1920, 1080}, false}, {{-1280, 0, 0, 1024}, false},
                          {{0, 100, 1920, 612}, true}, {{17, 133, 1901, 1075}, true}};
  for (const Case& c : screens) {
    SCOPED_TRACE(testing::Message() << "screen " << c.area.left << "," << c.area.top);
    entry.screenMap.screenMapLeft = c.area.left;
    entry.screenMap.screenMapTop = c.area.top;
    entry.screenMap.screenMapRight = c.area.right;
    entry.screenMap.screenMapBottom = c.area.bottom;
    mapping::CScreenSettingDlg editor;
    editor.Prepare(entry.screenMap, tables);
    ASSERT_TRUE(editor.Create(host.get()));
    press(editor.hwnd(), editor.trackerRect(), 0, 0);
    EXPECT_EQ(EdgesOf(editor.area()), EdgesOf(c.area));
    if (c.room) {
      press(editor.hwnd(), editor.trackerRect(), 0, -3);
      const RECT moved = editor.area();
      EXPECT_LT(moved.top, c.area.top);
      EXPECT_EQ(moved.bottom - moved.top, c.area.bottom - c.area.top);
      EXPECT_EQ(moved.left, c.area.left);
      EXPECT_EQ(moved.right, c.area.right);
    }
    Press(editor.hwnd(), IDC_SCREEN_CANCEL);
  }
}

TEST_F(EditorTest, TwoPenTapsSetTheWorkAreaAndEscapeEndsACapture) {
  mapping::CWorkAreaSettingDlg editor;
  editor.Prepare(entry, link.get());
  ASSERT_TRUE(editor.Create(host.get()));
  HWND dialog = editor.hwnd();
  editor.OnPenTap();  // before the button: nothing
  EXPECT_EQ(editor.info(), L"");

  Press(dialog, IDC_WORK_TAP);
  EXPECT_EQ(Count(0x2017, 1), 1u);
  EXPECT_EQ(editor.info(), L"Tap the upper left corner of the area.");
  editor.OnPenTap();
  EXPECT_EQ(editor.info(), L"Tap the lower right corner of the area.");
  EXPECT_EQ(service->Count(0x1017), 0u);
  editor.OnPenTap();
  EXPECT_EQ(service->Count(0x1017), 1u);
  EXPECT_EQ(editor.info(), L"");
  EXPECT_EQ(Field(dialog, IDC_WORK_LEFT), L"1000");
  EXPECT_EQ(Field(dialog, IDC_WORK_TOP), L"1500");
  EXPECT_EQ(Field(dialog, IDC_WORK_RIGHT), L"12000");
  EXPECT_EQ(Field(dialog, IDC_WORK_BOTTOM), L"9000");
  editor.OnPenTap();  // after the second tap: nothing more is read
  EXPECT_EQ(service->Count(0x1017), 1u);

  // Taps the wrong way round: the area stays, the line says why.
  fake::Tablet reversed;
  reversed.handle = kHandle;
  reversed.captured[0] = 9000;
  reversed.captured[2] = 100;
  service->ReplaceTablet(reversed);
  Press(dialog, IDC_WORK_TAP);
  editor.OnPenTap();
  editor.OnPenTap();
  EXPECT_EQ(editor.info(), L"The second tap must lie below and right of the first.");
  EXPECT_EQ(editor.area().left, 1000);

  // Escape during a capture ends it in the service and keeps the dialog.
  Press(dialog, IDC_WORK_TAP);
  EXPECT_TRUE(editor.capturing());
  const size_t reads = service->Count(0x1017);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_FALSE(editor.capturing());
  EXPECT_EQ(service->Count(0x1017), reads + 1);
  EXPECT_EQ(editor.info(), L"");
  // Cancel during a capture ends it as well, and closes.
  Press(dialog, IDC_WORK_TAP);
  Press(dialog, IDC_WORK_CANCEL);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(service->Count(0x1017), reads + 2);
}

TEST_F(EditorTest, TheScreenEditorKeepsDesktopCoordinatesOnEveryPath) {
  const app::MonitorTables tables = Desk();
  entry.screenMap.screenMapLeft = -1280;
  entry.screenMap.screenMapRight = 0;
  entry.screenMap.screenMapBottom = 1024;
  const corvex::ScreenMapRecord original = entry.screenMap;
  mapping::CScreenSettingDlg editor;
  editor.Prepare(entry.screenMap, tables);
  ASSERT_TRUE(editor.Create(host.get()));
  HWND dialog = editor.hwnd();
  // The fields show exactly what is stored, the left monitor's negative edge too.
  EXPECT_EQ(Field(dialog, IDC_SCREEN_LEFT), L"-1280");
  EXPECT_EQ(Field(dialog, IDC_SCREEN_RIGHT), L"0");
  // Opening the editor writes nothing into the live record.
  EXPECT_EQ(std::memcmp(&original, &entry.screenMap, sizeof original), 0);

  Type(dialog, IDC_SCREEN_RIGHT, L"5000");
  EXPECT_EQ(Field(dialog, IDC_SCREEN_RIGHT), L"1920");
  Type(dialog, IDC_SCREEN_LEFT, L"-3000");
  EXPECT_EQ(Field(dialog, IDC_SCREEN_LEFT), L"-1280");

  // A drag by nothing gives back the area it showed (origin included).
  RECT frame{};
  GetWindowRect(GetDlgItem(dialog, IDC_SCREEN_PREVIEW), &frame);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&frame), 2);
  Type(dialog, IDC_SCREEN_RIGHT, L"0");
  const RECT shown = editor.trackerRect();
  EXPECT_EQ(shown.left, frame.left);
  const POINT inside{(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2};
  SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(inside.x, inside.y));
  EXPECT_EQ(editor.area().left, -1280);
  EXPECT_NEAR(editor.area().right, 0, 3200 / (frame.right - frame.left) + 1);

  // The capture converts through the scale of its monitor.
  editor.TakeCapture({100, 100, 531, 431});
  EXPECT_EQ(Field(dialog, IDC_SCREEN_RIGHT), L"531");
  EXPECT_EQ(Field(dialog, IDC_SCREEN_BOTTOM), L"431");

  Press(dialog, IDC_SCREEN_OK);
  EXPECT_FALSE(IsWindow(dialog));
  corvex::ScreenMapRecord stored = original;
  editor.Store(stored);
  EXPECT_EQ(stored.screenId, 1u);
  EXPECT_EQ(stored.screenMapLeft, 100);
  EXPECT_EQ(stored.screenMapTop, 100);
  EXPECT_EQ(stored.screenMapRight, 531);
  EXPECT_EQ(stored.screenMapBottom, 431);
}

// A window of one colour over part of the screen, in front of everything.
class ColourPane {
 public:
  ColourPane(const RECT& r, COLORREF colour) : brush_(CreateSolidBrush(colour)) {
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hbrBackground = brush_;
    const std::wstring name = L"ColourPane" + std::to_wstring(colour);
    c.lpszClassName = name.c_str();
    RegisterClassW(&c);
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, name.c_str(), L"", WS_POPUP | WS_VISIBLE, r.left,
                              r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    UpdateWindow(window_);
  }
  ~ColourPane() {
    DestroyWindow(window_);
    DeleteObject(brush_);
  }

 private:
  HBRUSH brush_;
  HWND window_;
};

// Mixed scale factors: the preview is the physical desktop in small, each
// monitor copied from where the screen shows it (logical pixels) into where
// its physical pixels lie. A monitor at 1.5 right of an unscaled one: its
// lower part lies below the logical desktop, and copying the physical union
// straight from the screen showed nothing there.
TEST_F(EditorTest, ThePreviewPutsEachMonitorOfAScaledDeskWhereItsPhysicalPixelsLie) {
  app::MonitorTables tables;
  tables.count = 2;
  tables.logical[0].rect = {0, 0, 1920, 1080};
  tables.physical[0].rect = {0, 0, 2400, 1620};
  tables.logical[1].rect = tables.physical[1].rect = {0, 0, 960, 1080};
  tables.logical[2].rect = {960, 0, 1920, 1080};
  tables.physical[2].rect = {960, 0, 2400, 1620};
  ColourPane red({0, 0, 960, 1080}, RGB(255, 0, 0));
  ColourPane green({960, 0, 1920, 1080}, RGB(0, 255, 0));
  // Painted, and shown on the screen by the X server.
  for (int i = 0; i < 30; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }

  mapping::CScreenSettingDlg editor;
  editor.Prepare(entry.screenMap, tables);
  ASSERT_TRUE(editor.Create(host.get()));
  const SIZE size = editor.previewSize();
  ASSERT_GT(size.cx, 0);
  HDC memory = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(memory, editor.preview());
  // Well inside each monitor's part, away from the stretched edges.
  EXPECT_EQ(GetPixel(memory, size.cx * 2 / 10, size.cy * 3 / 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(memory, size.cx * 8 / 10, size.cy * 9 / 10), RGB(0, 255, 0))
      << "the scaled monitor's lower part";
  EXPECT_EQ(GetPixel(memory, size.cx * 8 / 10, size.cy * 2 / 10), RGB(0, 255, 0));
  SelectObject(memory, old);
  DeleteDC(memory);
  Press(editor.hwnd(), IDC_SCREEN_CANCEL);
}

// The capture window works in logical pixels, the record in physical ones:
// a capture is carried through the logical-to-physical map of its monitor,
// origin and size, wherever the monitor sits on the desk.
TEST_F(EditorTest, TheCaptureOnAScaledMonitorIsStoredInPhysicalPixels) {
  app::MonitorTables tables = Desk();
  // The primary at 150 %, and a third monitor right of it at 200 %.
  tables.count = 3;
  tables.logical[1].rect = {0, 0, 1280, 720};
  tables.logical[3].rect = {1280, 0, 2240, 540};
  tables.physical[3].rect = {1920, 0, 3840, 1080};
  tables.logical[0].rect = {-1280, 0, 2240, 1024};
  tables.physical[0].rect = {-1280, 0, 3840, 1080};
  struct Case {
    RECT area;      // the area before, which says the monitor
    RECT captured;  // what the capture window gives (logical)
    RECT stored;    // physical
  };
  const Case cases[] = {
      {{100, 100, 600, 400}, {100, 100, 500, 400}, {150, 150, 750, 600}},
      {{2000, 100, 3000, 900}, {1380, 100, 1780, 400}, {2120, 200, 2920, 800}},
      {{-1000, 10, -10, 500}, {-1000, 10, -100, 700}, {-1000, 10, -100, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.captured.left << "," << c.captured.top);
    entry.screenMap.screenMapLeft = c.area.left;
    entry.screenMap.screenMapTop = c.area.top;
    entry.screenMap.screenMapRight = c.area.right;
    entry.screenMap.screenMapBottom = c.area.bottom;
    mapping::CScreenSettingDlg editor;
    editor.Prepare(entry.screenMap, tables);
    ASSERT_TRUE(editor.Create(host.get()));
    editor.TakeCapture(c.captured);
    EXPECT_EQ(Field(editor.hwnd(), IDC_SCREEN_LEFT), std::to_wstring(c.stored.left));
    EXPECT_EQ(Field(editor.hwnd(), IDC_SCREEN_TOP), std::to_wstring(c.stored.top));
    EXPECT_EQ(Field(editor.hwnd(), IDC_SCREEN_RIGHT), std::to_wstring(c.stored.right));
    EXPECT_EQ(Field(editor.hwnd(), IDC_SCREEN_BOTTOM), std::to_wstring(c.stored.bottom));
    Press(editor.hwnd(), IDC_SCREEN_OK);
    corvex::ScreenMapRecord stored = entry.screenMap;
    editor.Store(stored);
    EXPECT_EQ(stored.screenMapLeft, c.stored.left);
    EXPECT_EQ(stored.screenMapTop, c.stored.top);
    EXPECT_EQ(stored.screenMapRight, c.stored.right);
    EXPECT_EQ(stored.screenMapBottom, c.stored.bottom);
  }
}

TEST_F(EditorTest, TheCaptureWindowClipsToItsMonitorAndLetsGoOnEveryWayOut) {
  RECT free{};
  GetClipCursor(&free);
  // Smaller than the screen, so that its clip differs from none.
  const RECT monitor{0, 0, GetSystemMetrics(SM_CXSCREEN) - 40, GetSystemMetrics(SM_CYSCREEN) - 50};
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    mapping::CScreenAreaCaptureDlg capture;
    capture.Prepare(monitor);
    ASSERT_TRUE(capture.Create(host.get()));
    HWND window = capture.hwnd();
    RECT clip{};
    GetClipCursor(&clip);
    // The whole monitor: the band can reach its last column and row.
    EXPECT_TRUE(EqualRect(&clip, &monitor));
    if (way == 0) {
      SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // Escape
    } else if (way == 1) {
      SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
      SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 300));  // not right of the first
      EXPECT_TRUE(IsWindow(window));
      SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(500, 400));
      // The band drawn, from the first click's pixel to the second's.
      const RECT captured = capture.captured();
      EXPECT_EQ(captured.left, 100);
      EXPECT_EQ(captured.top, 100);
      EXPECT_EQ(captured.right, 501);
      EXPECT_EQ(captured.bottom, 401);
    } else {
      DestroyWindow(window);  // closed from outside
    }
    EXPECT_FALSE(IsWindow(window));
    GetClipCursor(&clip);
    EXPECT_TRUE(EqualRect(&clip, &free)) << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom;
  }

  // Another window activated (Alt+Tab, a window of another program) lets
  // the cursor go; back on the capture window, it is held again.
  mapping::CScreenAreaCaptureDlg capture;
  capture.Prepare(monitor);
  ASSERT_TRUE(capture.Create(host.get()));
  HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  SetActiveWindow(capture.hwnd());
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&clip, &monitor));
  SetActiveWindow(other);
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&clip, &free)) << "held while another window is active: " << clip.left << "," << clip.top
                                       << "," << clip.right << "," << clip.bottom;
  SetActiveWindow(capture.hwnd());
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&clip, &monitor));
  DestroyWindow(capture.hwnd());
  DestroyWindow(other);
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&clip, &free));
}

// The page runs its editors modally; what the user does in them happens on
// a timer inside the modal loop.
std::function<void()> g_inModal;
void CALLBACK RunInModal(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_inModal) g_inModal();
}
HWND OpenDialogOf(DWORD thread) {
  struct Found {
    HWND window = nullptr;
  } found;
  EnumThreadWindows(
      thread,
      [](HWND w, LPARAM data) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(w, name, 16);
        if (std::wstring(name) == L"#32770" && IsWindowVisible(w) && GetDlgItem(w, IDC_WORK_OK) != nullptr) {
          reinterpret_cast<Found*>(data)->window = w;
          return FALSE;
        }
        if (std::wstring(name) == L"#32770" && IsWindowVisible(w) && GetDlgItem(w, IDC_SCREEN_OK) != nullptr) {
          reinterpret_cast<Found*>(data)->window = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

class PageEditorTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    tables = Desk();
    page.Connect(link.get(), &tables, &displays);
    ASSERT_TRUE(page.Create(host.get()));
    page.SetDevice(&entry);
    service->ClearRequests();
  }
  void TearDown() override {
    g_inModal = nullptr;
    if (page.hwnd() != nullptr) page.DestroyWindow();
    EditorTest::TearDown();
  }
  // Chooses command from the page's menu; `user` acts in the editor.
  void ChooseWithEditor(UINT command, std::function<void(HWND)> user) {
    g_inModal = [&] {
      HWND dialog = OpenDialogOf(GetCurrentThreadId());
      ASSERT_NE(dialog, nullptr);
      user(dialog);
    };
    SetTimer(nullptr, 0, 50, RunInModal);
    page.OnMenuChoice(command == mapping::kScreenPart ? IDC_SCREEN_MENU : IDC_WORK_AREA_MENU, command);
    g_inModal = nullptr;
  }

  app::MonitorTables tables;
  NoDisplays displays;
  pages::CMapSettingDlg page;
};

TEST_F(PageEditorTest, OkSendsTheEditedWorkAreaAndCancelNothing) {
  const corvex::WorkModeRecord before = entry.workMode;
  ChooseWithEditor(mapping::kWorkPart, [](HWND dialog) {
    Type(dialog, IDC_WORK_RIGHT, L"8000");
    Press(dialog, IDC_WORK_CANCEL);
  });
  Sleep(100);
  EXPECT_EQ(service->Count(0x2004), 0u);
  EXPECT_EQ(service->Count(0x1100), 0u);
  EXPECT_EQ(std::memcmp(&before, &entry.workMode, sizeof before), 0);

  ChooseWithEditor(mapping::kWorkPart, [](HWND dialog) {
    Type(dialog, IDC_WORK_RIGHT, L"8000");
    Press(dialog, IDC_WORK_OK);
  });
  EXPECT_EQ(Count(0x2004, 1), 1u);
  EXPECT_EQ(entry.workMode.workAreaRight, 8000);
  EXPECT_EQ(Count(0x1100, 1), 1u);
}

TEST_F(PageEditorTest, TheScreenEditorsCancelLeavesTheRecordAndOkStoresACustomPart) {
  entry.screenMap.screenId = 102;
  entry.screenMap.screenName[0] = L'\0';
  page.SetDevice(&entry);
  const corvex::ScreenMapRecord before = entry.screenMap;
  ChooseWithEditor(mapping::kScreenPart, [](HWND dialog) {
    Type(dialog, IDC_SCREEN_LEFT, L"-1000");
    Press(dialog, IDC_SCREEN_CANCEL);
  });
  Sleep(100);
  EXPECT_EQ(service->Count(0x2005), 0u);
  EXPECT_EQ(entry.screenMap.screenId, before.screenId);
  EXPECT_EQ(entry.screenMap.screenMapLeft, before.screenMapLeft);

  ChooseWithEditor(mapping::kScreenPart, [](HWND dialog) {
    Type(dialog, IDC_SCREEN_LEFT, L"-1000");
    Type(dialog, IDC_SCREEN_TOP, L"100");
    Type(dialog, IDC_SCREEN_RIGHT, L"500");
    Type(dialog, IDC_SCREEN_BOTTOM, L"900");
    Press(dialog, IDC_SCREEN_OK);
  });
  EXPECT_EQ(Count(0x2005, 1), 1u);
  EXPECT_EQ(entry.screenMap.screenId, 1u);
  EXPECT_EQ(entry.screenMap.screenMapLeft, -1000);
  EXPECT_EQ(entry.screenMap.screenMapRight, 500);
}

TEST_F(PageEditorTest, EventSevenOnlyReachesAnOpenCapturingEditorAndRemovalCancels) {
  page.OnCapturedPoint();  // no editor open
  Sleep(50);
  EXPECT_EQ(service->Count(0x1017), 0u);

  DWORD closing = 0;
  ChooseWithEditor(mapping::kWorkPart, [&](HWND dialog) {
    Press(dialog, IDC_WORK_TAP);
    page.OnCapturedPoint();
    Type(dialog, IDC_WORK_RIGHT, L"7000");
    // The tablet is unplugged while the capture waits for its second tap:
    // the service has dropped it and answers nothing about it any more.
    service->SetFault(0x1017, fake::Fault::Stall);
    const DWORD before = GetTickCount();
    page.CloseDialogsOf(kHandle);
    closing = GetTickCount() - before;
  });
  EXPECT_EQ(page.openEditor(), nullptr);
  EXPECT_EQ(Count(0x2017, 1), 1u);
  // The capture ended with its tablet: nothing asked, no wait for a reply.
  Sleep(100);
  EXPECT_EQ(service->Count(0x1017), 0u);
  EXPECT_LT(closing, 500u);
  EXPECT_EQ(link->lastStatus(), corvex::PipeStatus::kOk);
  EXPECT_EQ(service->Count(0x2004), 0u);
  EXPECT_NE(entry.workMode.workAreaRight, 7000);
  service->SetFault(0x1017, fake::Fault::None);
  // Removed while the screen editor's capture window is up: the capture
  // goes with its editor, and the cursor is free.
  RECT free{};
  GetClipCursor(&free);
  static HWND captureLeft;
  static RECT clipLeft;
  static std::function<void()> inCapture;
  captureLeft = nullptr;
  inCapture = [this] { page.CloseDialogsOf(kHandle); };
  // Runs only if the capture's loop is still running a moment later: it
  // notes the window and closes it, so a failure ends.
  const UINT_PTR rescue = SetTimer(nullptr, 0, 700, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND active = GetActiveWindow();
    if (active == nullptr || GetDlgItem(active, IDC_SCREEN_OK) != nullptr || !IsWindowVisible(active)) return;
    captureLeft = active;
    GetClipCursor(&clipLeft);
    SendMessageW(active, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  ChooseWithEditor(mapping::kScreenPart, [](HWND dialog) {
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      inCapture();
    });
    Press(dialog, IDC_SCREEN_DRAG);
  });
  KillTimer(nullptr, rescue);
  inCapture = nullptr;
  EXPECT_EQ(captureLeft, nullptr) << "the capture window stayed open";
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&clip, &free));
  EXPECT_EQ(page.openEditor(), nullptr);
  // Another tablet's removal leaves an open editor alone.
  ChooseWithEditor(mapping::kWorkPart, [this](HWND dialog) {
    page.CloseDialogsOf(kHandle + 1);
    EXPECT_NE(page.openEditor(), nullptr);
    Press(dialog, IDC_WORK_CANCEL);
  });
}

}  // namespace
