// Contexts in the shared table: handles, the messages to their windows, what
// each process sees of the other's, and the reader thread's messages.
#include <gmock/gmock.h>

#include "tests/wintab/wintab_fixture.h"

namespace wintab_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The owner value that section->owner, host.marks and every posted message carry for a context
// this process opens on kWindow.
constexpr int64_t kOwner = 0x4242;

class ContextTest : public LibraryTest {};

// Both libraries share one section, so handles are the lowest free slot counting from 1 across
// both processes. Slots 1 to 29 allow 29 contexts; the thirtieth open returns 0 for either
// process. Slot 0 is never used, and 0 is the failure value.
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
  // Whether the open that finds the table full reclaims the other program's 27 handles.
  bool freed;
};

// Gives each parameter its name in test output instead of a dump of its bytes.
void PrintTo(const LeftCase& c, std::ostream* out) { *out << c.name; }

class ContextsLeftBehind : public LibraryTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(ContextsLeftBehind, AreFreedWhenTheTableIsFullOnlyIfTheirOwnerIsGone) {
  const LeftCase& c = GetParam();
  const LOGCONTEXTA context = ContextA(0x15C0);
  // A window value of 0 becomes a null window, for the cases of a program without one.
  const HWND otherWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(c.window));
  ASSERT_EQ(Open(context), 1u);
  ASSERT_EQ(Open(context), 2u);
  const LOGCONTEXTW wide = ContextW(0x15C0);
  // Even handles are opened through OpenW and odd ones through OpenA, so reclaimed slots hold both
  // wide and ANSI records.
  for (uintptr_t expected = 3; expected <= 29; ++expected) {
    // Every other one through the wide call: its entry must go too.
    const uintptr_t h = expected % 2 == 0 ? other->OpenW(otherWindow, &wide, TRUE)
                                          : other->OpenA(otherWindow, &context, TRUE);
    ASSERT_EQ(h, expected);
  }
  // End marks the other process as gone, and deadWindows makes its window count as destroyed.
  // posted is then cleared, so only the next open's messages are checked.
  if (c.processEnds) system.End(otherHost);
  if (c.windowDestroyed) system.deadWindows.insert(c.window);
  host.posted.clear();

  // This open meets a full table, and any reclaiming happens inside it.
  const uintptr_t next = Open(context);
  if (!c.freed) {
    EXPECT_EQ(next, 0u) << "a running program keeps its contexts";
    EXPECT_EQ(library->reclaimed(), 0u);
    for (uint32_t h = 3; h <= 29; ++h) EXPECT_EQ(section->open[h], 1) << h;
    return;
  }
  // All 27 contexts are reclaimed at once, and the new context takes the lowest, 3. Slots 4 to 29
  // are wiped to zero in the open and enabled flags and in both records.
  EXPECT_EQ(next, 3u) << "the lowest freed handle";
  EXPECT_EQ(library->reclaimed(), 27u);
  // Handles 1 and 2 are the first two opens, and 3 is the new one.
  EXPECT_EQ(section->open[1] + section->open[2] + section->open[3], 3) << "ours stay open";
  const LOGCONTEXTA noAnsi = {};
  const LOGCONTEXTW noWide = {};
  for (uint32_t h = 4; h <= 29; ++h) {
    EXPECT_EQ(section->open[h], 0) << h;
    EXPECT_EQ(section->enabled[h], 0) << h;
    EXPECT_EQ(std::memcmp(&section->contextA[h], &noAnsi, sizeof noAnsi), 0) << h;
    EXPECT_EQ(std::memcmp(&section->contextW[h], &noWide, sizeof noWide), 0) << h;
  }
  // The freed wide context's record is nowhere to be read by the next owner.
  LOGCONTEXTW seen = {};
  // The new context was opened through the ANSI call, so its wide entry must come back all zero,
  // with nothing left by the slot's previous holder.
  ASSERT_TRUE(library->GetW(next, &seen));
  EXPECT_EQ(std::memcmp(&seen, &noWide, sizeof noWide), 0);
  EXPECT_EQ(std::memcmp(&section->contextW[next], &noWide, sizeof noWide), 0);
  // Nobody is there to be told of the close: only the new context's messages.
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXOPEN, 3, CXS_ONTOP},
                                       Posted{kOwner, WT_CTXOVERLAP, 3, CXS_ONTOP}));
  // The rest are there for the next programs.
  for (uintptr_t expected = 4; expected <= 29; ++expected) EXPECT_EQ(Open(context), expected);
}

