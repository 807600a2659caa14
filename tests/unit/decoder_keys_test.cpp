// Express keys, on-screen keys, the dial and touch: which assignment of which
// profile runs with which argument.
#include <gmock/gmock.h>

#include <functional>

#include "tests/unit/decoder_fixture.h"

namespace decoder_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Report 7 carries express keys as a bit mask in byte 4, so bit 2 runs hotkey[2] with 1. The
// all-zero release runs the key last pressed with 0, which means the decoder keeps that key
// between reports.
TEST_F(DecoderTest, Report7KeyReleaseRunsTheKeyLastPressed) {
  Send({0x07, 0xE0, 0x00, 0x01, 0x04});
  Send({0x07, 0xE0, 0x00, 0x01, 0x00});
  Send({0x07, 0xE0, 0x00, 0x01, 0x08});
  Send({0x07, 0xE0, 0x00, 0x01, 0x00});
  EXPECT_THAT(actions.calls, ElementsAre("exec p0 hotkey[2] 1", "exec p0 hotkey[2] 0",
                                         "exec p0 hotkey[3] 1", "exec p0 hotkey[3] 0"));
}

// Report 9, type 0x42, sub-report 1 holds the state in byte 3 and a 24-bit key mask in bytes 4..6.
// 0x20 is bit 5, so hotkey[5] runs with the state as its argument.
TEST_F(DecoderTest, Report9KeyStateIsThePressedArgument) {
  Send({0x09, 0x42, 0x01, 0x01, 0x20, 0x00, 0x00});
  Send({0x09, 0x42, 0x01, 0x00, 0x20, 0x00, 0x00});
  EXPECT_THAT(actions.calls, ElementsAre("exec p0 hotkey[5] 1", "exec p0 hotkey[5] 0"));
}

// One express-key report per case, on a chosen product, key count and dial count; ringBefore and
// ringAfter check which ring half the dial will use.
struct KeyCase {
  const char* name;
  uint16_t vendor;
  uint16_t product;
  uint8_t hotkeyCount;
  uint8_t dialCount;
  uint32_t code;
  uint8_t ringBefore;
  std::vector<std::string> calls;
  uint8_t ringAfter;
};

class ExpressKeys : public DecoderTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ExpressKeys, ProductRules) {
  const KeyCase& c = GetParam();
  info.vendorId = c.vendor;
  info.productId = c.product;
  info.hotkeyCount = c.hotkeyCount;
  info.dialCount = c.dialCount;
  state.ringMode = c.ringBefore;
  // Lo, Hi and Top lay out the 24-bit code low byte first, so 0x10000 lands in byte 6.
  Send({0x09, 0x42, 0x01, 0x01, Lo(c.code), Hi(c.code), Top(c.code)});
  EXPECT_THAT(actions.calls, ElementsAreArray(c.calls));
  EXPECT_EQ(state.ringMode, c.ringAfter);
}

constexpr uint16_t kTablet = corvex::kTabletVendor;
constexpr uint16_t kOther = corvex::kWinUsbVendor;

