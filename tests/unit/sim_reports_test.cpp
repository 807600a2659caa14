// Input reports built by the simulator, byte for byte.

#include <gtest/gtest.h>

#include "tools/simulator/reports.h"

namespace {

using sim::Bytes;
using sim::PenLayout;
using sim::Tilt;

// One parameterised case: name becomes the test's suffix, built is what a builder produced, and
// expected holds the bytes it must equal.
struct ReportCase {
  const char* name;
  Bytes built;
  Bytes expected;
};

// Wraps PenReport9 so that a case can be written inline. A refusal counts as a failed expectation
// carrying the builder's error text, and the caller still gets whatever the report holds.
Bytes Pen9(PenLayout layout, uint8_t status, uint32_t x, uint32_t y, uint16_t p,
           std::optional<Tilt> tilt = std::nullopt) {
  Bytes report;
  std::string error;
  EXPECT_TRUE(sim::PenReport9(layout, status, x, y, p, tilt, report, error)) << error;
  return report;
}

// As the cases below bear out, a PenLayout is {wide coordinates, tilt}. Wide layouts carry 3-byte
// X and Y instead of 2, and tilt layouts append two signed bytes.
const PenLayout kNarrow{false, false};
const PenLayout kNarrowTilt{false, true};
const PenLayout kWideTilt{true, true};

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, HaveTheDocumentedBytes) { EXPECT_EQ(GetParam().built, GetParam().expected); }

// Values go out low byte first. In PenNarrow, X 0x1234 is sent as 34 12 and pressure 0x1FFF as FF
// 1F. In PenWideTilt, X 100000 is 0x0186A0, sent as A0 86 01, and tilt {5, -5} is sent as 05 FB.
// Key masks also go low byte first, so 0x010203 becomes 03 02 01. A touch report marks area n as
// bit n, so area 3 is 0x08 and area 7 is 0x80.
INSTANTIATE_TEST_SUITE_P(
    Builders, Reports,
    ::testing::Values(
        ReportCase{"PenNarrow", Pen9(kNarrow, 0xA1, 0x1234, 0x0567, 0x1FFF),
                   {0x09, 0x41, 0xA1, 0x34, 0x12, 0x67, 0x05, 0xFF, 0x1F}},
        ReportCase{"PenNarrowTilt", Pen9(kNarrowTilt, 0xA0, 32767, 20000, 0, Tilt{-10, 20}),
                   {0x09, 0x41, 0xA0, 0xFF, 0x7F, 0x20, 0x4E, 0x00, 0x00, 0xF6, 0x14}},
        ReportCase{"PenWideTilt", Pen9(kWideTilt, 0xA1, 100000, 62500, 16383, Tilt{5, -5}),
                   {0x09, 0x41, 0xA1, 0xA0, 0x86, 0x01, 0x24, 0xF4, 0x00, 0xFF, 0x3F, 0x05, 0xFB}},
        ReportCase{"PenWideNoTilt", Pen9(PenLayout{true, false}, 0xC0, 0xFFFFFF, 1, 2),
                   {0x09, 0x41, 0xC0, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x02, 0x00}},
        // Tilt given to a tablet without tilt still goes out, where the service must ignore it.
        ReportCase{"PenTiltOnNoTiltTablet", Pen9(kNarrow, 0xA1, 1, 2, 3, Tilt{1, 2}),
                   {0x09, 0x41, 0xA1, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x01, 0x02}},
        ReportCase{"Pen7", sim::PenReport7(0xA1, 0x1234, 0x5678, 0x0FFF),
                   {0x07, 0xA1, 0x34, 0x12, 0x78, 0x56, 0xFF, 0x0F}},
        ReportCase{"ExpressKey", sim::KeyReport9(sim::kGroupExpressKeys, 1, 0x010203),
                   {0x09, 0x42, 0x01, 0x01, 0x03, 0x02, 0x01}},
        ReportCase{"DialCentreKey", sim::KeyReport9(sim::kGroupExpressKeys, 0, 0x10000),
                   {0x09, 0x42, 0x01, 0x00, 0x00, 0x00, 0x01}},
        ReportCase{"OnScreenKey", sim::KeyReport9(sim::kGroupOnScreenKeys, 1, 0x08),
                   {0x09, 0x42, 0x02, 0x01, 0x08, 0x00, 0x00}},
        ReportCase{"Dial", sim::DialReport9(1, 4), {0x09, 0x42, 0x03, 0x01, 0x04}},
        ReportCase{"DialNotTurned", sim::DialReport9(0, 2), {0x09, 0x42, 0x03, 0x00, 0x02}},
        ReportCase{"Key7Press", sim::KeyReport7(0x04), {0x07, 0xE0, 0x00, 0x01, 0x04}},
        ReportCase{"Key7Release", sim::KeyReport7(0), {0x07, 0xE0, 0x00, 0x01, 0x00}},
        ReportCase{"Dial7", sim::DialReport7(1), {0x07, 0xE0, 0x00, 0x10, 0x01}},
        ReportCase{"TouchArea3", sim::TouchReport9(1, 3), {0x09, 0x43, 0x01, 0x08}},
        ReportCase{"TouchArea7", sim::TouchReport9(0, 7), {0x09, 0x43, 0x00, 0x80}},
        ReportCase{"Mode", sim::ModeReport9(0x05), {0x09, 0x81, 0x05}}),
    [](const auto& info) { return std::string(info.param.name); });

