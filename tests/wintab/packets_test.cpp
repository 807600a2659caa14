// Packets built from the ring for each lcPktData and lcPktMode, the queue
// seen through a context's read position, and the bounds kept when the
// section holds what no well-behaved process would write.
#include <gmock/gmock.h>

#include "tests/wintab/wintab_fixture.h"

namespace wintab_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class PacketTest : public LibraryTest {
 protected:
  uintptr_t OpenContext(WTPKT data, WTPKT mode = 0, LONG extX = 10000, LONG extY = 10000,
                        LONG orgX = 0, LONG orgY = 0) {
    LOGCONTEXTA context = ContextA(data, mode);
    context.lcOutExtX = extX;
    context.lcOutExtY = extY;
    context.lcOutOrgX = orgX;
    context.lcOutOrgY = orgY;
    return Open(context);
  }

  // One packet of `words` 32-bit values through WTPacketsGet.
  std::vector<uint32_t> Next(uintptr_t h, size_t words) {
    std::vector<uint32_t> packet(words + 4, 0xEEEEEEEE);
    EXPECT_EQ(library->PacketsGet(h, 1, packet.data()), 1);
    EXPECT_EQ(packet[words], 0xEEEEEEEEu) << "written past the packet";
    packet.resize(words);
    return packet;
  }

  std::vector<uint32_t> Exact(uintptr_t h, uint32_t serial, size_t words) {
    std::vector<uint32_t> packet(words, 0);
    EXPECT_TRUE(library->Packet(h, serial, packet.data()));
    return packet;
  }
};

TEST_F(PacketTest, DefaultLayoutIsTwentyEightBytes) {
  const uintptr_t h = OpenContext(0x15C0);
  EXPECT_EQ(movrel::PacketSize(0x15C0), 28u);
  Publish(0xA1, 25000, 15000, 4000, 1800, 600);
  EXPECT_THAT(Next(h, 7), ElementsAre(1u, 5000u, 5000u, 4000u, 1800u, 600u, 0u));
}

TEST_F(PacketTest, EveryFieldInItsOrder) {
  host.tick = 7000;
  const uintptr_t h = OpenContext(0x3FFF);
  EXPECT_EQ(movrel::PacketSize(0x3FFF), 12 * 4 + 2 * 12u);
  EXPECT_EQ(movrel::PacketSize(0xFFFFFFFF), movrel::PacketSize(0x3FFF)) << "higher bits ignored";
  const uint32_t serial = Publish(0xA3, 50000, 0, 8191, 3599, 450);
  EXPECT_THAT(Next(h, 18), ElementsAreArray<uint32_t>({
                               static_cast<uint32_t>(h),  // context
                               4,                          // status: pressing
                               7005,                       // time: tick + 5
                               0x40 | 0x80 | 0x400,        // changed: buttons, x, pressure
                               serial,                     // serial
                               1,                          // cursor: the pen tip
                               3,                          // buttons
                               10000, 0,                   // x, y
                               0,                          // z
                               8191,                       // pressure
                               0,                          // tangent pressure
                               3599, 450, 0,               // orientation
                               0, 0, 0}));                 // rotation
}

TEST_F(PacketTest, TheEraserFlagInvertsTheStatusAndTheCursor) {
  const uintptr_t h = OpenContext(PK_STATUS | PK_CURSOR);
  section->cursorFlag = 1;
  Publish(0xA1, 0, 0, 100);
  Publish(0xA0, 0, 0, 0);
  EXPECT_THAT(Next(h, 2), ElementsAre(4u | 0x10u, 2u));
  EXPECT_THAT(Next(h, 2), ElementsAre(0x10u, 2u));
}

struct CoordinateCase {
  const char* what;
  uint32_t sample;
  LONG extent, origin;
  uint32_t get;     // WTPacketsGet: the scaled term truncated first
  uint32_t packet;  // WTPacket: the final value truncated
};

