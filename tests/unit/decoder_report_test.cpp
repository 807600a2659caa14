// Report formats: where status, position, pressure and tilt are taken from,
// what is dropped before the pen pipeline, and records that must be ignored.
#include <gmock/gmock.h>

#include <cstring>
#include <random>

#include "tests/unit/decoder_fixture.h"

namespace decoder_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One report layout. The wide and tilt flags go into DeviceInfo before decoding. The bytes fill
// the start of a record whose remaining bytes stay zero. The expected sample is compared field by
// field with the one that reaches the mapper.
struct LayoutCase {
  const char* name;
  uint32_t wide;
  uint32_t tilt;
  std::vector<uint8_t> bytes;
  PenSample expected;
};

class PenLayout : public DecoderTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PenLayout, FieldsComeFromTheirBytes) {
  const LayoutCase& c = GetParam();
  info.wideCoordinates = c.wide;
  info.tilt = c.tilt;
  // Both maxima are set to 0xFFFFFF, above every coordinate in these cases, so no sample is
  // dropped as lying outside the tablet (Report9Drop shows that larger coordinates are dropped).
  info.maxX = 0xFFFFFF;
  info.maxY = 0xFFFFFF;
  state.sample.tiltX = 7;  // kept when the tablet reports no tilt
  state.sample.tiltY = -7;
  // The record is zero-filled to kRecordSize, so any byte past a case's listed bytes reads as 0.
  uint8_t record[decode::kRecordSize] = {};
  std::copy(c.bytes.begin(), c.bytes.end(), record);
  decode::DecodeReport(view, env, record);

  ASSERT_EQ(actions.mappedSamples.size(), 1u);
  const PenSample& got = actions.mappedSamples[0];
  EXPECT_EQ(got.status, c.expected.status);
  EXPECT_EQ(got.x, c.expected.x);
  EXPECT_EQ(got.y, c.expected.y);
  EXPECT_EQ(got.pressure, c.expected.pressure);
  EXPECT_EQ(got.tiltX, c.expected.tiltX);
  EXPECT_EQ(got.tiltY, c.expected.tiltY);
}

