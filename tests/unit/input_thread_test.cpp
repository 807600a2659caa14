// The input thread: every tablet's orders reach the machine in the order
// each tablet queued them, on the input thread alone; questions are answered
// there, or given up on after their bound without a late answer reaching a
// later question; a full ring holds a tablet back, then drops.
#include "service/tablet/input_thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Records what it is sent and answers questions from the key or character;
// blocks in the call chosen until released.
class Machine final : public input::IInputSystem {
 public:
  ~Machine() override { CloseHandle(release); }

  void Send(const INPUT& record) override {
    Note();
    if (blockSends.load() != 0) Block();
    std::lock_guard<std::mutex> lock(mutex);
    sent.push_back(record);
  }
  bool HasVirtualHid() override { return false; }
  void WriteVirtualHid(const input::OutputReport&) override {}
  bool SwappedButtons() override {
    Note();
    return true;
  }
  POINT CursorPosition() override {
    Note();
    return {-1920, 1079};
  }
  WORD ScanCode(UINT virtualKey) override {
    Note();
    return static_cast<WORD>(0x100 + virtualKey);
  }
  SHORT LayoutKey(wchar_t character) override {
    Note();
    if (blockQuestions.load() != 0) Block();
    return static_cast<SHORT>(character + 1);
  }

  std::vector<INPUT> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  std::set<DWORD> Threads() {
    std::lock_guard<std::mutex> lock(mutex);
    return threads;
  }

  std::atomic<int> blockSends{0};
  std::atomic<int> blockQuestions{0};
  std::atomic<int> blocked{0};
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