// The last argument names each instance after its case, so results read as the scenario.
INSTANTIATE_TEST_SUITE_P(
    Owners, ContextsLeftBehind,
    ::testing::Values(LeftCase{"ProgramEndedWithItsWindow", 0x5151, true, true, true},
                      LeftCase{"ProgramWithoutAWindowEnded", 0, true, false, true},
                      LeftCase{"ProgramEndedButTheWindowItNamedLivesOn", 0x5151, true, false, true},
                      LeftCase{"WindowDestroyedWhileTheProgramRuns", 0x5151, false, true, true},
                      LeftCase{"ProgramAndWindowRunning", 0x5151, false, false, false},
                      LeftCase{"ProgramWithoutAWindowRunning", 0, false, false, false}),
    [](const ::testing::TestParamInfo<LeftCase>& info) { return std::string(info.param.name); });

// Someone else holds the names of the other program's marks, so its
// contexts have none; ended or not, it could not be told from a running
// program whose marks were taken from it, and they stay.
TEST_F(ContextTest, AContextWhoseMarkCouldNotBeMadeIsNeverReclaimed) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  otherHost.refuseMarks = true;
  for (uintptr_t expected = 1; expected <= 29; ++expected) {
    ASSERT_EQ(other->OpenA(kWindow, &context, TRUE), expected);
  }
  // unmarked keeps one bit per handle. Bits 1 to 29 set and bit 0 clear give 2 to the power 30
  // minus 2, which is 0x3FFFFFFE.
  EXPECT_EQ(section->unmarked, 0x3FFFFFFEu) << "handles 1 to 29 are without a mark";
  system.End(otherHost);
  // The other process has ended, yet its unmarked handles are not reclaimed. The full table
  // returns 0 and all 29 stay open.
  EXPECT_EQ(Open(context), 0u);
  EXPECT_EQ(library->reclaimed(), 0u);
  for (uint32_t h = 1; h <= 29; ++h) EXPECT_EQ(section->open[h], 1) << h;
}

// Closing clears the handle's bit in unmarked. The next opener, whose host allows marks, marks the
// same handle with its own owner.
TEST_F(ContextTest, TheNextOwnerOfAHandleWithoutAMarkMarksItAgain) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  otherHost.refuseMarks = true;
  ASSERT_EQ(other->OpenA(kWindow, &context, TRUE), 1u);
  ASSERT_TRUE(other->Close(1));
  EXPECT_EQ(section->unmarked, 0u) << "a closed context leaves no flag behind";
  ASSERT_EQ(Open(context), 1u);
  EXPECT_EQ(section->unmarked, 0u);
  // host.marks maps a handle to the owner that marked it.
  EXPECT_EQ(host.marks.at(1), kOwner);
}

// Reclaiming is tried only when no slot is free. Handle 2 is free here, so the ended program's
// handle 1 stays open.
TEST_F(ContextTest, ContextsOfAnEndedProgramAreLeftAloneWhileHandlesAreFree) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  ASSERT_EQ(other->OpenA(kWindow, &context, TRUE), 1u);
  system.End(otherHost);
  EXPECT_EQ(Open(context), 2u) << "handles are issued as always";
  EXPECT_EQ(section->open[1], 1);
  EXPECT_EQ(library->reclaimed(), 0u);
}

// Open records the handle's mark with kOwner in host.marks, and Close removes that entry.
TEST_F(ContextTest, ClosingAContextGivesUpItsMark) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  const uintptr_t h = Open(context);
  EXPECT_EQ(host.marks.at(static_cast<uint32_t>(h)), kOwner);
  ASSERT_TRUE(library->Close(h));
  EXPECT_EQ(host.marks.count(static_cast<uint32_t>(h)), 0u);
}

// An enable of TRUE gives enabled 1, and the ANSI call gives wide 0. The read position starts at
// the section's counter, 500. The stored record is the caller's with only lcStatus replaced: 77
// becomes CXS_ONTOP.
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

// The read position 7 is written into slot 1 before the open. An enable of 2 stores 2 and keeps
// that position, as does disabling with 0. Enabling with 1 moves it to the counter, 500.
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

