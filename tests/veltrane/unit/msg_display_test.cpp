// The on-screen display's reading of WM_COPYDATA and its one-second period,
// where the strip goes, and the fine-mode frame's placement.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings_app/overlays/fine_mode_dialog.h"
#include "settings_app/overlays/msg_display.h"
#include "settings_app/framework/image.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/unit/fake_clock.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

std::vector<uint8_t> Bytes(const std::wstring& units) {
  std::vector<uint8_t> bytes(units.size() * 2);
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

TEST(DisplayText, ReadsHalfTheByteCountUpToTheFirstZero) {
  struct Case {
    const char* name;
    std::wstring data;  // the units sent, terminator included when there is one
    size_t bytes;       // cbData
    const wchar_t* text;  // null: dropped
  };
  const Case cases[] = {
      {"a mode's key as the service sends it", std::wstring(L"penmode", 8), 16, L"penmode"},
      {"cbData counts bytes, not characters", std::wstring(L"zoom\0garbage", 12), 10, L"zoom"},
      {"stops at the first terminator", std::wstring(L"wheel\0zoom", 11), 22, L"wheel"},
      {"no terminator: cut at cbData / 2", std::wstring(L"brushzoomXYZ", 12), 18, L"brushzoom"},
      {"odd byte count", std::wstring(L"zoom", 5), 9, nullptr},
      {"no data", std::wstring(), 0, nullptr},
      {"an empty text", std::wstring(L"\0", 1), 2, nullptr},
      {"a free text of a dial mode", std::wstring(L"Rotate canvas", 14), 28, L"Rotate canvas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent through a buffer exactly cbData long, so a read past it would be
    // a read past the data.
    std::vector<uint8_t> bytes = Bytes(c.data);
    bytes.resize(c.bytes);
    const std::optional<std::wstring> text = tools::ReadDisplayText(bytes.empty() ? nullptr : bytes.data(), c.bytes);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value());
    } else {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, c.text);
    }
  }
}

TEST(DisplayText, ReadsUnalignedData) {
  std::vector<uint8_t> bytes(1 + 10);
  const std::wstring zoom(L"zoom", 5);
  std::memcpy(bytes.data() + 1, zoom.data(), 10);
  EXPECT_EQ(tools::ReadDisplayText(bytes.data() + 1, 10).value_or(L"-"), L"zoom");
}

TEST(DisplayPeriod, ASecondTextWithinASecondStaysAFullSecond) {
  testclock::FakeClock clock;
  tools::DisplayPeriod period;
  period.Start(clock.TickCount());
  clock.Advance(600);
  // The second text restarts the second.
  period.Start(clock.TickCount());
  clock.Advance(400);
  // The first text's timer was already queued: it does not end the second.
  EXPECT_FALSE(period.Expire(clock.TickCount()));
  EXPECT_TRUE(period.shown());
  EXPECT_EQ(period.Remaining(clock.TickCount()), 600u);
  clock.Advance(599);
  EXPECT_FALSE(period.Expire(clock.TickCount()));
  clock.Advance(1);
  EXPECT_TRUE(period.Expire(clock.TickCount()));
  EXPECT_FALSE(period.shown());
  // Hidden once: a late tick changes nothing.
  clock.Advance(500);
  EXPECT_FALSE(period.Expire(clock.TickCount()));
  EXPECT_EQ(period.Remaining(clock.TickCount()), 0u);
}

TEST(DisplayPeriod, HoldsAcrossTheTickCountsWrap) {
  testclock::FakeClock clock(0xFFFFFF00u);
  tools::DisplayPeriod period;
  period.Start(clock.TickCount());
  clock.Advance(999);  // past the wrap
  EXPECT_FALSE(period.Expire(clock.TickCount()));
  clock.Advance(1);
  EXPECT_TRUE(period.Expire(clock.TickCount()));
}

TEST(DisplayStrip, GoesAlongTheBottomOfTheMonitorUnderThePointer) {
  const std::vector<RECT> monitors = {{0, 0, 1440, 900}, {1440, 0, 2720, 1024}, {-1280, 0, 0, 1024}};
  struct Case {
    POINT pointer;
    bool placed;
    RECT strip;
  };
  const Case cases[] = {
      {{700, 450}, true, {0, 860, 1440, 900}},
      {{2000, 10}, true, {1440, 984, 2720, 1024}},
      {{-5, 1000}, true, {-1280, 984, 0, 1024}},
      {{1439, 899}, true, {0, 860, 1440, 900}},
      {{1000, 950}, false, {}},  // below the primary, beside nothing
  };
  for (const Case& c : cases) {
    const std::optional<RECT> strip = tools::StripPlace(monitors, c.pointer);
    ASSERT_EQ(strip.has_value(), c.placed) << c.pointer.x << "," << c.pointer.y;
    if (!c.placed) continue;
    EXPECT_TRUE(EqualRect(&*strip, &c.strip)) << c.pointer.x << "," << c.pointer.y;
  }
}