 private:
  void Note() {
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(GetCurrentThreadId());
  }
  // Bounded, so a failing test cannot hang the run.
  void Block() {
    ++blocked;
    WaitForSingleObject(release, 30'000);
  }

  std::mutex mutex;
  std::vector<INPUT> sent;
  std::set<DWORD> threads;
};

INPUT Numbered(int tablet, int number) {
  INPUT record{};
  record.type = INPUT_MOUSE;
  record.mi.dx = tablet;
  record.mi.dy = number;
  return record;
}

bool WaitFor(const std::atomic<int>& value, int wanted) {
  for (int i = 0; i < 30'000 && value.load() < wanted; ++i) Sleep(1);
  return value.load() >= wanted;
}

TEST(InputThread, KeepsTheOrderOfEachOfTwoTabletsAndCallsTheMachineOnItsOwnThread) {
  constexpr int kPerTablet = 5000;
  Machine machine;
  DWORD inputThread = 0;
  {
    input::InputThread thread(machine);
    inputThread = thread.ThreadId();
    auto tablet = [&](int id) {
      input::QueuedInput queued(thread, nullptr);
      for (int i = 0; i < kPerTablet; ++i) {
        queued.Send(Numbered(id, i));
        if (i % 1000 == 0) {
          EXPECT_EQ(queued.LayoutKey(L'a'), L'a' + 1);  // questions between
        }
      }
    };
    std::thread first(tablet, 1);
    std::thread second(tablet, 2);
    first.join();
    second.join();
    EXPECT_EQ(thread.Dropped(), 0u);
  }  // what is queued is handled before the thread ends

  int next[3] = {0, 0, 0};
  bool inOrder = true;
  for (const INPUT& record : machine.Sent()) {
    const int id = record.mi.dx;
    ASSERT_TRUE(id == 1 || id == 2);
    inOrder = inOrder && record.mi.dy == next[id];
    next[id] = record.mi.dy + 1;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next[1], kPerTablet);
  EXPECT_EQ(next[2], kPerTablet);
  EXPECT_EQ(machine.Threads(), std::set<DWORD>{inputThread});
}

TEST(InputThread, AnswersEachQuestionFromTheMachine) {
  Machine machine;
  input::InputThread thread(machine);
  input::QueuedInput queued(thread, nullptr);
  EXPECT_EQ(queued.LayoutKey(L'z'), L'z' + 1);
  EXPECT_EQ(queued.ScanCode(0x41), 0x141);
  const POINT cursor = queued.CursorPosition();
  EXPECT_EQ(cursor.x, -1920);
  EXPECT_EQ(cursor.y, 1079);
  EXPECT_TRUE(queued.SwappedButtons());  // read by the input thread at its start
  EXPECT_EQ(machine.Threads(), std::set<DWORD>{thread.ThreadId()});
}

// A question the machine does not answer comes back with its fallback after
// the bound; the answer that comes later never passes for the next one's.
TEST(InputThread, AnUnansweredQuestionGivesUpAfterItsBound) {
  Machine machine;
  input::InputThread thread(machine, input::InputThreadBounds{200, 1000});
  input::QueuedInput queued(thread, nullptr);
  machine.blockQuestions = 1;

  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(queued.LayoutKey(L'a'), -1);
  EXPECT_GE(GetTickCount64() - start, 150u);
  EXPECT_EQ(thread.Unanswered(), 1u);

  machine.blockQuestions = 0;
  SetEvent(machine.release);  // now 'a' is answered, late
  EXPECT_EQ(queued.LayoutKey(L'b'), L'b' + 1);
  EXPECT_EQ(queued.LayoutKey(L'c'), L'c' + 1);
}

INPUT Mouse(DWORD flags, LONG x) {
  INPUT record{};
  record.type = INPUT_MOUSE;
  record.mi.dwFlags = flags;
  record.mi.dx = x;
  return record;
}

// Absolute moves that pile up behind a slow SendInput go out as the last of
// each run: the cursor ends where it would have, every button and every
// relative move still goes out.
TEST(InputThread, AnAbsoluteMoveWithAnotherQueuedBehindItIsLeftOut) {
  constexpr DWORD kMove = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  Machine machine;
  machine.blockSends = 1;
  uint64_t superseded = 0;
  {
    input::InputThread thread(machine);
    thread.Queue(Mouse(MOUSEEVENTF_LEFTDOWN, 0));
    ASSERT_TRUE(WaitFor(machine.blocked, 1));  // the machine holds the first
    for (const INPUT& record : {Mouse(kMove, 1), Mouse(kMove, 2), Mouse(kMove | MOUSEEVENTF_VIRTUALDESK, 3),
                                Mouse(kMove | MOUSEEVENTF_LEFTUP, 4), Mouse(kMove, 5), Mouse(MOUSEEVENTF_MOVE, 6),
                                Mouse(kMove, 7), Mouse(kMove, 8)}) {
      thread.Queue(record);
    }
    machine.blockSends = 0;
    SetEvent(machine.release);
    for (int i = 0; i < 30'000 && machine.Sent().size() < 6; ++i) Sleep(1);
    superseded = thread.Superseded();
  }
  std::vector<LONG> sent;
  for (const INPUT& record : machine.Sent()) sent.push_back(record.mi.dx);
  EXPECT_EQ(sent, (std::vector<LONG>{0, 3, 4, 5, 6, 8}));
  EXPECT_EQ(superseded, 3u);
}

// A ring full of orders the stuck input thread has not taken holds the
// tablet back for the room bound: freed meanwhile, the order goes in, in its
// place; still full after it, the order is dropped and counted.
struct FullRingCase {
  const char* name;
  DWORD releaseAfterMs;  // 0: never within the bound
  bool queued;
};

class FullRing : public testing::TestWithParam<FullRingCase> {};

TEST_P(FullRing, HoldsTheTabletBackThenDrops) {
  const FullRingCase& c = GetParam();
  Machine machine;
  machine.blockSends = 1;
  std::vector<INPUT> sent;
  bool last = false;
  uint64_t dropped = 0;
  {
    input::InputThread thread(machine, input::InputThreadBounds{1000, 300});
    input::QueuedInput queued(thread, nullptr);
    ASSERT_TRUE(thread.Queue(Numbered(1, 0)));
    ASSERT_TRUE(WaitFor(machine.blocked, 1));  // taken from the ring; the machine holds it
    for (int i = 1; i <= static_cast<int>(input::InputRing::kCapacity); ++i) {
      ASSERT_TRUE(thread.Queue(Numbered(1, i))) << i;
    }
    std::thread releaser;
    if (c.releaseAfterMs != 0) {
      releaser = std::thread([&] {
        Sleep(c.releaseAfterMs);
        machine.blockSends = 0;
        SetEvent(machine.release);
      });
    }
    const ULONGLONG start = GetTickCount64();
    last = thread.Queue(Numbered(1, input::InputRing::kCapacity + 1));
    if (!c.queued) {
      EXPECT_GE(GetTickCount64() - start, 250u);
    }
    if (releaser.joinable()) releaser.join();
    machine.blockSends = 0;
    SetEvent(machine.release);
    dropped = thread.Dropped();
  }
  EXPECT_EQ(last, c.queued);
  EXPECT_EQ(dropped, c.queued ? 0u : 1u);
  sent = machine.Sent();
  const size_t expected = input::InputRing::kCapacity + (c.queued ? 2 : 1);
  ASSERT_EQ(sent.size(), expected);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].mi.dy, static_cast<LONG>(i));
}

INSTANTIATE_TEST_SUITE_P(InputThread, FullRing,
                         testing::Values(FullRingCase{"FreedWithinTheBound", 50, true},
                                         FullRingCase{"StillFullAfterIt", 0, false}),
                         [](const testing::TestParamInfo<FullRingCase>& info) { return info.param.name; });

}  // namespace
