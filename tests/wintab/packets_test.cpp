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
                               0,                          // status: in the context, nothing amiss
                               7000,                       // time: when this process first knew of it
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

// The status tells what a program must know of a packet: the pen out of the
// context, lost packets before it, the eraser. A touching pen in the middle
// of the tablet is none of these (its touch is in the buttons and the
// pressure), and no packet is in a margin: the context has none.
TEST_F(PacketTest, StatusBitsOfAStroke) {
  struct Step {
    const char* what;
    uint32_t status, x, pressure;
    uint8_t eraser;
    uint32_t expected;
  };
  const Step steps[] = {
      {"hovering", 0xA0, 100, 0, 0, 0},
      {"touching at the edge", 0xA1, 0, 4000, 0, 0},
      {"touching in the middle", 0xA1, 25000, 8191, 0, 0},
      {"a barrel button", 0xA3, 25000, 100, 0, 0},
      {"lifted", 0xA0, 25000, 0, 0, 0},
      {"the eraser end", 0xA1, 25000, 300, 1, TPS_INVERT},
      {"the eraser leaving", 0xC0, 25000, 0, 1, TPS_INVERT | TPS_PROXIMITY},
      {"leaving the range", 0xC0, 25000, 0, 0, TPS_PROXIMITY},
  };
  const uintptr_t h = OpenContext(PK_STATUS | PK_CURSOR);
  for (const Step& step : steps) {
    section->cursorFlag = step.eraser;
    Publish(step.status, step.x, 15000, step.pressure);
    const std::vector<uint32_t> packet = Next(h, 2);
    EXPECT_EQ(packet[0], step.expected) << step.what;
    EXPECT_EQ(packet[1], step.eraser ? 2u : 1u) << step.what;
  }
}

// Only the first packet after lost samples is marked, whichever call takes it.
TEST_F(PacketTest, TheFirstPacketAfterAnOverflowCarriesTheQueueError) {
  const uintptr_t h = OpenContext(PK_STATUS | PK_SERIAL_NUMBER);
  const uint32_t total = corvex::kDrawRingSlots + 50;
  for (uint32_t n = 0; n < total; ++n) Publish(0xA1, 1, 1, 1);
  const uint32_t oldest = total - movrel::kQueueDepth;
  uint32_t peeked[4] = {};
  ASSERT_EQ(library->PacketsPeek(h, 2, peeked), 2);
  EXPECT_THAT(peeked, ElementsAre(TPS_QUEUE_ERR, oldest, 0u, oldest + 1)) << "a peek shows it and keeps it";
  EXPECT_THAT(Next(h, 2), ElementsAre(TPS_QUEUE_ERR, oldest));
  EXPECT_THAT(Next(h, 2), ElementsAre(0u, oldest + 1));

  // Falling behind again, then taking a later packet by its serial.
  for (uint32_t n = 0; n < total; ++n) Publish(0xA1, 1, 1, 1);
  const uint32_t later = section->counter - 10;
  EXPECT_THAT(Exact(h, later, 2), ElementsAre(TPS_QUEUE_ERR, later));
  EXPECT_THAT(Next(h, 2), ElementsAre(0u, later + 1));

  // And by a range.
  for (uint32_t n = 0; n < total; ++n) Publish(0xA1, 1, 1, 1);
  uint32_t range[4] = {};
  int copied = 0;
  const uint32_t newest = section->counter - 1;
  EXPECT_EQ(library->DataGet(h, newest - 1, newest, 4, range, &copied), 2);
  ASSERT_EQ(copied, 2);
  EXPECT_THAT(range, ElementsAre(TPS_QUEUE_ERR, newest - 1, 0u, newest));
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
  const uint32_t times[] = {1000, 1004, 1009, 1010, 1030};
  const uint32_t samples[][4] = {{0xA0, 20000, 20000, 0},
                                 {0xA1, 25000, 17000, 3000},  // tip down
                                 {0xA1, 24000, 17000, 1000},
                                 {0xA0, 24000, 17000, 0},     // tip up
                                 {0xA2, 24000, 17000, 0}};    // a barrel button: no tip change
  for (size_t n = 0; n < 5; ++n) {
    const uint32_t serial = Publish(samples[n][0], samples[n][1], samples[n][2], samples[n][3]);
    host.tick = times[n];
    library->Dispatch({serial, corvex::kNoticeSample, {0, 0, 0}});
  }
  host.tick = 5000;
  Next(h, 5);
  EXPECT_THAT(Next(h, 5), ElementsAre(4u, 0x00020000u, 1000u, static_cast<uint32_t>(-1000), 3000u));
  EXPECT_THAT(Next(h, 5), ElementsAre(5u, 0u, static_cast<uint32_t>(-200), 0u, static_cast<uint32_t>(-2000)));
  EXPECT_THAT(Next(h, 5), ElementsAre(1u, 0x00010000u, 0u, 0u, static_cast<uint32_t>(-1000)));
  EXPECT_THAT(Next(h, 5), ElementsAre(20u, 0u, 0u, 0u, 0u));
}