TEST(DisplayStrip, ATextWiderThanTheStripStartsAtItsLeftEdge) {
  struct Case {
    float textWidth;
    float x;
    float width;
  };
  for (const Case& c : {Case{200, 620, 200}, Case{1440, 0, 1440}, Case{3000, 0, 1440}}) {
    const Gdiplus::RectF place = tools::TextPlace(Gdiplus::SizeF(c.textWidth, 30), 1440, 40);
    EXPECT_FLOAT_EQ(place.X, c.x) << c.textWidth;
    EXPECT_FLOAT_EQ(place.Width, c.width) << c.textWidth;
    EXPECT_FLOAT_EQ(place.Y, 5);
  }
}

TEST(FineModePlacement, TheHoleIsPlacedInTheFramesClientArea) {
  struct Case {
    const char* name;
    corvex::PipeRect frame, hole;
    bool placed;
    RECT expectedHole;
  };
  const Case cases[] = {
      {"hole inside the primary", {0, 0, 1440, 900}, {520, 300, 920, 600}, true, {520, 300, 920, 600}},
      {"frame on a monitor to the right", {1440, 0, 2720, 1024}, {1600, 100, 2000, 400}, true,
       {160, 100, 560, 400}},
      {"hole over the frame's edge is cut", {0, 0, 1440, 900}, {1300, 800, 1700, 1100}, true,
       {1300, 800, 1440, 900}},
      {"hole outside the frame", {0, 0, 1440, 900}, {1500, 0, 1600, 100}, false, {}},
      {"empty frame", {0, 0, 0, 0}, {10, 10, 20, 20}, false, {}},
      {"empty hole", {0, 0, 1440, 900}, {10, 10, 10, 20}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<tools::FineModePlace> place = tools::FineModePlacement({c.frame, c.hole}, app::MonitorTables{});
    ASSERT_EQ(place.has_value(), c.placed);
    if (!c.placed) continue;
    const RECT frame = {c.frame.left, c.frame.top, c.frame.right, c.frame.bottom};
    EXPECT_TRUE(EqualRect(&place->frame, &frame));
    EXPECT_TRUE(EqualRect(&place->hole, &c.expectedHole))
        << place->hole.left << "," << place->hole.top << "," << place->hole.right << "," << place->hole.bottom;
  }
}

// Mixed scale factors: the service names the monitor by its physical
// rectangle and places the hole in logical pixels, which are what this
// window's coordinates are. On a monitor at 1.5 left of the primary, the
// frame covers that monitor's logical rectangle and the hole lies where
// the service placed it.
TEST(FineModePlacement, OnAScaledMonitorTheFrameAndItsHoleAreBothLogical) {
  app::MonitorTables desk;
  desk.count = 2;
  desk.physical[0].rect = {-2880, 0, 1920, 1620};
  desk.logical[0].rect = {-1920, 0, 1920, 1080};
  desk.physical[1].rect = desk.logical[1].rect = {0, 0, 1920, 1080};
  desk.physical[2].rect = {-2880, 0, 0, 1620};
  desk.logical[2].rect = {-1920, 0, 0, 1080};
  const std::optional<tools::FineModePlace> place =
      tools::FineModePlacement({{-2880, 0, 0, 1620}, {-1000, 300, -787, 440}}, desk);
  ASSERT_TRUE(place);
  const RECT frame = {-1920, 0, 0, 1080};
  EXPECT_TRUE(EqualRect(&place->frame, &frame))
      << place->frame.left << "," << place->frame.top << "," << place->frame.right << "," << place->frame.bottom;
  const RECT hole = {920, 300, 1133, 440};
  EXPECT_TRUE(EqualRect(&place->hole, &hole))
      << place->hole.left << "," << place->hole.top << "," << place->hole.right << "," << place->hole.bottom;
}

}  // namespace

namespace {

// The strip as the settings window sets it up, fed WM_COPYDATA as the
// service sends it.
TEST(MsgDisplayWindow, ShowsAWellFormedTextAndDropsTheRest) {
  vtest::EnglishTexts english;
  fw::GdiplusSession gdiplus;
  tools::CMsgDisplay display;
  ASSERT_TRUE(display.Create());
  display.SetFont(L"No Such Font Family", 25.0f);
  EXPECT_NE(display.fontFamily(), L"No Such Font Family");
  EXPECT_FALSE(display.fontFamily().empty()) << "no family to draw with";
  display.Hide();
  HWND window = FindWindowW(tools::kMsgDisplayClass, nullptr);
  ASSERT_EQ(window, display.hwnd());
  const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE),
            WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE);

  auto send = [&](const void* data, DWORD bytes) {
    COPYDATASTRUCT copy = {0, bytes, const_cast<void*>(data)};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  };
  const wchar_t odd[] = L"zoom";
  EXPECT_EQ(send(odd, 9), FALSE);
  EXPECT_FALSE(display.shown());
  EXPECT_FALSE(IsWindowVisible(window));

  // A key of the "MENU" section is shown translated; a free text as it came.
  const wchar_t eraser[] = L"erasemode";
  EXPECT_EQ(send(eraser, sizeof eraser), TRUE);
  EXPECT_TRUE(display.shown());
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(display.text(), L"Eraser");
  const wchar_t free[] = L"Rotate canvas";
  send(free, sizeof free);
  EXPECT_EQ(display.text(), L"Rotate canvas");
  EXPECT_NE(GetForegroundWindow(), window);
}

