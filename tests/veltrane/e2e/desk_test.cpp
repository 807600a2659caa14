// The real service on a desk of three real monitors, one of them left of the
// primary: run these inside `DOSKARY_DESK=three tools/with-wine-session`
// (on a desk of one monitor they are skipped and say so).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/veltrane/e2e/desk.h"

namespace {

using e2e::TraceLine;

constexpr char kSketch[] = "PX_3A17_0001";  // the Sketch S: 15200 x 9500
constexpr int kSketchMaxX = 15200;
constexpr int kSketchMaxY = 9500;

class DeskServiceTest : public e2e::ServiceTest {
 protected:
  void SetUp() override {
    if (!desk::IsThreeMonitorDesk()) {
      if (desk::DeskExpected()) FAIL() << "DOSKARY_DESK is set but the three monitors are not there";
      GTEST_SKIP() << desk::kSkipReason;
    }
  }

  // The Sketch S with Windows Ink off, so its pen moves the real cursor.
  void StartSketch() {
    Prepare();
    if (HasFatalFailure()) return;
    Seed(kSketch, {"WindowsInk"}, "0");
    Launch({"sketch_s"});
    if (HasFatalFailure()) return;
    Sim("mode sketch_s 4");
  }

  TraceLine Pen(int x, int y) {
    const size_t before = TraceOf("pen").size();
    Sim("pen sketch_s 0xA0 " + std::to_string(x) + " " + std::to_string(y) + " 0");
    EXPECT_TRUE(e2e::WaitFor([&] { return TraceOf("pen").size() > before; })) << x << "," << y;
    const std::vector<TraceLine> pens = TraceOf("pen");
    return pens.empty() ? TraceLine{} : pens.back();
  }

  // Where the cursor rests after the pen moved it, and on which monitor.
  static POINT Cursor() {
    POINT point{0, 0};
    GetCursorPos(&point);
    return point;
  }
};

// All screens: the tablet's width spans the three monitors, so its left edge
// lands on the left monitor and its right edge on the right one.
TEST_F(DeskServiceTest, AllScreensSpansEveryMonitor) {
  StartSketch();
  ASSERT_FALSE(HasFatalFailure());
  const desk::Monitor left = desk::Monitors()[1];
  const desk::Monitor right = desk::Monitors()[2];
  ASSERT_LT(left.rect.right, 1) << "the second monitor is not left of the primary";

  struct Case {
    int tabletX;
    int expectedX;  // desktop pixel
    const desk::Monitor* on;
  };
  // Whole desktop -1280 .. 2464: x = -1280 + 3744 * tabletX / 15200.
  const Case cases[] = {
      {0, -1280, &left},
      {kSketchMaxX / 8, -1280 + 3744 / 8, &left},
      {kSketchMaxX / 2, -1280 + 3744 / 2, nullptr},  // the primary
      {kSketchMaxX * 15 / 16, -1280 + 3744 * 15 / 16, &right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tabletX);
    const TraceLine pen = Pen(c.tabletX, kSketchMaxY / 2);
    long long ax = 0, ay = 0;
    ASSERT_EQ(std::sscanf(pen.Field("absolute").c_str(), "%lld,%lld", &ax, &ay), 2) << pen.raw;
    // Absolute positions count over the primary screen (1440 wide); the
    // work area's stretch and two truncations may each cost a pixel.
    EXPECT_NEAR(ax * 1440 / 65535, c.expectedX, 2) << pen.raw;
    EXPECT_TRUE(e2e::WaitFor([&] { return std::abs(Cursor().x - c.expectedX) <= 2; }, 10000))
        << "cursor at " << Cursor().x << "," << Cursor().y;
    const std::wstring name = desk::MonitorNameAt(Cursor());
    EXPECT_EQ(name, c.on != nullptr ? c.on->name : desk::Monitors()[0].name);
  }
}

// A custom area on the left monitor is kept as it is, and the pen lands in it.
TEST_F(DeskServiceTest, ACustomAreaOnTheLeftMonitorIsKept) {
  StartSketch();
  ASSERT_FALSE(HasFatalFailure());
  const e2e::ProgramRun set = e2e::RunBeside(L"DoskaryCtl.exe", L"set screen screenId=1 screenMap=-1280,0,0,1024");
  ASSERT_EQ(set.code, 0u) << set.out << set.err;
  const e2e::ProgramRun get = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get screen");
  ASSERT_EQ(get.code, 0u) << get.out << get.err;
  std::string compact;
  for (char c : get.out) {
    if (c != ' ' && c != '\n' && c != '\r') compact += c;
  }
  EXPECT_NE(compact.find("\"screenMap\":[-1280,0,0,1024]"), std::string::npos) << get.out;

  Pen(kSketchMaxX / 2, kSketchMaxY / 2);
  EXPECT_TRUE(e2e::WaitFor([&] { return std::abs(Cursor().x - (-640)) <= 2 && std::abs(Cursor().y - 512) <= 2; },
                           10000))
      << "cursor at " << Cursor().x << "," << Cursor().y;
  EXPECT_EQ(desk::MonitorNameAt(Cursor()), desk::Monitors()[1].name);
}

}  // namespace