// Overlap FALSE stores CXS_OBSCURED in both entries. Any nonzero value, here 5, counts as on top.
// Each call posts WT_CTXOVERLAP with the new status.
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

// Close posts WT_CTXCLOSE with lParam 0 and clears the open flag, the enabled flag and the record.
// The slot's wide flag, owner and proximity serial are left as they were, and a second Close
// fails.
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
  // The bad handles are: 0, past the last slot, all bits set, an unopened 2, and the open handle
  // plus 1 << 16. The last shows that matching low 16 bits is not enough.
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
  // A null record pointer fails even on a handle that is open.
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
  // A library given a null section refuses every open, close and check.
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
  // The 0xAB fill shows that GetA overwrote the whole record.
  std::memset(&ansi, 0xAB, sizeof ansi);
  ASSERT_TRUE(library->GetA(h, &ansi));
  const LOGCONTEXTA zeros = {};
  EXPECT_EQ(std::memcmp(&ansi, &zeros, sizeof ansi), 0) << "the ANSI entry of a wide context";
  LOGCONTEXTW back = {};
  ASSERT_TRUE(library->GetW(h, &back));
  // The wide entry keeps its name and has its status set to CXS_ONTOP at open.
  EXPECT_STREQ(back.lcName, L"wide");
  EXPECT_EQ(back.lcStatus, static_cast<UINT>(CXS_ONTOP));

  host.posted.clear();
  // SetA on a wide context posts WT_CTXUPDATE and writes only the ANSI entry.
  LOGCONTEXTA replaced = ContextA(PK_X);
  ASSERT_TRUE(library->SetA(h, &replaced));
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXUPDATE, h, 0}));
  EXPECT_EQ(section->wide[h], 1) << "the character set stays";
  EXPECT_EQ(section->contextA[h].lcPktData, static_cast<WTPKT>(PK_X));
  EXPECT_EQ(section->contextW[h].lcPktData, 0x15C0u) << "the wide entry stays in force";
}

// Check and ExtSet succeed on this process's own open handle. ExtSet posts a single WT_CTXUPDATE.
TEST_F(ContextTest, ExtensionsConfigurationAndSavingOnlyLookAtTheHandle) {
  const uintptr_t h = Open(ContextA(0x15C0));
  host.posted.clear();
  EXPECT_TRUE(library->Check(h));
  EXPECT_TRUE(library->ExtSet(h));
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_CTXUPDATE, h, 0}));
}