// Narrow layouts accept coordinates up to 0xFFFF and wide ones up to 0xFFFFFF. One past either
// limit fails with an error naming the width. The 0xEE sentinel shows that the output report is
// left as it was.
TEST(PenReport, RefusesCoordinatesWiderThanTheTablet) {
  Bytes report{0xEE};
  std::string error;
  EXPECT_FALSE(sim::PenReport9(kNarrow, 0xA1, 0x10000, 0, 0, std::nullopt, report, error));
  EXPECT_NE(error.find("16 bits"), std::string::npos) << error;
  EXPECT_FALSE(sim::PenReport9(kWideTilt, 0xA1, 0, 0x1000000, 0, std::nullopt, report, error));
  EXPECT_NE(error.find("24 bits"), std::string::npos) << error;
  EXPECT_EQ(report, Bytes{0xEE}) << "nothing built";
  EXPECT_TRUE(sim::PenReport9(kNarrow, 0xA1, 0xFFFF, 0xFFFF, 0, std::nullopt, report, error));
}

struct Sample {
  uint8_t status;
  uint32_t x, y;
  uint16_t pressure;
};

// Reads a pen report back: status at byte 2, then X, Y and pressure low byte first from byte 3. X
// and Y take 2 bytes, or 3 when wide. at() throws rather than reading past a short report.
Sample Decode(const Bytes& r, bool wide) {
  const size_t w = wide ? 3 : 2;
  auto value = [&](size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(r.at(at + i)) << (8 * i);
    return v;
  };
  return {r.at(2), value(3, w), value(3 + w, w), static_cast<uint16_t>(value(3 + 2 * w, 2))};
}

// The shape gives start X and Y, end X and Y, a sample count and a pressure. The expected samples
// show one hover report at the start, then four touching samples evenly spaced: X steps
// (400-100)/3 = 100 and Y steps -50. Touching samples carry the in-range status with bit 0 set. A
// lift report and a leave report follow at the end point.
TEST(Stroke, ComesInTouchesMovesLiftsAndLeaves) {
  std::vector<Bytes> reports;
  std::string error;
  sim::StrokeShape stroke{100, 200, 400, 50, 4, 3000};
  ASSERT_TRUE(sim::StrokeReports(kNarrow, 0xA0, 0xC0, stroke, reports, error)) << error;
  const Sample expected[] = {
      {0xA0, 100, 200, 0},  // in range, hovering at the start
      {0xA1, 100, 200, 3000}, {0xA1, 200, 150, 3000}, {0xA1, 300, 100, 3000}, {0xA1, 400, 50, 3000},
      {0xA0, 400, 50, 0},   // tip lifted
      {0xC0, 400, 50, 0},   // leaving the range
  };
  ASSERT_EQ(reports.size(), std::size(expected));
  for (size_t i = 0; i < reports.size(); ++i) {
    ASSERT_EQ(reports[i].size(), 9u);
    EXPECT_EQ(reports[i][0], 0x09);
    EXPECT_EQ(reports[i][1], 0x41);
    Sample s = Decode(reports[i], false);
    EXPECT_EQ(s.status, expected[i].status) << i;
    EXPECT_EQ(s.x, expected[i].x) << i;
    EXPECT_EQ(s.y, expected[i].y) << i;
    EXPECT_EQ(s.pressure, expected[i].pressure) << i;
  }
}

