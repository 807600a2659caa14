// The pen pipeline: smoothing, detection cadence, mapping, thinning, barrel
// buttons, injection path, report-mode command, publishing, WinTab status,
// calibration capture and the settings lock.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "tests/unit/decoder_fixture.h"

namespace decoder_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Point = std::pair<uint32_t, uint32_t>;

// Keeps only the coordinates of each sample handed to mapping, in mapping order, so pressure drops
// out of the comparisons.
std::vector<Point> MappedPositions(const RecordingActions& actions) {
  std::vector<Point> out;
  for (const PenSample& s : actions.mappedSamples) out.emplace_back(s.x, s.y);
  return out;
}

// The window starts with the first sample after a status change and holds at most ten. Each output
// is the integer mean of the window, so equal statuses keep averaging and any change of status
// empties it.
TEST_F(DecoderTest, SmoothingAveragesTheLastTenSamplesOfAStroke) {
  settings.antiAliasing = 1;
  Pen9(0xA0, 4000, 4000);          // hovering: nothing to smooth
  Pen9(0xA1, 500, 600);            // tip just pressed: passed unchanged
  Pen9(0xA1, 1000, 0);             // window of one
  // Traced: the first of these gives (1000+10)/2=505 and (0+30)/2=15, and the third gives
  // 1030/4=257 with the fraction dropped. The ninth gives (1000+9*10)/10=109 and 270/10=27. The
  // tenth has pushed the 1000 sample out, leaving ten equal points.
  for (int i = 0; i < 10; ++i) Pen9(0xA1, 10, 30, 777);
  Pen9(0xA3, 5000, 5000);          // barrel pressed: status changed, window emptied
  Pen9(0xA3, 6000, 7000);          // a new window of one

  EXPECT_THAT(MappedPositions(actions),
              ElementsAre(Point{4000, 4000}, Point{500, 600}, Point{1000, 0}, Point{505, 15},
                          Point{340, 20}, Point{257, 22}, Point{208, 24}, Point{175, 25},
                          Point{151, 25}, Point{133, 26}, Point{120, 26}, Point{109, 27},
                          // eleventh and later: the first sample has left the window
                          Point{10, 30}, Point{5000, 5000}, Point{6000, 7000}));
  // Pressure is summed but never replaced.
  EXPECT_EQ(actions.mappedSamples[11].pressure, 777);
}

// Without setting antiAliasing, each mapped point equals its raw coordinates.
TEST_F(DecoderTest, WithoutAntiAliasingSamplesPassUnchanged) {
  Pen9(0xA1, 0, 0);
  Pen9(0xA1, 100, 300);
  EXPECT_THAT(MappedPositions(actions), ElementsAre(Point{0, 0}, Point{100, 300}));
}

// Classification is asked for only on the sample whose status differs from the last accepted one
// and on the 25 after it; the first sample counts as a change.
TEST_F(DecoderTest, DetectionRunsOnAStatusChangeAndTheNext25Samples) {
  std::vector<bool> classified;
  auto send = [&](uint8_t status) {
    actions.calls.clear();
    Pen9(status, 10, 10);
    classified.push_back(!actions.Calls("classify").empty());
  };
  // Thirty hovering samples: the first is a change, so samples 1 to 26 classify and 27 to 30 do
  // not.
  for (int i = 0; i < 30; ++i) send(0xA0);
  send(0xA1);
  send(0xA1);

  // The two trailing entries are the change to 0xA1 and the first sample after it.
  std::vector<bool> expected(26, true);
  expected.insert(expected.end(), 4, false);
  expected.push_back(true);
  expected.push_back(true);
  EXPECT_EQ(classified, expected);
}

// The class returned by classify is stored in the run state at once, and here it already blocks
// publishing on the very sample that found it.
TEST_F(DecoderTest, TheClassFoundIsUsedFromThatSampleOn) {
  actions.appClass = AppClass::IStylePdf;  // never published
  Pen9(0xA0, 10, 10);
  EXPECT_EQ(state.appClass, AppClass::IStylePdf);
  EXPECT_THAT(actions.Calls("publish"), IsEmpty());
}

struct ThinningCase {
  const char* name;
  float rate;
  std::vector<bool> passes;
};

class Thinning : public DecoderTest, public ::testing::WithParamInterface<ThinningCase> {};

// Thinning gates only what follows mapping: classification and mapping run on every sample, and a
// publish call shows that a sample got through.
TEST_P(Thinning, OnlyEveryNthSampleGoesPastMapping) {
  const ThinningCase& c = GetParam();
  settings.reportRate = c.rate;
  std::vector<bool> passed;
  for (size_t i = 0; i < c.passes.size(); ++i) {
    actions.calls.clear();
    Pen9(0xA0, 10, 10);
    passed.push_back(!actions.Calls("publish").empty());
    // Detection and mapping run for every sample.
    EXPECT_EQ(actions.Calls("classify").size(), 1u) << "sample " << i;
    EXPECT_EQ(actions.Calls("map").size(), 1u) << "sample " << i;
  }
  EXPECT_EQ(passed, c.passes);
}