// A code with exactly one bit below hotkeyCount selects that key, otherwise nothing runs. Product
// 0x0005 on the tablet vendor moves each key down one entry, and 0x1005 has only a centre key,
// entry 0. Elsewhere the centre key (bit 16) is entry hotkeyCount and needs a dial. Ring keys
// (bits 6 and 7 on 0x0007, bits 8 and 9 on 0x1006) also set ringMode to 0 or 1 when a dial exists;
// other keys leave it alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, ExpressKeys,
    ::testing::Values(
        KeyCase{"OneBitOneKey", kTablet, 0x0101, 8, 1, 0x08, 0, {"exec p0 hotkey[3] 1"}, 0},
        KeyCase{"TwoBitsNoKey", kTablet, 0x0101, 8, 1, 0x0C, 0, {}, 0},
        KeyCase{"BitAtCountNoKey", kTablet, 0x0101, 8, 1, 0x100, 0, {}, 0},
        KeyCase{"ShiftedOn0005", kTablet, 0x0005, 8, 1, 0x08, 0, {"exec p0 hotkey[2] 1"}, 0},
        KeyCase{"NotShiftedOnOtherVendor", kOther, 0x0005, 8, 1, 0x08, 0, {"exec p0 hotkey[3] 1"}, 0},
        KeyCase{"NoExpressKeysOn1005", kTablet, 0x1005, 8, 1, 0x01, 0, {}, 0},
        KeyCase{"CentreKeyOn1005IsEntry0", kTablet, 0x1005, 8, 1, 0x10000, 0, {"exec p0 hotkey[0] 1"}, 0},
        KeyCase{"CentreKeyFollowsLastKey", kTablet, 0x0101, 8, 1, 0x10000, 0, {"exec p0 hotkey[8] 1"}, 0},
        KeyCase{"CentreKeyNeedsADial", kTablet, 0x0101, 8, 0, 0x10000, 0, {}, 0},
        KeyCase{"Ring0On0007", kTablet, 0x0007, 8, 1, 0x40, 1, {"exec p0 hotkey[6] 1"}, 0},
        KeyCase{"Ring1On0007", kTablet, 0x0007, 8, 1, 0x80, 0, {"exec p0 hotkey[7] 1"}, 1},
        KeyCase{"NoRingKeysWithoutDial", kTablet, 0x0007, 8, 0, 0x80, 0, {"exec p0 hotkey[7] 1"}, 0},
        KeyCase{"Ring0On1006", kTablet, 0x1006, 10, 1, 0x100, 1, {"exec p0 hotkey[8] 1"}, 0},
        KeyCase{"Ring1On1006", kTablet, 0x1006, 10, 1, 0x200, 0, {"exec p0 hotkey[9] 1"}, 1},
        KeyCase{"OtherKeysKeepTheRing", kTablet, 0x1006, 10, 1, 0x40, 1, {"exec p0 hotkey[6] 1"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct SoftkeyCase {
  const char* name;
  uint8_t softkeyCount;
  uint32_t code;
  uint8_t state;
  std::vector<std::string> calls;
};

class Softkeys : public DecoderTest, public ::testing::WithParamInterface<SoftkeyCase> {};

// Sub-report 2 picks one on-screen key from a one-hot mask and passes byte 3 unchanged, even 2. A
// zero mask, two bits, or a bit at or past softkeyCount (bit 4 with 4 keys) runs nothing.
TEST_P(Softkeys, OneBitRunsItsEntryWithTheState) {
  const SoftkeyCase& c = GetParam();
  info.softkeyCount = c.softkeyCount;
  Send({0x09, 0x42, 0x02, c.state, Lo(c.code), Hi(c.code), Top(c.code)});
  EXPECT_THAT(actions.calls, ElementsAreArray(c.calls));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Softkeys,
    ::testing::Values(SoftkeyCase{"Pressed", 8, 0x04, 1, {"exec p0 softkey[2] 1"}},
                      SoftkeyCase{"Released", 8, 0x04, 0, {"exec p0 softkey[2] 0"}},
                      SoftkeyCase{"StatePassedAsIs", 8, 0x01, 2, {"exec p0 softkey[0] 2"}},
                      SoftkeyCase{"BeyondCount", 4, 0x10, 1, {}},
                      SoftkeyCase{"NoBit", 8, 0x00, 1, {}},
                      SoftkeyCase{"TwoBits", 8, 0x05, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecoderTest, TouchAreaIsOneHotAndAnUnknownAreaKeepsTheLastIndex) {
  // Touch reports (0x43) carry the state in byte 2 and a one-hot area in byte 3. 0x08 stores
  // touchIndex 3, the two-bit 0x03 is not a single area so the release reuses index 3, and 0x80
  // runs touch[7] with state 5.
  Send({0x09, 0x43, 0x01, 0x08});
  EXPECT_EQ(state.touchIndex, 3);
  Send({0x09, 0x43, 0x00, 0x03});
  Send({0x09, 0x43, 0x05, 0x80});
  EXPECT_THAT(actions.calls,
              ElementsAre("exec p0 touch[3] 1", "exec p0 touch[3] 0", "exec p0 touch[7] 5"));
}

struct DialCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint8_t ringBefore;
  uint8_t ringAfter;
  std::vector<std::string> calls;
};

class DialCodes : public DecoderTest, public ::testing::WithParamInterface<DialCase> {};

// Current entries: 1 in half 0, 2 in half 1 (dial list index 6).
TEST_P(DialCodes, RingModeAndDirection) {
  const DialCase& c = GetParam();
  // Half 0 uses dial entries 0..3 and half 1 uses entries 4..7, so current index 2 in half 1 is
  // dial[6].
  settings.apps[0]->currentDialIndex[0] = 1;
  settings.apps[0]->currentDialIndex[1] = 2;
  state.ringMode = c.ringBefore;
  uint8_t record[decode::kRecordSize] = {};
  std::copy(c.bytes.begin(), c.bytes.end(), record);
  decode::DecodeReport(view, env, record);
  EXPECT_EQ(state.ringMode, c.ringAfter);
  EXPECT_THAT(actions.calls, ElementsAreArray(c.calls));
}

// Codes 1 and 2 select ring half 0 and codes 3 and 4 select half 1; odd codes run with 0 and even
// codes with 1. Any other code keeps the ring and runs with 1, and a zero byte 3 only moves the
// ring. In report 7 the dial sits behind 0x10 in byte 3, and direction 1 runs with 1 and 2 with 0,
// the reverse of report 9.
INSTANTIATE_TEST_SUITE_P(
    Dial, DialCodes,
    ::testing::Values(
        DialCase{"Code1", {0x09, 0x42, 0x03, 0x01, 0x01}, 1, 0, {"exec p0 dial[1] 0"}},
        DialCase{"Code2", {0x09, 0x42, 0x03, 0x01, 0x02}, 1, 0, {"exec p0 dial[1] 1"}},
        DialCase{"Code3", {0x09, 0x42, 0x03, 0x01, 0x03}, 0, 1, {"exec p0 dial[6] 0"}},
        DialCase{"Code4", {0x09, 0x42, 0x03, 0x01, 0x04}, 0, 1, {"exec p0 dial[6] 1"}},
        DialCase{"OtherCodeKeepsRing", {0x09, 0x42, 0x03, 0x01, 0x07}, 1, 1, {"exec p0 dial[6] 1"}},
        DialCase{"NotTurnedOnlySetsRing", {0x09, 0x42, 0x03, 0x00, 0x03}, 0, 1, {}},
        DialCase{"Report7Direction1", {0x07, 0xE0, 0x00, 0x10, 0x01}, 1, 0, {"exec p0 dial[1] 1"}},
        DialCase{"Report7Direction0", {0x07, 0xE0, 0x00, 0x10, 0x02}, 1, 0, {"exec p0 dial[1] 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GuardCase {
  const char* name;
  DWORD start;
  DWORD gap;
  size_t runs;
};

class DialGuard : public DecoderTest, public ::testing::WithParamInterface<GuardCase> {};

// Turns 59 ms apart run once and turns 60 ms apart run twice. Starting at 0xFFFFFFF0 makes the
// second turn pass the 32-bit tick wrap, and the gap must still count as 30 or 70.
TEST_P(DialGuard, TurnsCloserThan60msRunOnce) {
  const GuardCase& c = GetParam();
  clock.SetTick(c.start);
  Send({0x09, 0x42, 0x03, 0x01, 0x02});
  clock.Advance(c.gap);
  Send({0x09, 0x42, 0x03, 0x01, 0x02});
  EXPECT_EQ(actions.Calls("exec").size(), c.runs);
}

INSTANTIATE_TEST_SUITE_P(Dial, DialGuard,
                         ::testing::Values(GuardCase{"Gap30", 5000, 30, 1},
                                           GuardCase{"Gap59", 5000, 59, 1},
                                           GuardCase{"Gap60", 5000, 60, 2},
                                           GuardCase{"AcrossTickWrap30", 0xFFFFFFF0u, 30, 1},
                                           GuardCase{"AcrossTickWrap70", 0xFFFFFFF0u, 70, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The guard counts from the last turn that ran: the turn at 40 ms is dropped without resetting it,
// so the one at 70 ms runs.
TEST_F(DecoderTest, AnIgnoredTurnDoesNotRestartTheGuard) {
  Send({0x09, 0x42, 0x03, 0x01, 0x02});
  clock.Advance(40);
  Send({0x09, 0x42, 0x03, 0x01, 0x02});
  clock.Advance(30);  // 70 ms after the turn that ran
  Send({0x09, 0x42, 0x03, 0x01, 0x02});
  EXPECT_EQ(actions.Calls("exec").size(), 2u);
}

// The guard's time lives in DecoderGlobals, which env shares, so a turn on a second tablet 30 ms
// later is dropped. That view has no settings lock, so CheckLock skips it.
TEST_F(DecoderTest, TheGuardIsSharedByAllTablets) {
  DeviceInfo otherInfo = info;
  TabletSettings otherSettings;
  otherSettings.apps.push_back(MakeProfile());
  TabletRunState otherState;
  MappedSample otherMapped;
  TabletView other{nullptr, otherInfo, otherSettings, otherState, otherMapped, nullptr};
  const uint8_t turn[decode::kRecordSize] = {0x09, 0x42, 0x03, 0x01, 0x02};
  decode::DecodeReport(view, env, turn);
  clock.Advance(30);
  decode::DecodeReport(other, env, turn);
  EXPECT_EQ(actions.Calls("exec").size(), 1u);
}

// With profile 1 active, keys, softkeys, dial and touch run entries from p1. The barrel button
// (0xA0, then 0xA2) still runs pen[1] of profile 0.
TEST_F(DecoderTest, KeysDialAndTouchUseTheActiveProfileButBarrelButtonsTheFirst) {
  settings.apps.push_back(MakeProfile());
  actions.activeProfile = 1;
  Send({0x07, 0xE0, 0x00, 0x01, 0x01});
  Send({0x09, 0x42, 0x02, 0x01, 0x01, 0x00, 0x00});
  Send({0x09, 0x42, 0x03, 0x01, 0x01});
  Send({0x09, 0x43, 0x01, 0x01});
  Pen9(0xA0, 10, 10);
  Pen9(0xA2, 10, 10);
  EXPECT_THAT(actions.Calls("exec"),
              ElementsAre("exec p1 hotkey[0] 1", "exec p1 softkey[0] 1", "exec p1 dial[0] 0",
                          "exec p1 touch[0] 1", "exec p0 pen[1] 1"));
}

// Device counts promise entries that the profile does not hold: the event
// is ignored.
struct MissingCase {
  const char* name;
  // Runs before the records and cuts the profiles, or the active profile, below what DeviceInfo
  // promises.
  std::function<void(TabletSettings&, RecordingActions&)> shrink;
  std::vector<std::vector<uint8_t>> records;
};

class MissingEntries : public DecoderTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingEntries, EventIsIgnored) {
  const MissingCase& c = GetParam();
  c.shrink(settings, actions);
  // The records go in order onto the same state, so every path must handle the missing entry
  // without an exec.
  for (const auto& bytes : c.records) {
    uint8_t record[decode::kRecordSize] = {};
    std::copy(bytes.begin(), bytes.end(), record);
    decode::DecodeReport(view, env, record);
  }
  EXPECT_THAT(actions.Calls("exec"), IsEmpty());
}

const std::vector<uint8_t> kKey4 = {0x09, 0x42, 0x01, 0x01, 0x04, 0x00, 0x00};
const std::vector<uint8_t> kCentreKey = {0x09, 0x42, 0x01, 0x01, 0x00, 0x00, 0x01};
const std::vector<uint8_t> kDialHalf0 = {0x09, 0x42, 0x03, 0x01, 0x01};
const std::vector<uint8_t> kDialHalf1 = {0x09, 0x42, 0x03, 0x01, 0x03};

// Each case takes away one thing an event needs: every profile, the active profile, hotkey index
// 2, the centre key's index 8, one entry set to null, the dial's second half, a dial index outside
// 0..3, softkey index 2, touch index 3, or the pen entry for the second record's button.
// DecodeReport must then run nothing.
INSTANTIATE_TEST_SUITE_P(
    Robustness, MissingEntries,
    ::testing::Values(
        MissingCase{"NoProfileAtAll", [](TabletSettings& s, RecordingActions&) { s.apps.clear(); },
                    {kKey4, kCentreKey, kDialHalf0, {0x09, 0x43, 0x01, 0x01},
                     {0x09, 0x41, 0xA0, 1, 0, 1, 0}, {0x09, 0x41, 0xA2, 1, 0, 1, 0}}},
        MissingCase{"NoActiveProfile", [](TabletSettings&, RecordingActions& a) { a.activeProfile = -1; },
                    {kKey4, kDialHalf0, {0x09, 0x43, 0x01, 0x01}, {0x09, 0x42, 0x02, 0x01, 0x01}}},
        MissingCase{"FewerHotkeysThanKeys",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->hotkeys.resize(2); },
                    {kKey4}},
        MissingCase{"NoCentreKeyEntry",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->hotkeys.resize(8); },
                    {kCentreKey}},
        MissingCase{"HoleInTheList",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->hotkeys[2].reset(); },
                    {kKey4}},
        MissingCase{"DialListOfOneHalf",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->dial.resize(4); },
                    {kDialHalf1}},
        MissingCase{"DialIndexBeyondHalf",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->currentDialIndex[0] = 4; },
                    {kDialHalf0}},
        MissingCase{"NegativeDialIndex",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->currentDialIndex[1] = -1; },
                    {kDialHalf1}},
        MissingCase{"FewerSoftkeys",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->softkeys.resize(2); },
                    {{0x09, 0x42, 0x02, 0x01, 0x04}}},
        MissingCase{"FewerTouchAreas",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->touch.resize(3); },
                    {{0x09, 0x43, 0x01, 0x08}}},
        MissingCase{"OneBarrelEntry",
                    [](TabletSettings& s, RecordingActions&) { s.apps[0]->penButtons.resize(2); },
                    {{0x09, 0x41, 0xA0, 1, 0, 1, 0}, {0x09, 0x41, 0xA4, 1, 0, 1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace decoder_test
