#include "service/tablet/input_thread.h"

#include "common/diag.h"

namespace input {
namespace {

// How long the input thread looks for the next order before it sleeps, and
// an asker for its answer before it sleeps: an order or answer that comes
// within it costs no system call on either side.
constexpr LONGLONG kSpinMicroseconds = 30;
// The button swap is a setting of the user's: read again at most this often
// while orders come.
constexpr ULONGLONG kSwapReadIntervalMs = 100;

LONGLONG Frequency() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
  }();
  return frequency;
}

LONGLONG Now() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

// Spins until done() or the spin time has passed.
template <typename Done>
bool Spin(Done done) {
  const LONGLONG end = Now() + Frequency() * kSpinMicroseconds / 1'000'000;
  for (unsigned i = 0;; ++i) {
    if (done()) return true;
    YieldProcessor();
    if ((i & 31) == 31 && Now() >= end) return false;
  }
}

// A move to an absolute position and nothing else: no button, no wheel.
bool AbsoluteMoveOnly(const InputOrder& order) {
  if (order.kind != InputOrder::Kind::kSend || order.record.type != INPUT_MOUSE) return false;
  const DWORD flags = order.record.mi.dwFlags & ~static_cast<DWORD>(MOUSEEVENTF_VIRTUALDESK);
  return flags == (MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE) && order.record.mi.mouseData == 0;
}

int64_t PackPoint(POINT point) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(point.x)) << 32 |
                              static_cast<uint32_t>(point.y));
}

POINT UnpackPoint(int64_t value) {
  return {static_cast<LONG>(static_cast<int32_t>(static_cast<uint64_t>(value) >> 32)),
          static_cast<LONG>(static_cast<int32_t>(static_cast<uint64_t>(value)))};
}

}  // namespace

