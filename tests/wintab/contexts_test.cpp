// Contexts in the shared table: handles, the messages to their windows, what
// each process sees of the other's, and the reader thread's messages.
#include <gmock/gmock.h>

#include "tests/wintab/wintab_fixture.h"

namespace wintab_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int64_t kOwner = 0x4242;

class ContextTest : public LibraryTest {};

TEST_F(ContextTest, HandlesAreTheLowestFreeSlotsFromOne) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  EXPECT_EQ(Open(context), 1u);
  EXPECT_TRUE(library->Close(1));
  EXPECT_EQ(Open(context), 1u) << "a closed handle is given out again";
  EXPECT_EQ(other->OpenA(kWindow, &context, TRUE), 2u) << "another process gets the next one";
  for (uintptr_t expected = 3; expected <= 29; ++expected) EXPECT_EQ(Open(context), expected);
  EXPECT_EQ(Open(context), 0u) << "the thirtieth simultaneous open";
  EXPECT_EQ(other->OpenA(kWindow, &context, TRUE), 0u);
  EXPECT_EQ(section->open[0], 0) << "slot 0 is never used";
}

// Another program holds 27 contexts (handles 3 to 29) beside two of ours;
// what becomes of it decides whether a full table gives its handles back.
struct LeftCase {
  const char* name;
  int64_t window;        // the other program's owner window
  bool processEnds;      // its process ends without closing them
  bool windowDestroyed;  // its window goes, the process runs on
  bool freed;
};

void PrintTo(const LeftCase& c, std::ostream* out) { *out << c.name; }

class ContextsLeftBehind : public LibraryTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(ContextsLeftBehind, AreFreedWhenTheTableIsFullOnlyIfTheirOwnerIsGone) {
  const LeftCase& c = GetParam();
  const LOGCONTEXTA context = ContextA(0x15C0);
  const HWND otherWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(c.window));
  ASSERT_EQ(Open(context), 1u);
  ASSERT_EQ(Open(context), 2u);
  for (uintptr_t expected = 3; expected <= 29; ++expected) {
    ASSERT_EQ(other->OpenA(otherWindow, &context, TRUE), expected);
  }
  if (c.processEnds) system.End(otherHost);
  if (c.windowDestroyed) system.deadWindows.insert(c.window);
  host.posted.clear();

  const uintptr_t next = Open(context);
  if (!c.freed) {
    EXPECT_EQ(next, 0u) << "a running program keeps its contexts";
    EXPECT_EQ(library->reclaimed(), 0u);
    for (uint32_t h = 3; h <= 29; ++h) EXPECT_EQ(section->open[h], 1) << h;
    return;
  }
  EXPECT_EQ(next, 3u) << "the lowest freed handle";
  EXPECT_EQ(library->reclaimed(), 27u);
  EXPECT_EQ(section->open[1] + section->open[2] + section->open[3], 3) << "ours stay open";
  for (uint32_t h = 4; h <= 29; ++h) {
    EXPECT_EQ(section->open[h], 0) << h;
    EXPECT_EQ(section->enabled[h], 0) << h;
    EXPECT_EQ(section->contextA[h].lcPktData, 0u) << h;
  }
  // Nobody is there to be told of the close: only the new context's messages.
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXOPEN, 3, CXS_ONTOP},
                                       Posted{kOwner, WT_CTXOVERLAP, 3, CXS_ONTOP}));
  // The rest are there for the next programs.
  for (uintptr_t expected = 4; expected <= 29; ++expected) EXPECT_EQ(Open(context), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ContextsLeftBehind,
    ::testing::Values(LeftCase{"ProgramEndedWithItsWindow", 0x5151, true, true, true},
                      LeftCase{"ProgramWithoutAWindowEnded", 0, true, false, true},
                      LeftCase{"ProgramEndedButTheWindowItNamedLivesOn", 0x5151, true, false, true},
                      LeftCase{"WindowDestroyedWhileTheProgramRuns", 0x5151, false, true, true},
                      LeftCase{"ProgramAndWindowRunning", 0x5151, false, false, false},
                      LeftCase{"ProgramWithoutAWindowRunning", 0, false, false, false}),
    [](const ::testing::TestParamInfo<LeftCase>& info) { return std::string(info.param.name); });