// The columns of a painted strip that hold anything, first and last; -1, -1
// for none.
std::pair<int, int> PaintedColumns(Gdiplus::Bitmap& canvas) {
  int first = -1, last = -1;
  for (UINT x = 0; x < canvas.GetWidth(); ++x) {
    for (UINT y = 0; y < canvas.GetHeight(); ++y) {
      Gdiplus::Color colour;
      canvas.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &colour);
      if (colour.GetA() == 0) continue;
      if (first < 0) first = static_cast<int>(x);
      last = static_cast<int>(x);
      break;
    }
  }
  return {first, last};
}

// A text wider than the strip is drawn from its start at the strip's left
// edge, as far as it fits; one that fits is centred.
TEST(MsgDisplayWindow, ATextWiderThanTheStripIsDrawnFromItsStart) {
  vtest::EnglishTexts english;
  fw::GdiplusSession gdiplus;
  tools::CMsgDisplay display;
  ASSERT_TRUE(display.Create());
  display.SetFont(L"No Such Font Family", 30.0f);
  constexpr int kWidth = 600, kHeight = 40;
  struct Case {
    const char* what;
    std::wstring text;
    int firstBelow, firstAbove;  // where the first painted column lies
  };
  const Case cases[] = {
      // An X, then enough blanks to run far past the strip, then an X: only
      // the first X can show, at the left.
      {"wider", L"X" + std::wstring(300, L' ') + L"X", -1, 20},
      {"fits", L"X", kWidth / 2 - 40, kWidth / 2 + 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    display.ShowText(c.text);
    Gdiplus::Bitmap canvas(kWidth, kHeight, PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(&canvas);
    graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
    display.Paint(graphics, kWidth, kHeight);
    const auto [first, last] = PaintedColumns(canvas);
    EXPECT_GT(first, c.firstBelow);
    EXPECT_LT(first, c.firstAbove);
    EXPECT_LT(last, first + 60) << "more than the first X";
  }
  display.Hide();
}

}  // namespace

namespace {

// Pumps this thread's messages until condition holds or timeoutMs pass.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  return true;
}

TEST(FineModeFrame, LetsClicksThroughAndGoesWithTheServicesWindow) {
  tools::CFineModeDialog frame;
  ASSERT_TRUE(frame.Create());
  EXPECT_FALSE(frame.shown());
  const LONG_PTR ex = GetWindowLongPtrW(frame.hwnd(), GWL_EXSTYLE);
  EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOPMOST),
            WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
  EXPECT_EQ(SendMessageW(frame.hwnd(), WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);

  HWND service = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  const std::optional<tools::FineModePlace> place =
      tools::FineModePlacement({{100, 50, 900, 650}, {300, 250, 500, 400}}, app::MonitorTables{});
  ASSERT_TRUE(place);
  frame.ShowAt(*place, service);
  EXPECT_TRUE(frame.shown());
  RECT covered = {};
  GetWindowRect(frame.hwnd(), &covered);
  const RECT expected = {100, 50, 900, 650};
  EXPECT_TRUE(EqualRect(&covered, &expected));
  RECT hole = {};
  GetWindowRect(GetDlgItem(frame.hwnd(), IDC_FINE_HOLE), &hole);
  const RECT expectedHole = {300, 250, 500, 400};
  EXPECT_TRUE(EqualRect(&hole, &expectedHole));
  EXPECT_NE(GetForegroundWindow(), frame.hwnd());
  // Escape and Enter do not close it.
  SendMessageW(frame.hwnd(), WM_COMMAND, IDCANCEL, 0);
  SendMessageW(frame.hwnd(), WM_COMMAND, IDOK, 0);
  ASSERT_NE(frame.hwnd(), nullptr);
  EXPECT_TRUE(frame.shown());

  // While the service's window stands, the frame stays.
  EXPECT_FALSE(PumpUntil([&] { return !frame.shown(); }, 600));
  DestroyWindow(service);
  EXPECT_TRUE(PumpUntil([&] { return !frame.shown(); }, 3000));
}

}  // namespace