// Worked example for Narrow: report 0x09 has sub-report 0x41 and status 0xA1. x is built from 34
// 12 as 0x1234, y from 78 56 as 0x5678 and pressure from BC 0A as 0x0ABC, each low byte first. In
// Wide, x and y take three bytes each: 56 34 12 gives 0x123456. In the tilt cases the last two
// bytes are signed, so 0x1E, 0xE2 give 30, -30 and 0xC4, 0x3C give -60, 60. Report 7 has no
// sub-report byte, so its status is byte 1.
INSTANTIATE_TEST_SUITE_P(
    Reports, PenLayout,
    ::testing::Values(
        LayoutCase{"Report7", 0, 0, {0x07, 0xA1, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x0A, 0x11, 0x22},
                   {0xA1, 0x1234, 0x5678, 0x0ABC, 7, -7}},
        // Report 7 has no tilt bytes even on a tilt tablet.
        LayoutCase{"Report7Tilt", 0, 1, {0x07, 0xA0, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x11, 0x22},
                   {0xA0, 1, 2, 3, 7, -7}},
        LayoutCase{"Narrow", 0, 0, {0x09, 0x41, 0xA1, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x0A, 0x11, 0x22},
                   {0xA1, 0x1234, 0x5678, 0x0ABC, 7, -7}},
        LayoutCase{"NarrowTilt", 0, 1, {0x09, 0x41, 0xA1, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x0A, 0x1E, 0xE2},
                   {0xA1, 0x1234, 0x5678, 0x0ABC, 30, -30}},
        LayoutCase{"Wide", 1, 0,
                   {0x09, 0x41, 0xA1, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0x08, 0xFF, 0x1F, 0x11, 0x22},
                   {0xA1, 0x123456, 0x089ABC, 0x1FFF, 7, -7}},
        LayoutCase{"WideTilt", 1, 1,
                   {0x09, 0x41, 0xA1, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0x08, 0xFF, 0x1F, 0xC4, 0x3C},
                   {0xA1, 0x123456, 0x089ABC, 0x1FFF, -60, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

// One drop case. The status and position are sent through Pen9. penInputDisabled is set on the
// state first. reachesPipeline says whether a "map" call must follow.
struct DropCase {
  const char* name;
  uint8_t status;
  uint32_t x, y;
  int32_t penInputDisabled;
  bool reachesPipeline;
};

class Report9Drop : public DecoderTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(Report9Drop, OnlyInRangeSamplesWithinTheTabletGoOn) {
  const DropCase& c = GetParam();
  // An accepted 0xA0 sample comes first. A later drop then shows up as previousStatus staying
  // 0xA0, while an accepted sample moves it to its own status.
  Pen9(0xA0, 100, 100);  // an accepted sample before
  ASSERT_EQ(state.previousStatus, 0xA0);
  // Calls are cleared so that any "map" entry can only come from the sample under test.
  actions.calls.clear();
  state.penInputDisabled = c.penInputDisabled;

  Pen9(c.status, static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y));

  EXPECT_EQ(!actions.Calls("map").empty(), c.reachesPipeline);
  // A dropped sample is not seen: the next one compares with the last accepted.
  EXPECT_EQ(state.previousStatus, c.reachesPipeline ? c.status : 0xA0);
}

// The fixture's tablet evidently measures 40000 by 25000: exactly the maximum passes, and one more
// on either axis is dropped. Status 0x21 lacks the 0x80 bit that the accepted 0xA1 carries.
INSTANTIATE_TEST_SUITE_P(
    Reports, Report9Drop,
    ::testing::Values(DropCase{"Accepted", 0xA1, 100, 100, 0, true},
                      DropCase{"AtMaximum", 0xA1, 40000, 25000, 0, true},
                      DropCase{"XOneAboveMaximum", 0xA1, 40001, 100, 0, false},
                      DropCase{"YOneAboveMaximum", 0xA1, 100, 25001, 0, false},
                      DropCase{"OutOfRange", 0x21, 100, 100, 0, false},
                      DropCase{"PenInputDisabled", 0xA1, 100, 100, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each axis here is FF FF, which gives 65535. Report 7 hands these values to the mapper with no
// comparison against the tablet's maximum.
TEST_F(DecoderTest, Report7SamplesAreNotRangeChecked) {
  Send({0x07, 0xA1, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_THAT(actions.Calls("map"), ElementsAre("map A1 65535,65535"));
}

// Status 0x21 without the 0x80 bit produces no action at all, not even a "map".
TEST_F(DecoderTest, Report7WithoutTheRangeBitIsIgnored) {
  Send({0x07, 0x21, 0x10, 0x00, 0x10, 0x00});
  EXPECT_THAT(actions.calls, IsEmpty());
}

// Sub-report 0x81 stores its byte 2 as the report mode.
TEST_F(DecoderTest, ReportModeIsStored) {
  Send({0x09, 0x81, 0x06});
  EXPECT_EQ(info.reportMode, 0x06);
}

TEST_F(DecoderTest, UnknownReportsAndSubReportsChangeNothing) {
  const std::vector<std::vector<uint8_t>> records = {
      {0x00, 0x41, 0xA1, 1, 0, 1, 0},  // unknown report ID
      {0x08, 0xA1, 1, 0, 1, 0},
      {0x09, 0x44, 0xA1, 1, 0, 1, 0},  // unknown sub-report
      {0x09, 0x42, 0x04, 0x01, 0x01},  // unknown key group
      {0x07, 0xE0, 0x00, 0x02, 0x01},  // unknown key report
      {0x07, 0xE0, 0x00, 0x10, 0x00},  // dial report without a turn
  };
  // The whole run state is copied first so that the sample, the previous status and the ring mode
  // can be compared after every record is decoded.
  const TabletRunState before = state;
  for (const auto& bytes : records) {
    uint8_t record[decode::kRecordSize] = {};
    std::copy(bytes.begin(), bytes.end(), record);
    decode::DecodeReport(view, env, record);
  }
  EXPECT_THAT(actions.calls, IsEmpty());
  // The sample is compared byte for byte, so a change to any field fails the test.
  EXPECT_EQ(std::memcmp(&before.sample, &state.sample, sizeof state.sample), 0);
  EXPECT_EQ(state.previousStatus, before.previousStatus);
  EXPECT_EQ(state.ringMode, before.ringMode);
  // None of these records is a 0x81 mode report, so the report mode must still read 0x01.
  EXPECT_EQ(info.reportMode, 0x01);
}

// Arbitrary records against devices whose counts promise more entries than
// their profiles hold: every executed assignment must be a real entry (the
// double checks it) and nothing may read out of bounds.
TEST(DecoderRobustness, GarbageRecordsAndUndersizedProfiles) {
  // A fixed seed makes every run draw the same records, so a failure repeats.
  std::mt19937 random(20240611);
  auto byte = [&]() { return static_cast<uint8_t>(random() & 0xFF); };
  // The vendor cycles every 3 rounds and the product every 6, so the 40 rounds mix both kinds of
  // connection with every listed product.
  for (int round = 0; round < 40; ++round) {
    DeviceInfo info;
    info.vendorId = round % 3 == 0 ? corvex::kWinUsbVendor : corvex::kTabletVendor;
    const uint16_t products[] = {0x0005, 0x0007, 0x1005, 0x1006, 0x004D, 0x0101};
    info.productId = products[round % 6];
    info.winUsb = round % 3 == 0;
    info.maxX = random() % 0x1000000;
    info.maxY = random() % 0x1000000;
    // The hotkey and softkey counts run up to 255, far beyond any profile built below. Only a
    // bounds check keeps decoding inside the lists.
    info.hotkeyCount = byte();
    info.softkeyCount = byte();
    info.dialCount = byte() & 1;
    info.wideCoordinates = random() & 1;
    info.tilt = random() & 1;
    info.penStatusHigh = 0xC0;
    TabletSettings settings;
    settings.antiAliasing = random() & 1;
    settings.reportRate = static_cast<float>(random() % 5);
    // Each round has none, one or two profiles.
    const int profiles = static_cast<int>(random() % 3);  // none, one, two
    for (int p = 0; p < profiles; ++p) {
      // Each profile size is drawn small, from 0 to 8 per list, so it is usually smaller than the
      // device's counts.
      ProfileSize size{random() % 3, random() % 4, random() % 4, random() % 9, random() % 4};
      auto profile = MakeProfile(size);
      // Dial indices run from -2 to 6, so negative indices and indices past a list are both tried.
      profile->currentDialIndex[0] = static_cast<int32_t>(random() % 9) - 2;
      profile->currentDialIndex[1] = static_cast<int32_t>(random() % 9) - 2;
      // Resetting the last hotkey leaves a null entry inside the list.
      if (!profile->hotkeys.empty()) profile->hotkeys.back().reset();  // a hole in a list
      settings.apps.push_back(std::move(profile));
    }
    TabletRunState state;
    MappedSample mapped;
    TabletView view{nullptr, info, settings, state, mapped, nullptr};
    DecoderGlobals globals;
    testclock::FakeClock clock;
    RecordingActions actions;
    // The active profile runs from -1 to 2, which can be no profile or one past the profiles that
    // exist.
    actions.activeProfile = static_cast<int>(random() % 4) - 1;
    decode::DecoderEnv env{actions, clock, globals};
    for (int i = 0; i < 2000; ++i) {
      uint8_t record[decode::kRecordSize];
      for (uint8_t& b : record) b = byte();
      // The report ID alternates between 7 and 9. For report 7, bit 1 of i turns half of the
      // records into 0xE0 key or dial reports. For report 9 the sub-report is chosen from the four
      // known ones.
      record[0] = (i & 1) ? 0x09 : 0x07;
      const uint8_t subs[] = {0x41, 0x42, 0x43, 0x81};
      if (record[0] == 0x09) record[1] = subs[random() % 4];
      if (record[0] == 0x07 && (i & 2)) record[1] = 0xE0;
      // Capture is active for 5 of every 97 records.
      state.captureActive = (i % 97) < 5;
      // The clock advances by 0 to 99 between records, so time-based paths see both short and long
      // gaps.
      clock.Advance(random() % 100);
      decode::DecodeReport(view, env, record);
    }
  }
}

}  // namespace
}  // namespace decoder_test