TEST_F(ContextTest, ContextsOfAnEndedProgramAreLeftAloneWhileHandlesAreFree) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  ASSERT_EQ(other->OpenA(kWindow, &context, TRUE), 1u);
  system.End(otherHost);
  EXPECT_EQ(Open(context), 2u) << "handles are issued as always";
  EXPECT_EQ(section->open[1], 1);
  EXPECT_EQ(library->reclaimed(), 0u);
}

TEST_F(ContextTest, ClosingAContextGivesUpItsMark) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  const uintptr_t h = Open(context);
  EXPECT_EQ(host.marks.at(static_cast<uint32_t>(h)), kOwner);
  ASSERT_TRUE(library->Close(h));
  EXPECT_EQ(host.marks.count(static_cast<uint32_t>(h)), 0u);
}

TEST_F(ContextTest, OpenStoresTheRecordAndTellsTheWindow) {
  LOGCONTEXTA context = ContextA(0x15C0);
  context.lcStatus = 77;
  section->counter = 500;
  const uintptr_t h = Open(context, TRUE);
  ASSERT_EQ(h, 1u);
  EXPECT_EQ(section->open[h], 1);
  EXPECT_EQ(section->enabled[h], 1);
  EXPECT_EQ(section->wide[h], 0);
  EXPECT_EQ(section->owner[h], kOwner);
  EXPECT_EQ(section->readPosition[h], 500u) << "the queue starts with the next sample";
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXOPEN, h, CXS_ONTOP},
                                       Posted{kOwner, WT_CTXOVERLAP, h, CXS_ONTOP}));
  // Stored unchanged but for the status.
  LOGCONTEXTA back = {};
  ASSERT_TRUE(library->GetA(h, &back));
  context.lcStatus = CXS_ONTOP;
  EXPECT_EQ(std::memcmp(&back, &context, sizeof back), 0);
}

TEST_F(ContextTest, EnableFlagTwoKeepsTheReadPosition) {
  section->readPosition[1] = 7;
  section->counter = 500;
  const uintptr_t h = Open(ContextA(0x15C0), 2);
  EXPECT_EQ(section->enabled[h], 2);
  EXPECT_EQ(section->readPosition[h], 7u);
  EXPECT_TRUE(library->Enable(h, 0));
  EXPECT_EQ(section->enabled[h], 0);
  EXPECT_EQ(section->readPosition[h], 7u);
  EXPECT_TRUE(library->Enable(h, 1));
  EXPECT_EQ(section->readPosition[h], 500u);
}

TEST_F(ContextTest, OverlapPostsTheNewStatusAndStoresItInBothEntries) {
  const uintptr_t h = Open(ContextA(0x15C0));
  host.posted.clear();
  EXPECT_TRUE(library->Overlap(h, FALSE));
  EXPECT_EQ(section->contextA[h].lcStatus, static_cast<UINT>(CXS_OBSCURED));
  EXPECT_EQ(section->contextW[h].lcStatus, static_cast<UINT>(CXS_OBSCURED));
  EXPECT_TRUE(library->Overlap(h, 5));
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXOVERLAP, h, CXS_OBSCURED},
                                       Posted{kOwner, WT_CTXOVERLAP, h, CXS_ONTOP}));
}

TEST_F(ContextTest, CloseClearsTheEntriesAndKeepsTheRest) {
  const LOGCONTEXTW wide = ContextW(0x15C0);
  const uintptr_t h = library->OpenW(kWindow, &wide, TRUE);
  section->proximitySerial[h] = 33;
  host.posted.clear();
  EXPECT_TRUE(library->Close(h));
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXCLOSE, h, 0}));
  EXPECT_EQ(section->open[h], 0);
  EXPECT_EQ(section->enabled[h], 0);
  LOGCONTEXTW cleared = {};
  EXPECT_EQ(std::memcmp(&section->contextW[h], &cleared, sizeof cleared), 0);
  EXPECT_EQ(section->wide[h], 1);
  EXPECT_EQ(section->owner[h], kOwner);
  EXPECT_EQ(section->proximitySerial[h], 33u);
  EXPECT_FALSE(library->Close(h)) << "closed twice";
}

