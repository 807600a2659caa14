#pragma once
// The service's input thread: the one thread that calls SendInput and asks
// the cursor, the keyboard layout and the mouse-button swap, for every
// tablet. Under Wine a thread's first call into the display driver opens an
// X input method for that thread, and libX11 keeps the process's input
// methods in one list that it grows without a lock (and Wine closes a
// thread's input method at its exit, outside any lock of ours): tablet
// threads that come and go, twenty at once when a hub is plugged in, corrupt
// the heap. So tablet threads never call the display driver: each hands its
// orders to this thread through a QueuedInput of its own, and a question
// waits for its answer at most the question bound.
//
// The orders of all tablets go through one ring in the order they were
// queued, so each tablet's input reaches the system in its own order. An
// absolute move with another absolute move queued right behind it is left
// out, as the tablet threads leave out a move their next sample supersedes:
// there is one cursor, and SendInput under Wine costs a round trip to the X
// server, so a thread sending every move of every tablet would fall behind.

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "service/core/thread.h"
#include "service/tablet/input_system.h"

namespace input {

// An answer to a question, written by the input thread and read by the
// tablet thread that asked. Owned by the input thread and never freed while
// it runs: a question given up on may still be answered after its asker has
// gone, into a cell that another asker holds by then, which the ticket tells
// apart.
struct AnswerCell {
  std::atomic<uint32_t> answered{0};  // the ticket answered last
  std::atomic<int64_t> value{0};
  uint32_t asked = 0;  // the last ticket handed out; the holder's alone
};

// One order of a tablet thread.
struct InputOrder {
  enum class Kind : uint32_t { kSend, kCursor, kScanCode, kLayoutKey };
  Kind kind = Kind::kSend;
  uint32_t argument = 0;  // a question's virtual key or character
  uint32_t ticket = 0;
  AnswerCell* cell = nullptr;  // questions only
  INPUT record{};              // kSend only
};

// Bounded ring of many producers and one consumer (the input thread). A
// slot's sequence says whose turn it is, so neither side takes a lock.
class InputRing {
 public:
  static constexpr size_t kCapacity = 1024;
  static_assert((kCapacity & (kCapacity - 1)) == 0, "the index is masked");

  InputRing();
  // False when the ring is full.
  bool TryPush(const InputOrder& order);
  // The input thread only. False when the ring is empty.
  bool TryPop(InputOrder& order);
  // The input thread only: the order TryPop would take next, left in the
  // ring. False when the ring is empty.
  bool Peek(InputOrder& order) const;

 private:
  struct Slot {
    std::atomic<size_t> sequence;
    InputOrder order;
  };
  std::vector<Slot> slots_;
  alignas(64) std::atomic<size_t> head_{0};  // the next position to fill
  alignas(64) size_t tail_ = 0;              // the next position to take
};

struct InputThreadBounds {
  // A question not answered by then gets its fallback answer.
  DWORD questionMs = 1000;
  // A tablet thread that finds the ring full waits at most this long for
  // room; then its order is dropped.
  DWORD roomMs = 1000;
};

class InputThread : private CThread {
 public:
  // machine: the calls made on this thread, the system's own in the service.
  // Starts the thread and returns once it has read the button swap.
  explicit InputThread(IInputSystem& machine, InputThreadBounds bounds = {});
  // Handles what is queued, ends the thread and joins it.
  ~InputThread() override;

  // One INPUT record to send. False when it was dropped (the ring stayed
  // full for the room bound).
  bool Queue(const INPUT& record);
  // Asks and waits for the answer; the fallback when the question could not
  // be queued or was not answered within the question bound.
  int64_t Ask(AnswerCell& cell, InputOrder::Kind kind, uint32_t argument, int64_t fallback);
  // The swap as the input thread last read it.
  bool SwappedButtons() const { return swapped_.load(std::memory_order_relaxed) != 0; }

  // A cell for one asker (a QueuedInput), given back when it goes.
  AnswerCell& TakeCell();
  void GiveBack(AnswerCell& cell);

  DWORD ThreadId() const { return threadId_.load(); }
  uint64_t Dropped() const { return dropped_.load(); }
  uint64_t Unanswered() const { return unanswered_.load(); }
  uint64_t Superseded() const { return superseded_.load(); }

 private:
  void Run() override;
  bool Push(const InputOrder& order);
  void Handle(const InputOrder& order);
  bool SpinForOrder(InputOrder& order);
  void RefreshSwap();

  IInputSystem& machine_;
  const InputThreadBounds bounds_;
  InputRing ring_;
  // The input thread sleeps on wake_ once the ring is empty; the first
  // producer that finds sleeping_ set clears it, bumps wake_ and wakes the
  // thread, so an order queued while the thread works, spins or is being
  // woken costs no system call.
  std::atomic<uint32_t> wake_{0};
  std::atomic<uint32_t> sleeping_{0};
  std::atomic<uint32_t> stop_{0};
  std::atomic<uint32_t> ready_{0};
  std::atomic<uint32_t> swapped_{0};
  std::atomic<DWORD> threadId_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> unanswered_{0};
  std::atomic<uint64_t> superseded_{0};
  ULONGLONG swapReadTick_ = 0;

  std::mutex cellsLock_;
  std::deque<AnswerCell> cells_;  // a deque never moves what it holds
  std::vector<AnswerCell*> freeCells_;
};

// A tablet thread's IInputSystem: the display driver's calls go to the
// input thread, the virtual HID device is written directly (a device write,
// no display driver in it). One per tablet thread, not shared.
class QueuedInput final : public IInputSystem {
 public:
  QueuedInput(InputThread& thread, dev::IVirtualHid* virtualHid);
  ~QueuedInput() override;
  QueuedInput(const QueuedInput&) = delete;
  QueuedInput& operator=(const QueuedInput&) = delete;

  void Send(const INPUT& input) override { thread_.Queue(input); }
  bool HasVirtualHid() override { return hid_.HasVirtualHid(); }
  void WriteVirtualHid(const OutputReport& report) override { hid_.WriteVirtualHid(report); }
  bool SwappedButtons() override { return thread_.SwappedButtons(); }
  POINT CursorPosition() override;
  WORD ScanCode(UINT virtualKey) override;
  SHORT LayoutKey(wchar_t character) override;

 private:
  InputThread& thread_;
  SystemInput hid_;  // its virtual HID device only
  AnswerCell& cell_;
};

// The service's input thread over the machine's own calls: started on first
// use, never ended (it lives as long as the process).
InputThread& SystemInputThread();

}  // namespace input
