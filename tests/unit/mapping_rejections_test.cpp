// The diagnostic lines of rejected samples: at most one per reason per
// interval, the next one telling how many were left out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/unit/fake_clock.h"
#include "tests/unit/mapping_fixture.h"

namespace {

using Line = MapRejectionLog::Line;
constexpr DWORD kInterval = MapRejectionLog::kIntervalMs;

// One step of a scenario: the clock moves on by `after` ms, then a sample is
// rejected for `reason`; `line` is what that rejection is due to print.
struct Step {
  DWORD after;
  MapRejection reason;
  std::optional<Line> line;
};

struct LogCase {
  const char* what;
  DWORD start;
  std::vector<Step> steps;
};

TEST(MapRejectionLog, OneLinePerReasonPerInterval) {
  constexpr MapRejection kWorkArea = MapRejection::kOutsideWorkArea;
  constexpr MapRejection kTablet = MapRejection::kOutsideTablet;
  const LogCase cases[] = {
      {"a burst gives one line, the next interval its count",
       testclock::FakeClock::kStart,
       {{0, kWorkArea, Line{kWorkArea, 0}},
        {1, kWorkArea, std::nullopt},
        {1, kWorkArea, std::nullopt},
        {kInterval - 3, kWorkArea, std::nullopt},  // 999 ms after the line
        {1, kWorkArea, Line{kWorkArea, 3}},
        {kInterval, kWorkArea, Line{kWorkArea, 0}}}},
      {"each reason keeps its own interval",
       testclock::FakeClock::kStart,
       {{0, kWorkArea, Line{kWorkArea, 0}},
        {10, kTablet, Line{kTablet, 0}},
        {10, kWorkArea, std::nullopt},
        {10, kTablet, std::nullopt},
        {kInterval - 30, kWorkArea, Line{kWorkArea, 1}},
        {5, kTablet, std::nullopt},
        {5, kTablet, Line{kTablet, 2}}}},
      {"across the wrap of the tick count",
       0xFFFFFFFFu - 500,
       {{0, kWorkArea, Line{kWorkArea, 0}},
        {600, kWorkArea, std::nullopt},
        {400, kWorkArea, Line{kWorkArea, 1}}}},
      {"silent reasons print nothing and count nothing",
       testclock::FakeClock::kStart,
       {{0, MapRejection::kOutsideCalibration, std::nullopt},
        {kInterval, MapRejection::kOutsideCalibration, std::nullopt},
        {0, MapRejection::kNoTabletRange, std::nullopt},
        {0, MapRejection::kNoPrimaryScreen, std::nullopt},
        {0, MapRejection::kNoDesktopExtent, std::nullopt},
        {0, MapRejection::kNone, std::nullopt},
        {0, MapRejection::kNoMonitors, Line{MapRejection::kNoMonitors, 0}}}},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.what);
    testclock::FakeClock clock(c.start);
    MapRejectionLog log(clock);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      clock.Advance(step.after);
      const std::optional<Line> line = log.Note(step.reason);
      ASSERT_EQ(line.has_value(), step.line.has_value());
      if (line) {
        EXPECT_EQ(line->reason, step.line->reason);
        EXPECT_EQ(line->leftOut, step.line->leftOut);
      }
    }
  }
}

// What reaches standard output: the line of each reason that is due, and
// the count with it, in one line each.
TEST(MapRejectionLog, ReportWritesTheDueLinesOnly) {
  testclock::FakeClock clock;
  MapRejectionLog log(clock);
  maptest::DiagCapture diagnostics;
  for (int i = 0; i < 500; ++i) log.Report(MapRejection::kOutsideWorkArea);
  log.Report(MapRejection::kOutsideCalibration);
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  clock.Advance(kInterval);
  log.Report(MapRejection::kOutsideWorkArea);
  ASSERT_EQ(diagnostics.lines().size(), 2u);

  const std::string reason = MapRejectionText(MapRejection::kOutsideWorkArea);
  EXPECT_EQ(diagnostics.lines()[0].rfind(reason, 0), 0u) << diagnostics.lines()[0];
  EXPECT_EQ(diagnostics.lines()[1].rfind(reason, 0), 0u) << diagnostics.lines()[1];
  EXPECT_NE(diagnostics.lines()[1].find("499"), std::string::npos) << diagnostics.lines()[1];
  for (const std::string& line : diagnostics.lines()) {
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line each";
  }
}

}  // namespace