TEST_F(ContextTest, BadHandlesAndNullRecordsChangeNothing) {
  const uintptr_t h = Open(ContextA(0x15C0));
  host.posted.clear();
  LOGCONTEXTA a = {};
  LOGCONTEXTW w = {};
  const uintptr_t bad[] = {0, 30, 31, static_cast<uintptr_t>(-1), 2, h + (uintptr_t{1} << 16)};
  for (uintptr_t b : bad) {
    EXPECT_FALSE(library->Close(b)) << b;
    EXPECT_FALSE(library->Enable(b, 1)) << b;
    EXPECT_FALSE(library->Overlap(b, 1)) << b;
    EXPECT_FALSE(library->GetA(b, &a)) << b;
    EXPECT_FALSE(library->GetW(b, &w)) << b;
    EXPECT_FALSE(library->SetA(b, &a)) << b;
    EXPECT_FALSE(library->SetW(b, &w)) << b;
    EXPECT_FALSE(library->ExtSet(b)) << b;
    EXPECT_FALSE(library->Check(b)) << b;
  }
  EXPECT_FALSE(library->GetA(h, nullptr));
  EXPECT_FALSE(library->GetW(h, nullptr));
  EXPECT_FALSE(library->SetA(h, nullptr));
  EXPECT_FALSE(library->SetW(h, nullptr));
  EXPECT_EQ(library->OpenA(kWindow, nullptr, TRUE), 0u);
  EXPECT_EQ(library->OpenW(kWindow, nullptr, TRUE), 0u);
  EXPECT_THAT(host.posted, IsEmpty());
  EXPECT_EQ(section->open[h], 1);

  // A flag another process wrote as something other than 1 is no open context.
  section->open[5] = 2;
  EXPECT_FALSE(library->Check(5));
}

TEST_F(ContextTest, WithoutASectionNothingOpens) {
  movrel::Library lonely(host, nullptr);
  const LOGCONTEXTA context = ContextA(0x15C0);
  EXPECT_EQ(lonely.OpenA(kWindow, &context, TRUE), 0u);
  EXPECT_FALSE(lonely.Close(1));
  EXPECT_FALSE(lonely.Check(1));
}

TEST_F(ContextTest, GetAndSetUseTheEntryOfTheirCharacterSet) {
  const LOGCONTEXTW wide = ContextW(0x15C0);
  const uintptr_t h = library->OpenW(kWindow, &wide, TRUE);
  LOGCONTEXTA ansi = {};
  std::memset(&ansi, 0xAB, sizeof ansi);
  ASSERT_TRUE(library->GetA(h, &ansi));
  const LOGCONTEXTA zeros = {};
  EXPECT_EQ(std::memcmp(&ansi, &zeros, sizeof ansi), 0) << "the ANSI entry of a wide context";
  LOGCONTEXTW back = {};
  ASSERT_TRUE(library->GetW(h, &back));
  EXPECT_STREQ(back.lcName, L"wide");
  EXPECT_EQ(back.lcStatus, static_cast<UINT>(CXS_ONTOP));

  host.posted.clear();
  LOGCONTEXTA replaced = ContextA(PK_X);
  ASSERT_TRUE(library->SetA(h, &replaced));
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXUPDATE, h, 0}));
  EXPECT_EQ(section->wide[h], 1) << "the character set stays";
  EXPECT_EQ(section->contextA[h].lcPktData, static_cast<WTPKT>(PK_X));
  EXPECT_EQ(section->contextW[h].lcPktData, 0x15C0u) << "the wide entry stays in force";
}

TEST_F(ContextTest, ExtensionsConfigurationAndSavingOnlyLookAtTheHandle) {
  const uintptr_t h = Open(ContextA(0x15C0));
  host.posted.clear();
  EXPECT_TRUE(library->Check(h));
  EXPECT_TRUE(library->ExtSet(h));
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXUPDATE, h, 0}));
}

TEST_F(ContextTest, AnyProcessMayCloseAnyContextAndOnlyItsOwnListLosesIt) {
  const uintptr_t h = Open(ContextA(0x15C0));
  ASSERT_EQ(library->processContexts()[0], static_cast<LONG>(h));
  EXPECT_TRUE(other->Check(h));
  LOGCONTEXTA seen = {};
  ASSERT_TRUE(other->GetA(h, &seen));
  EXPECT_STREQ(seen.lcName, "test");
  EXPECT_TRUE(other->Close(h));
  EXPECT_FALSE(library->Check(h));
  EXPECT_EQ(library->processContexts()[0], static_cast<LONG>(h)) << "the opener's list keeps it";
  EXPECT_THAT(otherHost.posted, ElementsAre(Posted{kOwner, WT_CTXCLOSE, h, 0}));
}