constexpr bool T = true, F = false;
// Rate 2 lets the first, third, fifth and later odd samples through, rate 3 every third and rate 4
// every fourth; a rate of 1 or an unset 0 lets each one through.
INSTANTIATE_TEST_SUITE_P(
    Pen, Thinning,
    ::testing::Values(ThinningCase{"Rate2", 2.0f, {T, F, T, F, T, F, T, F}},
                      ThinningCase{"Rate3", 3.0f, {F, F, T, F, F, T, F, F, T}},
                      ThinningCase{"Rate4", 4.0f, {F, F, F, T, F, F, F, T}},
                      ThinningCase{"Rate1", 1.0f, {T, T, T, T}},
                      ThinningCase{"Unset", 0.0f, {T, T, T, T}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two tablets with their own settings and state decode through one env, so both advance the one
// counter in the globals, which passes on every third count whichever tablet brings it.
TEST_F(DecoderTest, TheThinningCounterIsSharedByAllTablets) {
  settings.reportRate = 3.0f;
  DeviceInfo otherInfo = info;
  TabletSettings otherSettings;
  otherSettings.reportRate = 3.0f;
  TabletRunState otherState;
  MappedSample otherMapped;
  // A second tablet view with its own info, settings, run state and mapped sample, decoded through
  // the same env.
  TabletView other{nullptr, otherInfo, otherSettings, otherState, otherMapped, nullptr};
  // A hovering 0xA0 record at 10,10, fed to both views in turn.
  const uint8_t sample[decode::kRecordSize] = {0x09, 0x41, 0xA0, 10, 0, 10, 0};
  decode::DecodeReport(view, env, sample);   // 1
  decode::DecodeReport(other, env, sample);  // 2
  decode::DecodeReport(view, env, sample);   // 3: passes
  decode::DecodeReport(other, env, sample);  // 1
  decode::DecodeReport(other, env, sample);  // 2
  decode::DecodeReport(other, env, sample);  // 3: passes
  EXPECT_EQ(actions.Calls("publish").size(), 2u);
  EXPECT_EQ(state.previousStatus, 0xA0);
}

// Another tablet on another rate may leave the shared counter past this
// tablet's mark; the next sample then goes through instead of waiting for
// the counter to wrap.
TEST_F(DecoderTest, ACounterPastTheMarkLetsTheNextSampleThrough) {
  // Seven is past the mark of three, so the first sample passes and the counter returns to 0; the
  // next three count 1, 2 and 3, and the fourth passes, leaving 0 again.
  settings.reportRate = 3.0f;
  globals.thinningCounter = 7;
  Pen9(0xA0, 10, 10);
  Pen9(0xA0, 10, 10);
  Pen9(0xA0, 10, 10);
  Pen9(0xA0, 10, 10);
  EXPECT_EQ(actions.Calls("publish").size(), 2u);  // the first and the fourth
  EXPECT_EQ(globals.thinningCounter.load(), 0);
}

// Status bit 0x02 drives pen[1] and bit 0x04 drives pen[2]. Each rising edge runs the entry with 1
// and each falling edge with 0, compared against the previous accepted status.
TEST_F(DecoderTest, BarrelButtonEdgesRunTheirEntriesWithPressAndRelease) {
  // Traced: 0xA2 presses pen[1], the repeated 0xA2 is no edge, and 0xA0 releases it. 0xA4 then
  // presses pen[2] and 0xA6 presses pen[1] again; the last 0xA0 releases pen[1] before pen[2].
  for (uint8_t status : {0xA0, 0xA2, 0xA2, 0xA0, 0xA4, 0xA6, 0xA0}) Pen9(status, 10, 10);
  EXPECT_THAT(actions.Calls("exec"),
              ElementsAre("exec p0 pen[1] 1", "exec p0 pen[1] 0", "exec p0 pen[2] 1",
                          "exec p0 pen[1] 1", "exec p0 pen[1] 0", "exec p0 pen[2] 0"));
}

// The previous status only moves on when a sample passes thinning, so a press inside a thinned
// sample is still an edge against the last sample that passed.
TEST_F(DecoderTest, AThinnedOutEdgeRunsWithTheNextSampleThatGoesThrough) {
  settings.reportRate = 2.0f;
  Pen9(0xA0, 10, 10);  // passes
  Pen9(0xA2, 10, 10);  // thinned out: not seen
  EXPECT_THAT(actions.Calls("exec"), IsEmpty());
  Pen9(0xA2, 10, 10);  // passes, still an edge against 0xA0
  EXPECT_THAT(actions.Calls("exec"), ElementsAre("exec p0 pen[1] 1"));
}

// Fixes the order of steps within one sample: classify, map, barrel entries, injection, the
// report-mode command, then publish. The status is stored after these.
TEST_F(DecoderTest, PipelineOrder) {
  Pen9(0xA0, 10, 10);
  actions.calls.clear();
  // Set after the first sample so that only the second one sends the command.
  info.reportMode = 0x03;
  Pen9(0xA2, 20, 30);
  EXPECT_THAT(actions.calls, ElementsAre("classify", "map A2 20,30", "exec p0 pen[1] 1", "mouse",
                                         "command 01 01", "publish A2"));
  EXPECT_EQ(state.previousStatus, 0xA2);
}

// A negative map result ends the sample right after mapping: no entries, injection or publish, and
// previousStatus keeps the last accepted value.
TEST_F(DecoderTest, ARejectedSampleIsNotSeen) {
  Pen9(0xA0, 10, 10);
  actions.calls.clear();
  actions.mapResult = -1;
  Pen9(0xA1, 10, 10);
  EXPECT_THAT(actions.calls, ElementsAre("classify", "map A1 10,10"));
  EXPECT_EQ(state.previousStatus, 0xA0);

  // Once mapping accepts again, 0xA1 is still compared with 0xA0, and then it is stored.
  actions.mapResult = 0;
  actions.calls.clear();
  Pen9(0xA1, 10, 10);  // still a change against the last accepted sample
  EXPECT_THAT(actions.Calls("classify"), ElementsAre("classify"));
  EXPECT_EQ(state.previousStatus, 0xA1);
}

struct PathCase {
  const char* name;
  int32_t ink;
  int32_t appClass;
  int32_t game;
  bool desktop;
  std::vector<std::string> injected;
};

class InjectionPath : public DecoderTest, public ::testing::WithParamInterface<PathCase> {};

// Chooses between the mouse path and the ink path from windowsInk, the app class and game mode;
// without a desktop neither is injected.
TEST_P(InjectionPath, ByInkClassAndGameMode) {
  const PathCase& c = GetParam();
  settings.windowsInk = c.ink;
  settings.fpsGameMode = c.game;
  actions.appClass = AppClass{c.appClass};
  actions.desktop = c.desktop;
  Pen9(0xA0, 10, 10);
  std::vector<std::string> injected = actions.Calls("mouse");
  for (const std::string& call : actions.Calls("ink")) injected.push_back(call);
  EXPECT_THAT(injected, ElementsAreArray(c.injected));
}

// From the table: with ink off the mouse is used unless the class is 6, 7, 8, 16 or 20. With ink
// on the mouse is still used for classes 1, 25, 26, 27 and 37. Game mode forces the mouse even
// with ink and class 6.
INSTANTIATE_TEST_SUITE_P(
    Pen, InjectionPath,
    ::testing::Values(PathCase{"NoInk", 0, 0, 0, true, {"mouse"}},
                      PathCase{"Ink", 1, 0, 0, true, {"ink"}},
                      PathCase{"InkClass6", 0, 6, 0, true, {"ink"}},
                      PathCase{"InkClass7", 0, 7, 0, true, {"ink"}},
                      PathCase{"InkClass8", 0, 8, 0, true, {"ink"}},
                      PathCase{"InkClass16", 0, 16, 0, true, {"ink"}},
                      PathCase{"InkClass20", 0, 20, 0, true, {"ink"}},
                      PathCase{"MouseClass21", 0, 21, 0, true, {"mouse"}},
                      PathCase{"MouseClass1", 1, 1, 0, true, {"mouse"}},
                      PathCase{"MouseClass25", 1, 25, 0, true, {"mouse"}},
                      PathCase{"MouseClass26", 1, 26, 0, true, {"mouse"}},
                      PathCase{"MouseClass27", 1, 27, 0, true, {"mouse"}},
                      PathCase{"GameMode", 1, 6, 1, true, {"mouse"}},
                      PathCase{"InkPathClass37InjectsMouse", 1, 37, 0, true, {"mouse"}},
                      PathCase{"MouseNoDesktop", 0, 0, 0, false, {}},
                      PathCase{"InkNoDesktop", 1, 0, 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* name;
  uint32_t winUsb;
  uint8_t reportMode;
  int32_t ink;
  bool desktop;
  std::vector<std::string> commands;
};

class ReportModeCommand : public DecoderTest, public ::testing::WithParamInterface<ModeCase> {};

// Two samples in a row yield one command, so the command is limited in time rather than sent once
// per sample.
TEST_P(ReportModeCommand, SentOnTheMousePathWhileBit1IsSet) {
  const ModeCase& c = GetParam();
  info.winUsb = c.winUsb;
  info.reportMode = c.reportMode;
  settings.windowsInk = c.ink;
  actions.desktop = c.desktop;
  Pen9(0xA0, 10, 10);
  Pen9(0xA0, 10, 10);
  EXPECT_THAT(actions.Calls("command"), ElementsAreArray(c.commands));
}

// In every listed case the command's second byte is the report mode minus two: 3 gives 01, 6 gives
// 04, 7 gives 05 and 2 gives 00. A clear bit 1, a WinUSB device or the ink path send none, while a
// missing desktop does not stop it.
INSTANTIATE_TEST_SUITE_P(
    Pen, ReportModeCommand,
    // Two samples at once: the tablet is asked once and given time to answer.
    ::testing::Values(ModeCase{"Mode3", 0, 0x03, 0, true, {"command 01 01"}},
                      ModeCase{"Mode6", 0, 0x06, 0, true, {"command 01 04"}},
                      ModeCase{"Mode7", 0, 0x07, 0, true, {"command 01 05"}},
                      ModeCase{"EvenWithoutDesktop", 0, 0x02, 0, false, {"command 01 00"}},
                      ModeCase{"Bit1Clear", 0, 0x05, 0, true, {}},
                      ModeCase{"WinUsb", 1, 0x03, 0, true, {}},
                      ModeCase{"InkPath", 0, 0x03, 1, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tablet that never answers costs one command a second, not one a sample;
// one that answers with a mode still in digitizer mode is asked again at once.
TEST_F(DecoderTest, ATabletThatNeverAnswersIsAskedAgainOnceASecond) {
  // Mode 0x03 has bit 1 set, so the mouse path keeps asking while the clock advances 10 ms per
  // sample.
  info.reportMode = 0x03;
  for (int sample = 0; sample < 250; ++sample) {  // 2.5 s at 100 samples a second
    Pen9(0xA0, 10, 10);
    // 250 steps of 10 ms span 2.5 s, so the command goes out at 0, 1 and 2 seconds and no more
    // often.
    clock.Advance(10);
  }
  EXPECT_EQ(actions.Calls("command").size(), 3u) << "at 0, 1 and 2 seconds";
  actions.calls.clear();
  // A mode report naming 0x02, which still has bit 1 set, counts as an answer, so a new command
  // follows at once without waiting out the second.
  Send({0x09, 0x81, 0x02});
  Pen9(0xA0, 10, 10);
  Pen9(0xA0, 10, 10);
  EXPECT_THAT(actions.Calls("command"), ElementsAre("command 01 00"));

  // It answers, and is put back into digitizer mode by its own button
  // within the second: asked again at once. Answering with the mode it had
  // is no answer.
  actions.calls.clear();
  // Mode 0x00 clears bit 1; the 0x02 after it sets bit 1 again within the same second, and because
  // it differs from the mode last reported, a command goes out.
  Send({0x09, 0x81, 0x00});
  Send({0x09, 0x81, 0x02});
  Pen9(0xA0, 10, 10);
  // Repeating 0x02 is no new answer, so the second sample sends no command.
  Send({0x09, 0x81, 0x02});
  Pen9(0xA0, 10, 10);
  EXPECT_THAT(actions.Calls("command"), ElementsAre("command 01 00"));
}

// A reported mode with bit 1 clear stops the command after its first send.
TEST_F(DecoderTest, TheCommandStopsOnceTheTabletReportsANewMode) {
  info.reportMode = 0x03;
  Pen9(0xA0, 10, 10);
  Send({0x09, 0x81, 0x01});
  Pen9(0xA0, 10, 10);
  EXPECT_THAT(actions.Calls("command"), ElementsAre("command 01 01"));
}

struct PublishCase {
  const char* name;
  int32_t appClass;
  int32_t ink;
  bool desktop;
  bool istylepdf;
  bool published;
};

class Publishing : public DecoderTest, public ::testing::WithParamInterface<PublishCase> {};

// Publishing is skipped for class 2 on the ink path, for class 36, for a window flagged istylepdf
// and without a desktop. Even then previousStatus is updated, so the sample counts as accepted.
TEST_P(Publishing, Conditions) {
  const PublishCase& c = GetParam();
  actions.appClass = AppClass{c.appClass};
  settings.windowsInk = c.ink;
  actions.desktop = c.desktop;
  actions.istylepdf = c.istylepdf;
  Pen9(0xA0, 10, 10);
  EXPECT_EQ(actions.Calls("publish").size(), c.published ? 1u : 0u);
  EXPECT_EQ(state.previousStatus, 0xA0);  // published or not, the sample went through
}

INSTANTIATE_TEST_SUITE_P(
    Pen, Publishing,
    ::testing::Values(PublishCase{"Plain", 0, 0, true, false, true},
                      PublishCase{"Class2WithInk", 2, 1, true, false, false},
                      PublishCase{"Class2WithoutInk", 2, 0, true, false, true},
                      PublishCase{"OtherClassWithInk", 3, 1, true, false, true},
                      PublishCase{"NoDesktop", 0, 0, false, false, false},
                      PublishCase{"Class36", 36, 0, true, false, false},
                      PublishCase{"IstylepdfWindow", 0, 0, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WinTabCase {
  const char* name;
  uint16_t vendor;
  uint8_t low, high;
  int32_t appClass;
  int32_t firstButton, secondButton;  // function codes of PenButtonData[1], [2]
  uint8_t status;
  uint8_t published;
};

class WinTabStatusRules : public DecoderTest, public ::testing::WithParamInterface<WinTabCase> {};

// winTabStatus is preset to 0x55 so that a case keeping the last value can be told apart from one
// that publishes; whatever is published must also be stored back.
TEST_P(WinTabStatusRules, Published) {
  const WinTabCase& c = GetParam();
  info.vendorId = c.vendor;
  info.winUsb = c.vendor == corvex::kWinUsbVendor;
  info.penStatusLow = c.low;
  info.penStatusHigh = c.high;
  settings.apps[0]->penButtons[1]->function = c.firstButton;
  settings.apps[0]->penButtons[2]->function = c.secondButton;
  actions.appClass = AppClass{c.appClass};
  state.winTabStatus = 0x55;
  Pen9(c.status, 10, 10);
  char expected[16];
  std::snprintf(expected, sizeof expected, "publish %02X", c.published);
  EXPECT_THAT(actions.Calls("publish"), ElementsAre(expected));
  EXPECT_EQ(state.winTabStatus, c.published);
}

constexpr uint16_t kHid = corvex::kTabletVendor;
constexpr uint16_t kWinUsb = corvex::kWinUsbVendor;

// WinUSB with 0x80/0xC0 turns 0x83 into 0xA3, passes 0xC1 and keeps the last value for 0xA1. With
// 0xC0/0x80 it turns 0xC1 into 0xA1 and 0x80 into 0xC0, and this rule wins over class 3. In the
// HID class 3 rows, which button has function 2 decides the result: 0xA3 with the first gives
// 0xA2, while 0xAF with neither gives 0xA1.
INSTANTIATE_TEST_SUITE_P(
    Pen, WinTabStatusRules,
    ::testing::Values(WinTabCase{"WinUsbInRange", kWinUsb, 0x80, 0xC0, 0, 1, 1, 0x83, 0xA3},
                      WinTabCase{"WinUsbLeaving", kWinUsb, 0x80, 0xC0, 0, 1, 1, 0xC1, 0xC1},
                      WinTabCase{"WinUsbOtherKeepsLast", kWinUsb, 0x80, 0xC0, 0, 1, 1, 0xA1, 0x55},
                      WinTabCase{"WinUsb004DInRange", kWinUsb, 0xC0, 0x80, 0, 1, 1, 0xC1, 0xA1},
                      WinTabCase{"WinUsb004DLeaving", kWinUsb, 0xC0, 0x80, 0, 1, 1, 0x80, 0xC0},
                      WinTabCase{"WinUsbRuleWinsInClass3", kWinUsb, 0x80, 0xC0, 3, 2, 2, 0x83, 0xA3},
                      WinTabCase{"HidAsIs", kHid, 0xA0, 0xC0, 0, 2, 2, 0xA7, 0xA7},
                      WinTabCase{"Class3FirstIsRight", kHid, 0xA0, 0xC0, 3, 2, 1, 0xA3, 0xA2},
                      WinTabCase{"Class3SecondIsRight", kHid, 0xA0, 0xC0, 3, 1, 2, 0xA5, 0xA6},
                      WinTabCase{"Class3RightNotPressed", kHid, 0xA0, 0xC0, 3, 2, 1, 0xA5, 0xA1},
                      WinTabCase{"Class3NoRight", kHid, 0xA0, 0xC0, 3, 1, 1, 0xAF, 0xA1},
                      WinTabCase{"Class3BothPressed", kHid, 0xA0, 0xC0, 3, 2, 1, 0xA7, 0xA6}),
    [](const auto& info) { return std::string(info.param.name); });

// While the tablet thread is behind (a record is queued behind the one
// handled), a sample that only moves on, with the same status as the next
// one, is not injected as a mouse move of its own; the samples around a
// button change are, and so is everything in relative mouse modes.
struct CatchUpCase {
  const char* name;
  int32_t workMode;  // 1 pen (absolute), 0 mouse (relative)
  int32_t game;
  bool behind;       // each record has the next one queued behind it
  const char* injected;  // per sample: 'm' injected, '-' left to the next
};

class CatchingUp : public DecoderTest, public ::testing::WithParamInterface<CatchUpCase> {};

// DecodeReport gets the record queued behind it only when behind is set, and the last record never
// gets one.
TEST_P(CatchingUp, OnlyMovesTheNextSampleSupersedesAreLeftOut) {
  const CatchUpCase& c = GetParam();
  settings.tabletWorkMode = c.workMode;
  settings.fpsGameMode = c.game;
  // In pen mode while behind, samples 0, 1 and 4 border a status change, 5 is a change and 6 has
  // nothing behind it. So only 2 and 3 are left out, giving "mm--mmm".
  const uint8_t statuses[] = {0xA0, 0xA1, 0xA1, 0xA1, 0xA1, 0xA0, 0xA0};
  constexpr size_t kCount = sizeof statuses;
  uint8_t records[kCount][decode::kRecordSize] = {};
  for (size_t i = 0; i < kCount; ++i) {
    // Each record moves x on by one from 100 and keeps the other fields fixed, so every sample is
    // a plain move.
    const uint8_t bytes[] = {0x09, 0x41, statuses[i], Lo(100 + i), Hi(100 + i), 50, 0, Lo(900), Hi(900)};
    std::copy(std::begin(bytes), std::end(bytes), records[i]);
  }
  std::string injected;
  for (size_t i = 0; i < kCount; ++i) {
    const size_t before = actions.Calls("mouse").size();
    decode::DecodeReport(view, env, records[i], c.behind && i + 1 < kCount ? records[i + 1] : nullptr);
    injected += actions.Calls("mouse").size() > before ? 'm' : '-';
  }
  EXPECT_EQ(injected, c.injected);
  // Every sample is still mapped and published.
  EXPECT_EQ(actions.Calls("map").size(), kCount);
  EXPECT_EQ(actions.Calls("publish").size(), kCount);
}

// Mouse (relative) mode and game mode inject every sample even when behind.
INSTANTIATE_TEST_SUITE_P(Pen, CatchingUp,
                         ::testing::Values(CatchUpCase{"PenModeBehind", 1, 0, true, "mm--mmm"},
                                           CatchUpCase{"PenModeNotBehind", 1, 0, false, "mmmmmmm"},
                                           CatchUpCase{"MouseModeBehind", 0, 0, true, "mmmmmmm"},
                                           CatchUpCase{"GameModeBehind", 1, 1, true, "mmmmmmm"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tablet pulled while its pen is near: the leave it never sent is made
// up at the last place, so whatever the pen held is let go and WinTab sees
// it go; a pen that had left, or never came, gets nothing.
struct GoneCase {
  const char* name;
  uint16_t vendor;
  uint8_t low, high;
  float reportRate;
  int32_t windowsInk;                 // 1: the pen goes to the virtual device
  std::vector<uint8_t> before;        // statuses sent before the tablet goes
  std::vector<std::string> expected;  // calls made as it goes
};

class PenWhenTheTabletGoes : public DecoderTest, public ::testing::WithParamInterface<GoneCase> {};

// LeaveWithTablet makes up a leave at the last mapped place. Every sample it maps must carry zero
// pressure, and the settings lock must not be free during its calls.
TEST_P(PenWhenTheTabletGoes, LeavesAtTheLastPlace) {
  const GoneCase& c = GetParam();
  info.vendorId = c.vendor;
  info.winUsb = c.vendor == corvex::kWinUsbVendor;
  info.penStatusLow = c.low;
  info.penStatusHigh = c.high;
  settings.reportRate = c.reportRate;
  settings.windowsInk = c.windowsInk;
  // Each sample sits at 300,200 with pressure 900, so any leftover pressure would show in the
  // made-up leave.
  for (uint8_t status : c.before) Pen9(status, 300, 200, 900);
  actions.calls.clear();
  actions.mappedSamples.clear();
  decode::LeaveWithTablet(view, env);
  EXPECT_THAT(actions.calls, ElementsAreArray(c.expected));
  EXPECT_FALSE(actions.lockFreeDuringCall);
  for (const PenSample& s : actions.mappedSamples) EXPECT_EQ(s.pressure, 0);
}

// A made-up leave runs the same steps as a real one: classify, map with status 0xC0 at the last
// place, inject and publish.
const std::vector<std::string> kLeaves{"classify", "map C0 300,200", "mouse", "publish C0"};

// A held barrel adds the pen[1] release, and ink replaces the mouse call. PastThinning shows that
// the leave is not thinned out at rate 2. The 0xC0/0x80 WinUSB device maps 0x80 but publishes
// 0xC0. A pen already gone, or never seen, gets no calls.
INSTANTIATE_TEST_SUITE_P(
    Pen, PenWhenTheTabletGoes,
    ::testing::Values(
        GoneCase{"TipDown", kHid, 0xA0, 0xC0, 1.0f, 0, {0xA0, 0xA1}, kLeaves},
        GoneCase{"BarrelHeld", kHid, 0xA0, 0xC0, 1.0f, 0, {0xA0, 0xA2},
                 {"classify", "map C0 300,200", "exec p0 pen[1] 0", "mouse", "publish C0"}},
        GoneCase{"Hovering", kHid, 0xA0, 0xC0, 1.0f, 0, {0xA0}, kLeaves},
        GoneCase{"PastThinning", kHid, 0xA0, 0xC0, 2.0f, 0, {0xA1}, kLeaves},
        GoneCase{"InkTipDown", kHid, 0xA0, 0xC0, 1.0f, 1, {0xA0, 0xA1},
                 {"classify", "map C0 300,200", "ink", "publish C0"}},
        GoneCase{"WinUsbTipDown", kWinUsb, 0x80, 0xC0, 1.0f, 0, {0x80, 0x81}, kLeaves},
        GoneCase{"WinUsb004DTipDown", kWinUsb, 0xC0, 0x80, 1.0f, 0, {0xC0, 0xC1},
                 {"classify", "map 80 300,200", "mouse", "publish C0"}},
        GoneCase{"AlreadyLeft", kHid, 0xA0, 0xC0, 1.0f, 0, {0xA0, 0xA1, 0xA0, 0xC0}, {}},
        GoneCase{"WinUsb004DAlreadyLeft", kWinUsb, 0xC0, 0x80, 1.0f, 0, {0xC0, 0x80}, {}},
        GoneCase{"NeverCame", kHid, 0xA0, 0xC0, 1.0f, 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no app profiles and the Krita class, 0xA3 is published as 0xA1, dropping the barrel bits.
TEST_F(DecoderTest, Class3WithoutProfileStripsTheButtons) {
  settings.apps.clear();
  actions.appClass = AppClass::Krita;
  Pen9(0xA3, 10, 10);
  EXPECT_THAT(actions.Calls("publish"), ElementsAre("publish A1"));
}

struct InkOffCase {
  const char* name;
  uint32_t winUsb;
  bool virtualHid;
  int mapResult;
  int32_t inkAfter;
  std::vector<std::string> injected;
};

class InkOffWithoutVirtualDevice : public DecoderTest,
                                   public ::testing::WithParamInterface<InkOffCase> {};

// A WinUSB device without a virtual device turns windowsInk off in the settings and falls back to
// the mouse. A HID device keeps ink, and a rejected sample changes nothing.
TEST_P(InkOffWithoutVirtualDevice, SwitchedOffForWinUsbOnly) {
  const InkOffCase& c = GetParam();
  info.winUsb = c.winUsb;
  actions.virtualHid = c.virtualHid;
  actions.mapResult = c.mapResult;
  settings.windowsInk = 1;
  Pen9(0xA0, 10, 10);
  EXPECT_EQ(settings.windowsInk, c.inkAfter);
  std::vector<std::string> injected = actions.Calls("mouse");
  for (const std::string& call : actions.Calls("ink")) injected.push_back(call);
  EXPECT_THAT(injected, ElementsAreArray(c.injected));
  // The lock is back to free after the store.
  ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
  ReleaseSRWLockExclusive(&lock);
  EXPECT_FALSE(actions.lockFreeDuringCall);
}

INSTANTIATE_TEST_SUITE_P(
    Pen, InkOffWithoutVirtualDevice,
    ::testing::Values(InkOffCase{"WinUsbNoDevice", 1, false, 0, 0, {"mouse"}},
                      InkOffCase{"WinUsbWithDevice", 1, true, 0, 1, {"ink"}},
                      InkOffCase{"HidNoDevice", 0, false, 0, 1, {"ink"}},
                      InkOffCase{"RejectedSample", 1, false, -1, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Key, dial and touch reports plus pen samples all reach exec or ink, and none of those calls
// finds the lock free. The exclusive acquire afterwards shows that no shared hold was left.
TEST_F(DecoderTest, SettingsLockIsHeldSharedForEveryCallAndReleasedAfter) {
  settings.apps.push_back(MakeProfile());
  info.reportMode = 0x03;
  Send({0x07, 0xE0, 0x00, 0x01, 0x01});
  Send({0x09, 0x42, 0x03, 0x01, 0x01});
  Send({0x09, 0x43, 0x01, 0x01});
  Pen9(0xA0, 10, 10);
  Pen9(0xA2, 10, 10);
  settings.windowsInk = 1;
  Pen9(0xA0, 10, 10);
  // One key, one dial and one touch entry, then the barrel press on 0xA2 and its release on the
  // next 0xA0.
  ASSERT_EQ(actions.Calls("exec").size(), 5u);  // key, dial, touch, barrel press and release
  ASSERT_EQ(actions.Calls("ink").size(), 1u);
  EXPECT_FALSE(actions.lockFreeDuringCall);
  ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
  ReleaseSRWLockExclusive(&lock);
}

// While capturing, only report 7 samples with status 0xC0 count. The first becomes point 1 and
// every later one overwrites point 2; each raises the count and posts one message.
TEST_F(DecoderTest, Report7CaptureTakesSamplesWithTheLeavingStatus) {
  state.captureActive = 1;
  Send({0x07, 0xC0, 0x10, 0x00, 0x20, 0x00});
  Send({0x07, 0xA1, 0x11, 0x00, 0x21, 0x00});  // not the leaving status: ignored
  Send({0x07, 0xC0, 0x30, 0x00, 0x40, 0x00});
  Send({0x07, 0xC0, 0x50, 0x00, 0x60, 0x00});  // later ones overwrite point 2
  EXPECT_EQ(state.capturedCount, 3);
  EXPECT_EQ(state.point1.x, 0x10);
  EXPECT_EQ(state.point1.y, 0x20);
  EXPECT_EQ(state.point2.x, 0x50);
  EXPECT_EQ(state.point2.y, 0x60);
  // No sample reaches the pipeline while capturing.
  EXPECT_THAT(actions.calls, ElementsAre("post 7 0", "post 7 0", "post 7 0"));
}

class Report9Capture : public DecoderTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Builds a report 9 sample in the wide layout when the parameter is true and in the narrow one
  // otherwise; the trailing bytes are the same in both.
  void Sample(uint8_t status, uint32_t x, uint32_t y) {
    if (GetParam()) {
      Send({0x09, 0x41, status, Lo(x), Hi(x), Top(x), Lo(y), Hi(y), Top(y), 0x00, 0x01});
    } else {
      Send({0x09, 0x41, status, Lo(x), Hi(x), Lo(y), Hi(y), 0x00, 0x01});
    }
  }
};

// A point is taken when the status goes from 0xA1 back to 0xA0, at the coordinates of the lifting
// sample. Hovering before any touch, or staying up, adds nothing.
TEST_P(Report9Capture, OnePointPerTapWhereTheTipLifts) {
  info.wideCoordinates = GetParam();
  state.captureActive = 1;
  Sample(0xA0, 1, 1);         // hovering before any touch: nothing
  Sample(0xA1, 2, 2);
  Sample(0xA1, 3, 3);
  Sample(0xA0, 0x1234, 0x2345);  // lift: point 1
  Sample(0xA0, 5, 5);         // still up: nothing
  Sample(0xA1, 6, 6);
  Sample(0xA0, 0x3456, 0x4567);  // second tap: point 2
  EXPECT_EQ(state.capturedCount, 2);
  EXPECT_EQ(state.point1.x, 0x1234);
  EXPECT_EQ(state.point1.y, 0x2345);
  EXPECT_EQ(state.point2.x, 0x3456);
  EXPECT_EQ(state.point2.y, 0x4567);
  EXPECT_THAT(actions.calls, ElementsAre("post 7 0", "post 7 0"));
}

INSTANTIATE_TEST_SUITE_P(Pen, Report9Capture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wide" : "Narrow"; });

// The touch seen while capturing is dropped once a sample arrives with capture off, so the later
// 0xA0 is no lift.
TEST_F(DecoderTest, APenSampleOutsideCaptureForgetsATouchSeenDuringIt) {
  state.captureActive = 1;
  Pen9(0xA1, 10, 10);
  state.captureActive = 0;
  Pen9(0xA0, 10, 10);
  state.captureActive = 1;
  Pen9(0xA0, 20, 20);
  EXPECT_EQ(state.capturedCount, 0);
  EXPECT_THAT(actions.Calls("post"), IsEmpty());
}

// With pen input disabled, a sample makes no call at all, and capture does not run either.
TEST_F(DecoderTest, CaptureIsIgnoredWhilePenInputIsDisabled) {
  state.captureActive = 1;
  state.penInputDisabled = 1;
  Pen9(0xA1, 10, 10);
  Pen9(0xA0, 10, 10);
  EXPECT_EQ(state.capturedCount, 0);
  EXPECT_THAT(actions.calls, IsEmpty());
}

}  // namespace
}  // namespace decoder_test