TEST_F(PacketTest, CoordinatesScaleToTheOutputExtentAndItsSign) {
  const CoordinateCase cases[] = {
      {"middle", 25000, 10000, 0, 5000, 5000},
      {"middle, negative extent", 25000, -10000, 0, 5000, 5000},
      {"a fifth, negative extent", 10000, -10000, 0, 8000, 8000},
      {"origin added", 25000, 10000, 300, 5300, 5300},
      {"origin ignored with a negative extent", 25000, -10000, 300, 5000, 5000},
      {"fraction, negative extent", 1, -10000, 0, 10000, 9999},
      {"fraction below a negative origin", 1, 10000, -10,
       static_cast<uint32_t>(-10), static_cast<uint32_t>(-9)},
      {"far edge", 50000, 1920, 0, 1920, 1920},
  };
  for (const CoordinateCase& c : cases) {
    const uintptr_t h = OpenContext(PK_X, 0, c.extent, 10000, c.origin);
    const uint32_t serial = Publish(0xA1, c.sample, 0, 0);
    uint32_t got = 0;
    ASSERT_EQ(library->PacketsPeek(h, 1, &got), 1) << c.what;
    EXPECT_EQ(got, c.get) << c.what;
    EXPECT_THAT(Exact(h, serial, 1), ElementsAre(c.packet)) << c.what;
    library->Close(h);
  }
}

TEST_F(PacketTest, YGrowsUpwardWithAPositiveExtentAndDownwardWithANegativeOne) {
  const uintptr_t up = OpenContext(PK_Y, 0, 10000, 1080);
  const uintptr_t down = OpenContext(PK_Y, 0, 10000, -1080);
  // The service publishes 30000 minus the row: the top of the desktop.
  Publish(0xA0, 0, 30000, 0);
  Publish(0xA0, 0, 7500, 0);  // three quarters down
  EXPECT_THAT(Next(up, 1), ElementsAre(1080u));
  EXPECT_THAT(Next(up, 1), ElementsAre(270u));
  EXPECT_THAT(Next(down, 1), ElementsAre(0u));
  EXPECT_THAT(Next(down, 1), ElementsAre(810u));
}

TEST_F(PacketTest, RelativeFieldsAreDifferencesFromThePreviousSample) {
  const uintptr_t h = OpenContext(PK_TIME | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE,
                                  PK_TIME | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE);
  Publish(0xA0, 20000, 20000, 0);
  Publish(0xA1, 25000, 17000, 3000);  // tip down
  Publish(0xA1, 24000, 17000, 1000);
  Publish(0xA0, 24000, 17000, 0);     // tip up
  Publish(0xA2, 24000, 17000, 0);     // a barrel button: no tip change
  Next(h, 5);
  EXPECT_THAT(Next(h, 5), ElementsAre(5u, 0x00020000u, 1000u, static_cast<uint32_t>(-1000), 3000u));
  EXPECT_THAT(Next(h, 5), ElementsAre(5u, 0u, static_cast<uint32_t>(-200), 0u, static_cast<uint32_t>(-2000)));
  EXPECT_THAT(Next(h, 5), ElementsAre(5u, 0x00010000u, 0u, 0u, static_cast<uint32_t>(-1000)));
  EXPECT_THAT(Next(h, 5), ElementsAre(5u, 0u, 0u, 0u, 0u));
}

TEST_F(PacketTest, ChangedBitsAfterProximityAndBetweenSamples) {
  const uintptr_t h = OpenContext(PK_CHANGED | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE);
  const uint32_t entry = Publish(0xA0, 100, 0, 0);
  library->Dispatch({entry, corvex::kNoticeEnter, {0, 0, 0}});
  Publish(0xA1, 100, 50, 10);
  Publish(0xA1, 100, 50, 10);
  // The first sample after the entry: what it holds (x), not what changed.
  EXPECT_EQ(Next(h, 5)[0], 0x80u);
  EXPECT_EQ(Next(h, 5)[0], 0x40u | 0x100u | 0x400u);
  EXPECT_EQ(Next(h, 5)[0], 0u);

  // Only selected fields are reported.
  const uintptr_t some = OpenContext(PK_CHANGED | PK_Y);
  Publish(0xA0, 900, 900, 0);
  EXPECT_EQ(Next(some, 2)[0], 0x100u);
}

