// The arithmetic over what the service writes: where a queue starts and
// ends for any counter and read position, when a copied sample is whole,
// and what a notice means for proximity.
#include <gtest/gtest.h>

#include "wintab/section_records.h"

namespace {

using movrel::kQueueDepth;
using movrel::QueueSpan;

struct SpanCase {
  const char* what;
  uint32_t counter, position;
  uint32_t first, count;
  bool gap;
};

TEST(QueueOf, HoldsWhatCameSinceThePositionAsFarBackAsTheRingKeepsWhole) {
  const SpanCase cases[] = {
      {"empty", 500, 500, 500, 0, false},
      {"three", 503, 500, 500, 3, false},
      {"as deep as it goes", kQueueDepth + 7, 7, 7, kQueueDepth, false},
      {"one more: a gap", kQueueDepth + 8, 7, 8, kQueueDepth, true},
      {"across the wrap", 2, 0xFFFFFFFE, 0xFFFFFFFE, 4, false},
      {"far behind across the wrap", 5, 0xFFF00000, 5 - kQueueDepth, kQueueDepth, true},
      {"a position ahead of the counter", 3, 100, 3 - kQueueDepth, kQueueDepth, true},
  };
  for (const SpanCase& c : cases) {
    const QueueSpan span = movrel::QueueOf(c.counter, c.position);
    EXPECT_EQ(span.first, c.first) << c.what;
    EXPECT_EQ(span.count, c.count) << c.what;
    EXPECT_EQ(span.gap, c.gap) << c.what;
    if (c.count == 0) continue;
    EXPECT_TRUE(span.Holds(c.first)) << c.what;
    EXPECT_TRUE(span.Holds(c.counter - 1)) << c.what;
    EXPECT_FALSE(span.Holds(c.counter)) << c.what;
    EXPECT_FALSE(span.Holds(c.first - 1)) << c.what;
  }
}

// The service writes sample n into the slot of n - 1000 once the counter
// is n: the sample the queue reaches back to, and the one before it, must
// still be there when the counter is loaded after the copy.
TEST(StillWhole, OnlyWhileNeitherSlotCanBeWrittenOver) {
  const uint32_t counter = 5000;
  EXPECT_TRUE(movrel::StillWhole(counter, counter - 1)) << "the newest";
  EXPECT_TRUE(movrel::StillWhole(counter, counter - kQueueDepth)) << "the oldest held";
  EXPECT_FALSE(movrel::StillWhole(counter, counter - kQueueDepth - 1)) << "its predecessor is being written";
  EXPECT_FALSE(movrel::StillWhole(counter, counter)) << "not published yet";
  EXPECT_TRUE(movrel::StillWhole(1, 0xFFFFFFFF)) << "across the wrap";
}

TEST(HeldBetween, CountsTheHeldSerialsInARangeTheWaySerialsRun) {
  const QueueSpan span{0xFFFFFFFE, 5, false};  // 0xFFFFFFFE .. 2
  EXPECT_EQ(movrel::HeldBetween(span, 0, 0xFFFFFFFF), 5u) << "every serial there is";
  EXPECT_EQ(movrel::HeldBetween(span, 0, 2), 3u) << "from 0: only those past the wrap";
  EXPECT_EQ(movrel::HeldBetween(span, 0xFFFFFFF0, 1), 4u);
  EXPECT_EQ(movrel::HeldBetween(span, 3, 100), 0u);
  EXPECT_EQ(movrel::HeldBetween(span, 1, 1), 1u);
}

TEST(ProximityOf, AnEntryWhileInRangeIsTheTipLiftingAndALeavingNeedsAnEntry) {
  using movrel::ProximityChange;
  EXPECT_EQ(movrel::ProximityOf(corvex::kNoticeEnter, false), ProximityChange::kEnter);
  EXPECT_EQ(movrel::ProximityOf(corvex::kNoticeEnter, true), ProximityChange::kNone);
  EXPECT_EQ(movrel::ProximityOf(corvex::kNoticeLeave, true), ProximityChange::kLeave);
  EXPECT_EQ(movrel::ProximityOf(corvex::kNoticeLeave, false), ProximityChange::kNone);
  EXPECT_EQ(movrel::ProximityOf(corvex::kNoticeSample, true), ProximityChange::kNone);
  EXPECT_EQ(movrel::ProximityOf(0xFF, false), ProximityChange::kNone) << "a kind nobody sends";
}

}  // namespace