InputRing::InputRing() : slots_(kCapacity) {
  for (size_t i = 0; i < kCapacity; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
}

bool InputRing::TryPush(const InputOrder& order) {
  size_t position = head_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[position & (kCapacity - 1)];
    const size_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lead = static_cast<ptrdiff_t>(sequence - position);
    if (lead == 0) {
      if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.order = order;
        slot.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (lead < 0) {
      return false;  // the slot still holds an order a lap behind: full
    } else {
      position = head_.load(std::memory_order_relaxed);
    }
  }
}

bool InputRing::TryPop(InputOrder& order) {
  Slot& slot = slots_[tail_ & (kCapacity - 1)];
  if (slot.sequence.load(std::memory_order_acquire) != tail_ + 1) return false;
  order = slot.order;
  slot.sequence.store(tail_ + kCapacity, std::memory_order_release);
  ++tail_;
  return true;
}

bool InputRing::Peek(InputOrder& order) const {
  const Slot& slot = slots_[tail_ & (kCapacity - 1)];
  if (slot.sequence.load(std::memory_order_acquire) != tail_ + 1) return false;
  order = slot.order;
  return true;
}

InputThread::InputThread(IInputSystem& machine, InputThreadBounds bounds)
    : machine_(machine), bounds_(bounds) {
  if (!StartThread()) {
    diag::Print("input thread error code:%lu\n", GetLastError());
    return;
  }
  // Its calls are on the pen's path, as the tablet threads' are.
  SetThreadPriority(threadHandle, THREAD_PRIORITY_HIGHEST);
  uint32_t notReady = 0;
  while (ready_.load() == 0) WaitOnAddress(&ready_, &notReady, sizeof notReady, INFINITE);
}

InputThread::~InputThread() {
  stop_.store(1);
  wake_.fetch_add(1);
  WakeByAddressSingle(&wake_);
  JoinThread(INFINITE);
}

void InputThread::Run() {
  threadId_.store(GetCurrentThreadId());
  swapped_.store(machine_.SwappedButtons() ? 1 : 0);
  swapReadTick_ = GetTickCount64();
  ready_.store(1);
  WakeByAddressAll(&ready_);

  InputOrder order;
  for (;;) {
    if (ring_.TryPop(order) || SpinForOrder(order)) {
      Handle(order);
      continue;
    }
    RefreshSwap();
    const uint32_t seen = wake_.load();
    sleeping_.store(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (ring_.TryPop(order)) {
      sleeping_.store(0);
      Handle(order);
      continue;
    }
    if (stop_.load() != 0) break;
    WaitOnAddress(&wake_, const_cast<uint32_t*>(&seen), sizeof seen, INFINITE);
    sleeping_.store(0);
  }
}

bool InputThread::SpinForOrder(InputOrder& order) {
  return Spin([&] { return ring_.TryPop(order); });
}

void InputThread::RefreshSwap() {
  const ULONGLONG now = GetTickCount64();
  if (now - swapReadTick_ < kSwapReadIntervalMs) return;
  swapReadTick_ = now;
  swapped_.store(machine_.SwappedButtons() ? 1 : 0, std::memory_order_relaxed);
}

void InputThread::Handle(const InputOrder& order) {
  int64_t answer = 0;
  switch (order.kind) {
    case InputOrder::Kind::kSend: {
      InputOrder next;
      if (AbsoluteMoveOnly(order) && ring_.Peek(next) && AbsoluteMoveOnly(next)) {
        superseded_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      machine_.Send(order.record);
      return;
    }
    case InputOrder::Kind::kCursor: answer = PackPoint(machine_.CursorPosition()); break;
    case InputOrder::Kind::kScanCode: answer = machine_.ScanCode(order.argument); break;
    case InputOrder::Kind::kLayoutKey: answer = machine_.LayoutKey(static_cast<wchar_t>(order.argument)); break;
  }
  // Answers come in the order asked, so one for a ticket given up on is
  // always written before the answer for the holder's next.
  order.cell->value.store(answer, std::memory_order_relaxed);
  order.cell->answered.store(order.ticket, std::memory_order_release);
  WakeByAddressSingle(&order.cell->answered);
}

bool InputThread::Push(const InputOrder& order) {
  if (!ring_.TryPush(order)) {
    // Full: the input thread is stuck or far behind. Hold this tablet back
    // for a while rather than lose a button's release at once.
    const ULONGLONG deadline = GetTickCount64() + bounds_.roomMs;
    bool pushed = false;
    while (!pushed && GetTickCount64() < deadline) {
      Sleep(1);
      pushed = ring_.TryPush(order);
    }
    if (!pushed) {
      if (dropped_.fetch_add(1) == 0) diag::Print("input thread: its queue stayed full, input dropped\n");
      return false;
    }
  }
  // Only the first order after the thread went to sleep wakes it: the
  // orders that come before it is running again cost no system call.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_relaxed) != 0 && sleeping_.exchange(0) != 0) {
    wake_.fetch_add(1);
    WakeByAddressSingle(&wake_);
  }
  return true;
}

bool InputThread::Queue(const INPUT& record) {
  InputOrder order;
  order.kind = InputOrder::Kind::kSend;
  order.record = record;
  return Push(order);
}

int64_t InputThread::Ask(AnswerCell& cell, InputOrder::Kind kind, uint32_t argument, int64_t fallback) {
  InputOrder order;
  order.kind = kind;
  order.argument = argument;
  order.cell = &cell;
  order.ticket = ++cell.asked;
  if (order.ticket == 0) order.ticket = ++cell.asked;  // 0 stands for none answered
  if (!Push(order)) return fallback;
  const auto answered = [&] { return cell.answered.load(std::memory_order_acquire) == order.ticket; };
  if (!Spin(answered)) {
    const ULONGLONG deadline = GetTickCount64() + bounds_.questionMs;
    for (;;) {
      uint32_t seen = cell.answered.load(std::memory_order_acquire);
      if (seen == order.ticket) break;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        if (unanswered_.fetch_add(1) == 0) diag::Print("input thread: a question went unanswered\n");
        return fallback;
      }
      WaitOnAddress(&cell.answered, &seen, sizeof seen, static_cast<DWORD>(deadline - now));
    }
  }
  return cell.value.load(std::memory_order_relaxed);
}

AnswerCell& InputThread::TakeCell() {
  std::lock_guard<std::mutex> lock(cellsLock_);
  if (!freeCells_.empty()) {
    AnswerCell* cell = freeCells_.back();
    freeCells_.pop_back();
    return *cell;
  }
  return cells_.emplace_back();
}

void InputThread::GiveBack(AnswerCell& cell) {
  std::lock_guard<std::mutex> lock(cellsLock_);
  freeCells_.push_back(&cell);
}

QueuedInput::QueuedInput(InputThread& thread, dev::IVirtualHid* virtualHid)
    : thread_(thread), hid_(virtualHid), cell_(thread.TakeCell()) {}

QueuedInput::~QueuedInput() { thread_.GiveBack(cell_); }

POINT QueuedInput::CursorPosition() {
  return UnpackPoint(thread_.Ask(cell_, InputOrder::Kind::kCursor, 0, PackPoint({0, 0})));
}

WORD QueuedInput::ScanCode(UINT virtualKey) {
  return static_cast<WORD>(thread_.Ask(cell_, InputOrder::Kind::kScanCode, virtualKey, 0));
}

SHORT QueuedInput::LayoutKey(wchar_t character) {
  return static_cast<SHORT>(thread_.Ask(cell_, InputOrder::Kind::kLayoutKey, character, -1));
}

InputThread& SystemInputThread() {
  // Never destroyed: its thread lives as long as the process, and a tablet
  // thread left behind by a removal may still queue to it.
  static SystemInput* const machine = new SystemInput(nullptr);
  static InputThread* const thread = new InputThread(*machine);
  return *thread;
}

}  // namespace input