// A packet's time is when this process first heard of its sample (the
// reader thread's notice, or a read that came first), and stays that
// however often and however late the packet is read.
TEST_F(PacketTest, APacketKeepsTheTimeOfItsSample) {
  const uintptr_t h = OpenContext(PK_TIME | PK_SERIAL_NUMBER);
  const uintptr_t second = OpenContext(PK_TIME);
  std::vector<uint32_t> serials;
  for (uint32_t n = 0; n < 128; ++n) {
    serials.push_back(Publish(0xA1, n, n, n));
    host.tick = 20000 + 7 * n;
    library->Dispatch({serials.back(), corvex::kNoticeSample, {0, 0, 0}});
  }
  // One more read before its notice arrives.
  const uint32_t unheard = Publish(0xA1, 1, 1, 1);
  host.tick = 30000;
  std::vector<uint32_t> first(2 * 129), again(2 * 129);
  ASSERT_EQ(library->QueueSizeSet(h, 0), TRUE);
  ASSERT_EQ(library->PacketsPeek(h, 129, first.data()), 129);
  host.tick = 30060;
  library->Dispatch({unheard, corvex::kNoticeSample, {0, 0, 0}});
  ASSERT_EQ(library->PacketsGet(h, 129, again.data()), 129);
  EXPECT_EQ(first, again) << "read again 60 ms later";
  for (uint32_t n = 0; n < 128; ++n) EXPECT_EQ(first[2 * n], 20000 + 7 * n) << n;
  EXPECT_EQ(first[2 * 128], 30000u) << "the first read's time, kept when the notice came";
  host.tick = 31000;
  EXPECT_THAT(Exact(second, 0, 1), ElementsAre(20000u)) << "the same in another context";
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
  const LOGCONTEXTA theirs = ContextA(PK_SERIAL_NUMBER);
  EXPECT_EQ(other->QueueSizeGet(other->OpenA(kWindow, &theirs, TRUE)), 32) << "another process keeps its own";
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
  EXPECT_EQ(library->DataGet(h, 2, 20, 3, serials.data(), &count), 8)
      << "the packets found: 2 to 9";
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

// The queue's ends are the oldest and newest packets it holds, a serial it
// does not hold is never read, and a count counts what was found.
TEST_F(PacketTest, TheQueuesEndsAndCountsAreThePacketsItHolds) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  UINT oldest = 77, newest = 77;
  int copied = -1;
  uint32_t serials[8] = {};
  EXPECT_FALSE(library->QueuePacketsEx(h, &oldest, &newest)) << "an empty queue has no ends";
  EXPECT_EQ(oldest, 77u);
  EXPECT_EQ(library->QueuePackets(h), 0u);
  EXPECT_EQ(library->DataPeek(h, 0, 10, 8, serials, &copied), 0);
  EXPECT_EQ(copied, 0);

  for (int i = 0; i < 6; ++i) Publish(0xA1, 1, 1, 1);
  ASSERT_EQ(library->PacketsGet(h, 2, nullptr), 2);
  library->Dispatch({5, corvex::kNoticeEnter, {0, 0, 0}});
  ASSERT_TRUE(library->QueuePacketsEx(h, &oldest, &newest));
  EXPECT_EQ(oldest, 2u);
  EXPECT_EQ(newest, 5u) << "the newest packet held, not the next serial";
  EXPECT_EQ(library->QueuePackets(h), MAKELONG(2, 5));

  struct Range {
    UINT first, last;
    int found;
    std::vector<uint32_t> copied;
  };
  const Range ranges[] = {
      {2, 5, 4, {2, 3, 4, 5}},
      {0, 3, 2, {2, 3}},       // starts before the queue
      {4, 9, 2, {4, 5}},       // reaches past its newest
      {6, 8, 0, {}},           // nothing published yet
      {0, 1, 0, {}},           // taken already
      {5, 2, 2, {2, 5}},       // from 5 on across the wrap of the serials to 2
      {0, 0xFFFFFFFF, 4, {2, 3, 4, 5}},
  };
  for (const Range& r : ranges) {
    std::vector<uint32_t> out(8, 0xEEEEEEEE);
    copied = -1;
    EXPECT_EQ(library->DataPeek(h, r.first, r.last, 8, out.data(), &copied), r.found) << r.first << ".." << r.last;
    EXPECT_EQ(copied, static_cast<int>(r.copied.size())) << r.first << ".." << r.last;
    out.resize(r.copied.size());
    EXPECT_EQ(out, r.copied) << r.first << ".." << r.last;
  }
  EXPECT_FALSE(library->Packet(h, 6, serials)) << "not published yet";
  EXPECT_FALSE(library->Packet(h, 1, serials)) << "taken";
  EXPECT_FALSE(library->QueuePacketsEx(h, nullptr, &newest));
  EXPECT_EQ(library->QueuePackets(0), 0u);
}