// Another process can neither read, change, close nor drain a context it
// did not open: every call on it is refused and changes nothing.
TEST_F(ContextTest, AnotherProcessCanDoNothingWithAContextItDidNotOpen) {
  // Publish adds a sample and returns its serial. A byte copy of the whole section is kept, so any
  // write by the refused calls would show.
  const uintptr_t h = Open(ContextA(PK_X | PK_Y));
  const uint32_t serial = Publish(0xA1, 25000, 15000, 100);
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(section.get()),
                                    reinterpret_cast<const uint8_t*>(section.get()) + sizeof *section);
  host.posted.clear();
  LOGCONTEXTA a = ContextA(0x3FFF);
  LOGCONTEXTW w = ContextW(0x3FFF);
  // The 0xEE fill shows that no refused read wrote into the caller's buffer.
  std::vector<uint8_t> buffer(4096, 0xEE);
  int count = -1;
  UINT oldest = 0, newest = 0;
  EXPECT_FALSE(other->Check(h));
  EXPECT_FALSE(other->GetA(h, &a));
  EXPECT_FALSE(other->GetW(h, &w));
  EXPECT_FALSE(other->SetA(h, &a));
  EXPECT_FALSE(other->SetW(h, &w));
  EXPECT_FALSE(other->ExtSet(h));
  EXPECT_FALSE(other->Enable(h, 1));
  EXPECT_FALSE(other->Overlap(h, 0));
  EXPECT_EQ(other->PacketsGet(h, 8, buffer.data()), 0);
  EXPECT_EQ(other->PacketsGet(h, 8, nullptr), 0);
  EXPECT_EQ(other->PacketsPeek(h, 8, buffer.data()), 0);
  EXPECT_FALSE(other->Packet(h, serial, buffer.data()));
  EXPECT_EQ(other->DataGet(h, 0, serial, 8, buffer.data(), &count), 0);
  EXPECT_EQ(other->DataPeek(h, 0, serial, 8, buffer.data(), &count), 0);
  EXPECT_EQ(other->QueuePackets(h), 0u);
  EXPECT_FALSE(other->QueuePacketsEx(h, &oldest, &newest));
  EXPECT_EQ(other->QueueSizeGet(h), 0);
  EXPECT_FALSE(other->QueueSizeSet(h, 1));
  EXPECT_FALSE(other->Close(h));
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xEE));
  EXPECT_EQ(std::memcmp(before.data(), section.get(), before.size()), 0) << "the section is as it was";
  EXPECT_THAT(otherHost.posted, IsEmpty());
  // The refused QueueSizeSet left the owner's queue at its default size.
  EXPECT_EQ(library->QueueSizeGet(h), movrel::kDefaultQueueSize);

  // Its owner still has it, with its own layout: x and y.
  uint32_t packet[2] = {};
  // The owner reads the same sample in its own PK_X and PK_Y layout, as two 32-bit words.
  ASSERT_TRUE(library->Packet(h, serial, packet));
  EXPECT_THAT(packet, ::testing::ElementsAre(5000u, 5000u));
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
  // Forwards options as the third ContextA or ContextW argument. The wide path calls OpenW
  // directly, since the fixture's Open takes an ANSI record.
  uintptr_t OpenWith(UINT options, bool wide = false) {
    if (wide) {
      const LOGCONTEXTW context = ContextW(0x15C0, 0, options);
      return library->OpenW(kWindow, &context, TRUE);
    }
    return Open(ContextA(0x15C0, 0, options));
  }
  // Clears posted first, so each check sees only this notice's messages. Dispatch receives the
  // serial, the kind and three zeros.
  void Notice(uint32_t serial, uint8_t kind) {
    host.posted.clear();
    library->Dispatch({serial, kind, {0, 0, 0}});
  }
};

// On entry, WT_CSRCHANGE carries the serial and the handle. WT_PROXIMITY follows with 0x00010001,
// then WT_PACKET. Leaving posts the packet first, then WT_PROXIMITY with the low word dropped to
// 0. proximitySerial keeps the entry's 40.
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

// Without CXO_MESSAGES no WT_PACKET is posted, and without CXO_CSRMESSAGES no WT_CSRCHANGE.
// WT_PROXIMITY is posted either way.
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
  LOGCONTEXTA ansi = ContextA(0x15C0, 0, CXO_CSRMESSAGES);
  ASSERT_TRUE(library->SetA(h, &ansi));
  // Nor is what another process wrote straight into the section.
  section->contextW[h].lcOptions = CXO_CSRMESSAGES;
  // Clearing wide would steer a section read to the ANSI entry, which asks for cursor messages. No
  // WT_CSRCHANGE follows, so neither section entry nor the flag supplied the options; the ones
  // given at OpenW did.
  section->wide[h] = 0;
  Notice(9, corvex::kNoticeEnter);
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_PROXIMITY, h, 0x00010001},
                                       Posted{kOwner, WT_PACKET, 9, static_cast<LPARAM>(h)}));
}

// The lParam of every WT_PACKET posted since the last notice.
std::vector<LPARAM> Told(const std::vector<Posted>& posted) {
  // Keeps only WT_PACKET, whose lParam is the handle told.
  std::vector<LPARAM> told;
  for (const Posted& p : posted) {
    if (p.message == WT_PACKET) told.push_back(p.lParam);
  }
  return told;
}

TEST_F(DispatchTest, EveryContextAProcessOpensIsToldAndNoneOfAnotherProcess) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  const uintptr_t theirs = other->OpenA(kWindow, &context, TRUE);
  std::vector<LPARAM> ours;
  while (const uintptr_t h = Open(context)) ours.push_back(static_cast<LPARAM>(h));
  ASSERT_EQ(ours.size(), movrel::kContextHandles - 1) << "all but the other program's";
  Notice(5, corvex::kNoticeSample);
  // Each of this process's contexts is told in handle order.
  EXPECT_THAT(Told(host.posted), ::testing::ElementsAreArray(ours));
  EXPECT_THAT(Told(host.posted), ::testing::Not(::testing::Contains(static_cast<LPARAM>(theirs))));
}