TEST_F(PacketTest, NoFieldsAndNoModeGiveNoPackets) {
  const uintptr_t h = OpenContext(0);
  Publish(0xA1, 1, 1, 1);
  uint32_t buffer[4] = {};
  EXPECT_EQ(library->PacketsGet(h, 4, buffer), 0);
  EXPECT_EQ(library->PacketsGet(h, 4, nullptr), 0);
  EXPECT_FALSE(library->Packet(h, 0, buffer));
}

// --- the queue -----------------------------------------------------------------------

TEST_F(PacketTest, QueueHoldsWhatWasPublishedSinceTheContextWasEnabled) {
  Publish(0xA0, 1, 1, 0);
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  for (int i = 0; i < 3; ++i) Publish(0xA1, 1, 1, 1);
  uint32_t serials[8] = {};
  EXPECT_EQ(library->PacketsPeek(h, 8, serials), 3);
  EXPECT_EQ(library->PacketsGet(h, 8, serials), 3) << "peeking left the queue as it was";
  EXPECT_THAT(std::vector<uint32_t>(serials, serials + 3), ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(library->PacketsGet(h, 8, serials), 0);
  EXPECT_EQ(library->PacketsGet(h, 0, serials), 0);
  EXPECT_EQ(library->PacketsGet(h, -3, serials), 0);
}

TEST_F(PacketTest, FlushingEmptiesTheQueueOrPartOfIt) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  EXPECT_EQ(library->PacketsGet(h, 10, nullptr), 0) << "an empty queue";
  for (int i = 0; i < 5; ++i) Publish(0xA1, 1, 1, 1);
  EXPECT_EQ(library->PacketsGet(h, 2, nullptr), 2);
  uint32_t serial = 0;
  EXPECT_EQ(library->PacketsPeek(h, 1, &serial), 1);
  EXPECT_EQ(serial, 2u);
  EXPECT_EQ(library->PacketsGet(h, 100, nullptr), 3) << "more than it holds: all of it";
  EXPECT_EQ(library->PacketsGet(h, 100, &serial), 0);
  EXPECT_EQ(library->PacketsGet(h, -1, nullptr), 0) << "a negative count moves nothing back";
  EXPECT_EQ(section->readPosition[h], 5u);
}

TEST_F(PacketTest, TheQueueSizeLimitsOneGet) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  for (int i = 0; i < 40; ++i) Publish(0xA1, 1, 1, 1);
  std::vector<uint32_t> serials(64);
  EXPECT_EQ(library->QueueSizeGet(h), 32);
  EXPECT_EQ(library->PacketsGet(h, 64, serials.data()), 32);
  EXPECT_EQ(library->PacketsGet(h, 64, serials.data()), 8) << "the 33rd needs a second call";
  EXPECT_EQ(serials[0], 32u);

  // Any size is taken, for the whole process; none at all means no limit.
  const uintptr_t second = OpenContext(PK_SERIAL_NUMBER);
  EXPECT_TRUE(library->QueueSizeSet(h, 0));
  EXPECT_EQ(library->QueueSizeGet(second), 0);
  for (int i = 0; i < 40; ++i) Publish(0xA1, 1, 1, 1);
  EXPECT_EQ(library->PacketsGet(second, 64, serials.data()), 40);
  EXPECT_TRUE(library->QueueSizeSet(h, -5));
  EXPECT_EQ(library->QueueSizeGet(h), -5);
  EXPECT_EQ(other->QueueSizeGet(h), 32) << "another process keeps its own";
}

TEST_F(PacketTest, PacketBySerialTakesItAndEveryOlderOneOutOfTheQueue) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER | PK_NORMAL_PRESSURE);
  for (uint32_t i = 0; i < 5; ++i) Publish(0xA1, 1, 1, 100 + i);
  EXPECT_THAT(Exact(h, 3, 2), ElementsAre(3u, 103u));
  uint32_t packet[2] = {};
  EXPECT_FALSE(library->Packet(h, 3, packet)) << "a second time";
  EXPECT_FALSE(library->Packet(h, 1, packet)) << "older than the queue";
  EXPECT_FALSE(library->Packet(h, 5, packet)) << "not published yet";
  EXPECT_FALSE(library->Packet(h, 4, nullptr));
  EXPECT_EQ(library->PacketsGet(h, 8, nullptr), 1) << "only serial 4 is left";
}