// After WTDataGet took half of the queue and nothing new came, the rest is
// all there is: nothing taken comes back.
TEST_F(PacketTest, PacketsTakenNeverComeBack) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER);
  ASSERT_TRUE(library->QueueSizeSet(h, 128));
  for (int i = 0; i < 128; ++i) Publish(0xA1, 1, 1, 1);
  UINT oldest = 0, newest = 0;
  ASSERT_TRUE(library->QueuePacketsEx(h, &oldest, &newest));
  std::vector<uint32_t> serials(128);
  int copied = 0;
  EXPECT_EQ(library->DataGet(h, oldest, oldest + 63, 64, serials.data(), &copied), 64);
  EXPECT_EQ(copied, 64);
  EXPECT_EQ(library->PacketsGet(h, 128, serials.data()), 64);
  EXPECT_EQ(serials[0], oldest + 64);
  EXPECT_EQ(serials[63], newest);
  EXPECT_EQ(library->PacketsGet(h, 128, serials.data()), 0);
  EXPECT_FALSE(library->QueuePacketsEx(h, &oldest, &newest));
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
  EXPECT_LE(library->DataGet(h, 200, 0xFFFFFFFF, 2, serials.data(), &count),
            static_cast<int>(movrel::kQueueDepth));
  EXPECT_EQ(count, 2);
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

// The ring keeps the last thousand samples, of which the last 998 can be
// read with the one before each: a context that fell further behind gets
// the oldest one kept next, never a newer sample that took the slot of an
// old serial.
TEST_F(PacketTest, AContextFurtherBehindThanTheRingResumesAtTheOldestSampleKept) {
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER | PK_NORMAL_PRESSURE);
  for (uint32_t serial = 0; serial < corvex::kDrawRingSlots + 5; ++serial) Publish(0xA1, 1, 1, serial + 1);
  uint32_t packet[2] = {};
  const uint32_t oldest = section->counter - movrel::kQueueDepth;
  EXPECT_FALSE(library->Packet(h, oldest - 1, packet)) << "written over, or the one before it is";
  EXPECT_THAT(Next(h, 2), ElementsAre(oldest, oldest + 1));
  EXPECT_THAT(Exact(h, 1004, 2), ElementsAre(1004u, 1005u));
}

// The ends of what WTPacket reaches back to: the oldest serial the queue
// holds is taken, the one before it is not, also across the wrap of the
// serials.
class OldestKept : public PacketTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(OldestKept, IsTheLastSerialWTPacketReaches) {
  const uint32_t start = GetParam();
  const uintptr_t h = OpenContext(PK_SERIAL_NUMBER | PK_NORMAL_PRESSURE);
  section->counter = start;
  section->readPosition[h] = start;
  for (uint32_t n = 0; n < corvex::kDrawRingSlots + 7; ++n) Publish(0xA1, 1, 1, n % 8000 + 1);
  const uint32_t oldest = section->counter - movrel::kQueueDepth;
  uint32_t packet[2] = {};
  EXPECT_FALSE(library->Packet(h, oldest - 1, packet)) << "written over";
  EXPECT_EQ(section->readPosition[h], start) << "a refused serial leaves the queue as it was";
  EXPECT_THAT(Exact(h, oldest, 2), ElementsAre(oldest, (oldest - start) % 8000 + 1));
  EXPECT_EQ(section->readPosition[h], oldest + 1);
}

// The second start ends a few samples past the wrap of the counter.
INSTANTIATE_TEST_SUITE_P(Starts, OldestKept, ::testing::Values(0u, 0xFFFFFC18u));

// The section is writable by any process of the user: a context entry
// rewritten there for a larger layout changes nothing of what this process
// writes into the buffer it sized for its own.
TEST_F(PacketTest, PacketsKeepTheLayoutThisProcessGaveWhateverTheSectionSays) {
  const uintptr_t h = OpenContext(PK_X | PK_Y);
  for (int i = 0; i < 4; ++i) Publish(0xA1, 25000, 15000, 1);
  section->contextA[h].lcPktData = 0x3FFF;
  section->contextW[h].lcPktData = 0x3FFF;
  section->wide[h] = 1;
  EXPECT_THAT(Next(h, 2), ElementsAre(5000u, 5000u));
  EXPECT_THAT(Exact(h, 1, 2), ElementsAre(5000u, 5000u));
  std::vector<uint32_t> two(2 + 4, 0xEEEEEEEE);
  int count = 0;
  EXPECT_EQ(library->DataPeek(h, 2, 3, 1, two.data(), &count), 2);
  EXPECT_THAT(two, ElementsAre(5000u, 5000u, 0xEEEEEEEEu, 0xEEEEEEEEu, 0xEEEEEEEEu, 0xEEEEEEEEu));
  LOGCONTEXTA back = {};
  ASSERT_TRUE(library->GetA(h, &back));
  EXPECT_EQ(back.lcPktData, static_cast<WTPKT>(PK_X | PK_Y)) << "what this process gave";
}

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