// A handle this process closed and another process opened again is the
// other's: only the context this process opened next hears the notices.
TEST_F(DispatchTest, AClosedHandleIsForgottenWhenAnotherProcessTakesItsNumber) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  const uintptr_t first = Open(context);
  const uintptr_t second = Open(context);
  ASSERT_TRUE(library->Close(first));
  ASSERT_TRUE(library->Close(second));
  ASSERT_EQ(other->OpenA(kWindow, &context, TRUE), first);
  ASSERT_EQ(other->OpenA(kWindow, &context, TRUE), second);
  // Handles 1 and 2 now belong to the other process, so this open gets 3, the only handle told.
  const uintptr_t mine = Open(context);
  Notice(6, corvex::kNoticeSample);
  EXPECT_THAT(Told(host.posted), ElementsAre(static_cast<LPARAM>(mine)));
  EXPECT_FALSE(library->Check(first));
  EXPECT_TRUE(other->Check(first));
}

// The service also sends an entry when the tip lifts inside the range: the
// window hears of the pen coming in once, and of its leaving once.
TEST_F(DispatchTest, ProximityEntriesAndLeavingsPair) {
  const uintptr_t h = OpenWith(CXO_MESSAGES | CXO_CSRMESSAGES);
  // Keeps only proximity and cursor-change messages, so packets don't disturb the comparison.
  const auto proximity = [&] {
    std::vector<Posted> seen;
    for (const Posted& p : host.posted) {
      if (p.message == WT_PROXIMITY || p.message == WT_CSRCHANGE) seen.push_back(p);
    }
    return seen;
  };
  std::vector<Posted> all;
  for (int stroke = 0; stroke < 4; ++stroke) {
    const uint32_t base = 10 * stroke;
    const uint8_t kinds[] = {corvex::kNoticeEnter, corvex::kNoticeSample, corvex::kNoticeSample,
                             corvex::kNoticeEnter /* tip up */, corvex::kNoticeLeave};
    for (uint32_t n = 0; n < 5; ++n) {
      Notice(base + n, kinds[n]);
      for (const Posted& p : proximity()) all.push_back(p);
    }
  }
  std::vector<Posted> expected;
  for (int stroke = 0; stroke < 4; ++stroke) {
    expected.push_back({kOwner, WT_CSRCHANGE, static_cast<WPARAM>(10 * stroke), static_cast<LPARAM>(h)});
    expected.push_back({kOwner, WT_PROXIMITY, h, 0x00010001});
    expected.push_back({kOwner, WT_PROXIMITY, h, 0x00010000});
  }
  EXPECT_THAT(all, ::testing::ElementsAreArray(expected));
  // proximitySerial keeps 30, the first serial of the last stroke. The tip-up entry's 33 is not
  // stored.
  EXPECT_EQ(section->proximitySerial[h], 30u) << "the serial of the last real entry";
}

// A context opened while the pen was already in range was never told it came
// in, and so is not told it left.
TEST_F(DispatchTest, AContextOpenedInRangeHearsNoLeavingWithoutAnEntry) {
  const uintptr_t early = OpenWith(CXO_MESSAGES);
  Notice(1, corvex::kNoticeEnter);
  // late is opened after the entry at serial 1, so it never heard of it.
  const uintptr_t late = OpenWith(CXO_MESSAGES);
  Notice(2, corvex::kNoticeLeave);
  // Both contexts get the leave's packet, but only early gets the leaving WT_PROXIMITY.
  EXPECT_THAT(host.posted, ElementsAre(Posted{kOwner, WT_PACKET, 2, static_cast<LPARAM>(early)},
                                       Posted{kOwner, WT_PROXIMITY, early, 0x00010000},
                                       Posted{kOwner, WT_PACKET, 2, static_cast<LPARAM>(late)}));
  Notice(3, corvex::kNoticeEnter);
  // Entering again posts WT_PROXIMITY to early and late alike.
  EXPECT_EQ(std::count_if(host.posted.begin(), host.posted.end(),
                          [](const Posted& p) { return p.message == WT_PROXIMITY; }),
            2) << "both hear the next entry";
}

}  // namespace
}  // namespace wintab_test