TEST_F(PacketTest, DataGetCopiesARangeAndSaysHowFarTheQueueReaches) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  for (int i = 0; i < 10; ++i) Publish(0xA1, 1, 1, 1);
  std::vector<uint32_t> serials(20, 0xEEEEEEEE);
  int count = -1;
  EXPECT_EQ(library->DataPeek(h, 2, 5, 20, serials.data(), &count), 4);
  EXPECT_EQ(count, 4);
  serials.assign(20, 0xEEEEEEEE);
  EXPECT_EQ(library->DataGet(h, 2, 20, 3, serials.data(), &count), 9)
      << "the last serial in the queue less the first, plus one";
  EXPECT_EQ(count, 3);
  EXPECT_THAT(std::vector<uint32_t>(serials.begin(), serials.begin() + 4),
              ElementsAre(2u, 3u, 4u, 0xEEEEEEEEu));
  EXPECT_EQ(section->readPosition[h], 5u);

  // A maximum of none copies none, however far the range reaches.
  count = -1;
  EXPECT_EQ(library->DataGet(h, 5, 9, 0, serials.data(), &count), 5);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(serials[4], 0xEEEEEEEEu);

  // The count is cleared before the handle is looked at by WTDataGet only.
  count = -1;
  EXPECT_EQ(library->DataGet(99, 0, 1, 1, serials.data(), &count), 0);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(library->DataPeek(99, 0, 1, 1, serials.data(), &count), 0);
  EXPECT_EQ(count, -1);
}

TEST_F(PacketTest, QueuePacketsReportTheProximitySerialAndTheCounter) {
  const uintptr_t h = OpenContext(PK_X);
  Publish(0xA0, 1, 1, 0);
  Publish(0xA0, 1, 1, 0);
  section->proximitySerial[h] = 1;
  EXPECT_EQ(library->QueuePackets(h), 2u * 65536u + 1u);
  UINT oldest = 0, newest = 0;
  EXPECT_TRUE(library->QueuePacketsEx(h, &oldest, &newest));
  EXPECT_EQ(oldest, 1u);
  EXPECT_EQ(newest, 2u);
  EXPECT_FALSE(library->QueuePacketsEx(h, nullptr, &newest));
  EXPECT_EQ(library->QueuePackets(0), 0u);
}

TEST_F(PacketTest, EveryPacketCallRefusesABadHandle) {
  OpenContext(PK_X);
  Publish(0xA0, 1, 1, 0);
  uint32_t buffer[8] = {};
  int count = 0;
  UINT a = 0, b = 0;
  for (uintptr_t bad : {uintptr_t{0}, uintptr_t{2}, uintptr_t{30}, ~uintptr_t{0}}) {
    EXPECT_EQ(library->PacketsGet(bad, 1, buffer), 0);
    EXPECT_EQ(library->PacketsPeek(bad, 1, buffer), 0);
    EXPECT_FALSE(library->Packet(bad, 0, buffer));
    EXPECT_EQ(library->DataGet(bad, 0, 0, 1, buffer, &count), 0);
    EXPECT_EQ(library->QueuePackets(bad), 0u);
    EXPECT_FALSE(library->QueuePacketsEx(bad, &a, &b));
    EXPECT_EQ(library->QueueSizeGet(bad), 0);
    EXPECT_FALSE(library->QueueSizeSet(bad, 4));
  }
  EXPECT_EQ(buffer[0], 0u);
}

// --- what another process may have left in the section ------------------------------