// On a tilt layout, each of the six reports (hover, three samples, lift, leave) is 11 bytes long
// and ends with the tilt: -40 as a signed byte, then 25.
TEST(Stroke, CarriesItsTiltInEverySample) {
  std::vector<Bytes> reports;
  std::string error;
  sim::StrokeShape stroke{100, 200, 400, 50, 3, 3000, sim::Tilt{-40, 25}};
  ASSERT_TRUE(sim::StrokeReports(PenLayout{false, true}, 0xA0, 0xC0, stroke, reports, error)) << error;
  ASSERT_EQ(reports.size(), 6u);
  for (size_t i = 0; i < reports.size(); ++i) {
    ASSERT_EQ(reports[i].size(), 11u) << i;
    EXPECT_EQ(static_cast<int8_t>(reports[i][9]), -40) << i;
    EXPECT_EQ(reports[i][10], 25) << i;
  }
  // Without a tilt, none is sent.
  stroke.tilt.reset();
  ASSERT_TRUE(sim::StrokeReports(PenLayout{false, true}, 0xA0, 0xC0, stroke, reports, error)) << error;
  EXPECT_EQ(reports[1].size(), 9u);
}

// A single sample still makes four reports: hover, touch, lift and leave. The touching status is
// the given in-range status with bit 0 set, 0xC0 becoming 0xC1, and the last report carries the
// leave status 0x80.
TEST(Stroke, UsesTheTabletsStatusesAndWidth) {
  std::vector<Bytes> reports;
  std::string error;
  // A WinUSB 0x004D tablet: in range 0xC0, leaving 0x80; wide coordinates.
  ASSERT_TRUE(sim::StrokeReports(PenLayout{true, false}, 0xC0, 0x80, {70000, 5, 70000, 5, 1, 10},
                                 reports, error));
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(Decode(reports[0], true).status, 0xC0);
  EXPECT_EQ(Decode(reports[1], true).status, 0xC1);
  EXPECT_EQ(Decode(reports[1], true).x, 70000u);
  EXPECT_EQ(Decode(reports[3], true).status, 0x80);
}

// A zero sample count fails, and so does an end X of 70000 on a narrow layout. Either way the
// output vector keeps its one earlier report.
TEST(Stroke, RejectsImpossibleStrokes) {
  std::vector<Bytes> reports{{1}};
  std::string error;
  EXPECT_FALSE(sim::StrokeReports(kNarrow, 0xA0, 0xC0, {0, 0, 1, 1, 0, 1}, reports, error));
  EXPECT_FALSE(sim::StrokeReports(kNarrow, 0xA0, 0xC0, {0, 0, 70000, 1, 3, 1}, reports, error));
  EXPECT_NE(error.find("16 bits"), std::string::npos) << error;
  EXPECT_EQ(reports.size(), 1u) << "left as it was";
}

// Pad appends zeros up to the given length and never shortens a report that is already longer.
TEST(Pad, FillsToTheReportLengthOnly) {
  Bytes report{0x09, 0x41};
  sim::Pad(report, 5);
  EXPECT_EQ(report, (Bytes{0x09, 0x41, 0, 0, 0}));
  sim::Pad(report, 3);
  EXPECT_EQ(report.size(), 5u) << "never cut";
}

}  // namespace