TEST_F(ContextTest, OwnerWindowIsStoredSignExtended) {
  // A window handle with bit 31 set, as a 32-bit program passes it.
  const HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(0x80001234)));
  const LOGCONTEXTA context = ContextA(0x15C0);
  const uintptr_t h = library->OpenA(window, &context, TRUE);
  EXPECT_EQ(section->owner[h], static_cast<int64_t>(static_cast<int32_t>(0x80001234)));
}

// --- the reader thread's messages ------------------------------------------------

class DispatchTest : public LibraryTest {
 protected:
  uintptr_t OpenWith(UINT options, bool wide = false) {
    if (wide) {
      const LOGCONTEXTW context = ContextW(0x15C0, 0, options);
      return library->OpenW(kWindow, &context, TRUE);
    }
    return Open(ContextA(0x15C0, 0, options));
  }
  void Notice(uint32_t serial, uint8_t kind) {
    host.posted.clear();
    library->Dispatch({serial, kind, {0, 0, 0}});
  }
};

TEST_F(DispatchTest, EnteringRangeGivesCursorChangeProximityThenPacket) {
  const uintptr_t h = OpenWith(CXO_MESSAGES | CXO_CSRMESSAGES);
  Notice(40, corvex::kNoticeEnter);
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CSRCHANGE, 40, static_cast<LPARAM>(h)},
                                       Posted{kOwner, WT_PROXIMITY, h, 0x00010001},
                                       Posted{kOwner, WT_PACKET, 40, static_cast<LPARAM>(h)}));
  EXPECT_EQ(section->proximitySerial[h], 40u);
  Notice(41, corvex::kNoticeSample);
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_PACKET, 41, static_cast<LPARAM>(h)}));
  Notice(42, corvex::kNoticeLeave);
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_PACKET, 42, static_cast<LPARAM>(h)},
                                       Posted{kOwner, WT_PROXIMITY, h, 0x00010000}));
  EXPECT_EQ(section->proximitySerial[h], 40u);
}

TEST_F(DispatchTest, AContextWithoutMessagesStillHearsOfProximity) {
  const uintptr_t h = OpenWith(0);
  Notice(1, corvex::kNoticeEnter);
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_PROXIMITY, h, 0x00010001}));
  Notice(2, corvex::kNoticeSample);
  EXPECT_THAT(host.posted, IsEmpty());
  Notice(3, corvex::kNoticeLeave);
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_PROXIMITY, h, 0x00010000}));
}

TEST_F(DispatchTest, TheOptionsComeFromTheEntryInForce) {
  const uintptr_t h = OpenWith(CXO_MESSAGES, true);
  // Only the ANSI entry asks for cursor messages: not in force.
  section->contextA[h].lcOptions = CXO_CSRMESSAGES;
  Notice(9, corvex::kNoticeEnter);
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_PROXIMITY, h, 0x00010001},
                                       Posted{kOwner, WT_PACKET, 9, static_cast<LPARAM>(h)}));
}

TEST_F(DispatchTest, ContextsOfOtherProcessesAndAnEleventhHearNothing) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  const uintptr_t theirs = other->OpenA(kWindow, &context, TRUE);
  std::vector<uintptr_t> ours;
  for (int i = 0; i < 11; ++i) ours.push_back(Open(context));
  EXPECT_TRUE(library->Check(ours[10])) << "the eleventh is valid";
  Notice(5, corvex::kNoticeSample);
  std::vector<WPARAM> heard;
  for (const Posted& p : host.posted) heard.push_back(static_cast<WPARAM>(p.lParam));
  EXPECT_EQ(heard.size(), 10u);
  EXPECT_THAT(heard, ::testing::Not(::testing::Contains(theirs)));
  EXPECT_THAT(heard, ::testing::Not(::testing::Contains(ours[10])));

  // A freed slot of the list takes the next context opened.
  ASSERT_TRUE(library->Close(ours[0]));
  const uintptr_t next = Open(context);
  Notice(6, corvex::kNoticeSample);
  heard.clear();
  for (const Posted& p : host.posted) heard.push_back(static_cast<WPARAM>(p.lParam));
  EXPECT_THAT(heard, ::testing::Contains(next));
}

}  // namespace
}  // namespace wintab_test