TEST_F(PacketTest, AReadPositionAheadOfTheCounterCopiesNoMoreThanAsked) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  for (int i = 0; i < 3; ++i) Publish(0xA1, 1, 1, 1);
  section->readPosition[h] = 100;  // the queue now looks four thousand million long
  std::vector<uint32_t> serials(6, 0xEEEEEEEE);
  EXPECT_EQ(library->PacketsGet(h, 4, serials.data()), 4);
  EXPECT_EQ(serials[4], 0xEEEEEEEEu);
  int count = 0;
  EXPECT_EQ(library->DataGet(h, 200, 0xFFFFFFFF, 2, serials.data(), &count), 3 - 200 + 1);
  EXPECT_EQ(count, 0) << "serial 200 was never published";
  EXPECT_EQ(serials[4], 0xEEEEEEEEu);
}

TEST_F(PacketTest, SerialsAcrossTheirWrapStayInTheQueue) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  section->counter = 0xFFFFFFFE;
  section->readPosition[h] = 0xFFFFFFFE;
  for (int i = 0; i < 4; ++i) Publish(0xA1, 1, 1, 1);
  EXPECT_EQ(section->counter, 2u);
  EXPECT_THAT(Exact(h, 0xFFFFFFFF, 1), ElementsAre(0xFFFFFFFFu));
  uint32_t serials[4] = {};
  EXPECT_EQ(library->PacketsGet(h, 4, serials), 2);
  EXPECT_THAT(std::vector<uint32_t>(serials, serials + 2), ElementsAre(0u, 1u));
}

// The ring keeps the last thousand samples: a context that fell further
// behind gets the oldest one kept next, never a newer sample that took the
// slot of an old serial.
TEST_F(PacketTest, AContextFurtherBehindThanTheRingResumesAtTheOldestSampleKept) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER | PK_NORMAL_PRESSURE);
  for (uint32_t serial = 0; serial < corvex::kDrawRingSlots + 5; ++serial) Publish(0xA1, 1, 1, serial + 1);
  uint32_t packet[2] = {};
  EXPECT_FALSE(library->Packet(h, 4, packet)) << "serial 4 was written over";
  EXPECT_THAT(Next(h, 2), ElementsAre(5u, 6u));
  EXPECT_THAT(Exact(h, 1004, 2), ElementsAre(1004u, 1005u));
}

// The ends of what WTPacket reaches back to: the oldest serial the ring
// still keeps is taken, the one before it is not, also across the wrap of
// the serials.
class OldestKept : public PacketTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(OldestKept, IsTheLastSerialWTPacketReaches) {
  const uint32_t start = GetParam();
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER | PK_NORMAL_PRESSURE);
  section->counter = start;
  section->readPosition[h] = start;
  for (uint32_t n = 0; n < corvex::kDrawRingSlots + 7; ++n) Publish(0xA1, 1, 1, n % 8000 + 1);
  const uint32_t oldest = section->counter - corvex::kDrawRingSlots;
  uint32_t packet[2] = {};
  EXPECT_FALSE(library->Packet(h, oldest - 1, packet)) << "written over";
  EXPECT_EQ(section->readPosition[h], start) << "a refused serial leaves the queue as it was";
  EXPECT_THAT(Exact(h, oldest, 2), ElementsAre(oldest, 8u));
  EXPECT_EQ(section->readPosition[h], oldest + 1);
}

// The second start ends a few samples past the wrap of the counter.
INSTANTIATE_TEST_SUITE_P(Starts, OldestKept, ::testing::Values(0u, 0xFFFFFC18u));

TEST_F(PacketTest, ASectionWithoutExtentsGivesZeroCoordinates) {
  const uintptr_t h = OpenContext(PK_X | PK_Y);
  section->extentX = 0;
  section->extentY = 0;
  Publish(0xA1, 400, 400, 1);
  EXPECT_THAT(Next(h, 2), ElementsAre(0u, 0u));
}

TEST_F(PacketTest, AnyCharacterSetButWideLeavesTheAnsiEntryInForce) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  section->wide[h] = 7;
  Publish(0xA1, 1, 1, 1);
  EXPECT_THAT(Next(h, 1), ElementsAre(0u));
}

}  // namespace
}  // namespace wintab_test
