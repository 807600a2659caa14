#pragma once
// The WinTab publisher: the shared section "Local\DrawProtocolMap" with its
// ring of the last 1000 pen samples, and the notice pipe over which every
// connected WinTab library instance hears of each published sample.
//
// Nothing a client does slows the pen path. Publishing only writes the ring
// and the counter and queues the notice, under the ring's lock (several
// tablet threads publish at once); a notifier thread writes the notices to
// the clients, without waiting for any of them, under the clients' lock,
// which the pipe server thread takes to fill slots. A client whose pipe is
// still full of unread notices when the next one comes is only marked to go;
// the pipe server thread cancels, disconnects and closes it outside the
// lock, however long the system takes for that. Both locks are leaves:
// nothing is taken while one is held.
//
// At most 30 clients are served. While all 30 slots are taken no pipe
// instance is offered, so a 31st library instance finds no pipe and fails
// its load at once, in either build, instead of loading without notices.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "common/draw_protocol.h"
#include "common/unique_handle.h"
#include "service/core/thread.h"

namespace ipc {

// A pen tilted by tiltX and tiltY whole degrees, as WinTab orientation in
// tenths of a degree: azimuth 0..3599 clockwise from the tablet's top,
// altitude 900 upright.
struct PenOrientation {
  int32_t azimuth;
  int32_t altitude;
};
PenOrientation TiltToOrientation(int tiltX, int tiltY);

// The notice kind of a sample with `status`, after one with `previous`.
uint8_t NoticeKind(uint8_t status, uint8_t previous);

// Where the channel lives. The service uses the fixed names; tests give
// names of their own so they never meet a running service.
struct DrawChannelNames {
  std::wstring section = corvex::kDrawSectionName;
  std::wstring globalSection = corvex::kDrawGlobalSectionName;
  std::wstring pipeBase = corvex::kDrawPipeBase;  // + "_" + user SID + "_" + session
};

constexpr uint32_t kMaxDrawClients = 30;
// While every slot is taken, how often the server looks for clients that
// closed their end while no sample came.
constexpr DWORD kFullTableRecheckMs = 250;
// Out-buffer of each client's pipe: 1024 notices, a second of pen data at
// 1000 reports a second. A client that leaves that many unread has hung:
// its library's reader thread reads whether or not the program pumps its
// messages. Kept this small on purpose: under Wine every write to a pipe
// costs more the more unread messages it already holds, and at 8192 a few
// stopped clients made the pen path fall seconds behind.
constexpr DWORD kNoticeBufferBytes = 1024 * sizeof(corvex::DrawNotice);
// Notices published but not yet written to the clients. The ring keeps the
// samples themselves, so a notifier this far behind loses notices, never a
// sample that a client's queue would read.
constexpr uint32_t kPendingNotices = 4096;

class CDrawingProtocol : public CThread {
 public:
  explicit CDrawingProtocol(DrawChannelNames names = {});
  // Stops the pipe server, disconnects every client and releases the section.
  ~CDrawingProtocol() override;

  // Creates, or takes over from an earlier service, the section and writes
  // its header. False when there is none afterwards.
  bool CreateSection();
  // Replaces the section with the existing global one: 0, or -1 when it
  // cannot be opened (the current one stays in use).
  int SwitchToGlobalSection();

  // One pen sample: WinTab status, x 0..50000, the mapped row 0..30000
  // (0 at the top), curved pressure 0..8191 and the tilt in whole degrees.
  // Writes the ring, advances the counter and notifies every client.
  void Publish(uint8_t status, uint32_t x, uint32_t row, uint32_t pressure, int tiltX, int tiltY);

  // Makes the notice pipe's first instance, which Run then offers first.
  // False when the name is held already (by an earlier service or by
  // anyone else): a pipe of ours is only ever made afresh, never joined.
  bool ClaimPipe();
  // The pipe server: accepts clients until no pipe instance can be created
  // or Stop is called.
  void Run() override;
  // Ends Run and waits for it (the service's publisher runs for the life of
  // the process; tests stop theirs).
  void Stop();

  // Clients served, not counting those marked to go.
  size_t ClientCount();
  // Clients marked to go but not yet closed by the server thread.
  size_t LeavingClients();
  // Clients disconnected because they left their pipe full, since creation.
  uint32_t StalledClients() const { return stalledClients_; }
  // Notices dropped because the notifier was kPendingNotices behind.
  uint32_t DroppedNotices() const { return droppedNotices_; }
  // Waits until every notice published so far has been handed to the
  // clients' pipes (or dropped); false on time-out. True at once while the
  // pipe server (which runs the notifier) is not running.
  bool AwaitNotified(DWORD timeoutMs);
  const corvex::DrawProtocolSection* section() const { return view(); }

 private:
  struct Client {
    HANDLE pipe = nullptr;
    corvex::UniqueKernelHandle event;  // of the write in flight
    OVERLAPPED overlapped{};
    corvex::DrawNotice notice{};
    bool writing = false;
    // Marked to go: the publisher no longer writes to it, the server thread
    // closes it and frees the slot. Set and cleared under the lock.
    bool leaving = false;
  };

  void Deliver(Client& client, const corvex::DrawNotice& notice);
  void MarkLeaving(Client& client);  // lock held
  // Cancels, disconnects and closes. Not under the lock unless the object
  // is being destroyed: the cancel may take its time.
  static void Close(Client& client);
  // The server thread: closes the clients marked to go and frees their slots.
  void Reap();
  // The notifier thread's body.
  static DWORD WINAPI NotifyThread(LPVOID self);
  void Notify();
  int FreeSlot();  // lock held
  // Server thread: true when a slot is free, after giving away the slots of
  // clients that closed their end; false on Stop.
  bool AwaitFreeSlot();
  bool Accept(HANDLE pipe);
  // Server thread: the next instance to offer. The first-instance flag goes
  // with every instance made while none of ours is open, so that a name
  // taken while our clients were all gone is noticed, not joined.
  HANDLE CreateInstance(SECURITY_ATTRIBUTES* security);
  // The section and its view take the place of the current ones.
  void Install(corvex::UniqueKernelHandle mapping, corvex::UniqueMappedView view);
  corvex::DrawProtocolSection* view() const {
    return static_cast<corvex::DrawProtocolSection*>(view_.get());
  }

  DrawChannelNames names_;
  corvex::UniqueKernelHandle mapping_;
  corvex::UniqueMappedView view_;
  const uint8_t inRange_ = corvex::kDrawStatusInRange;
  const uint8_t outOfRange_ = corvex::kDrawStatusOutOfRange;
  Client clients_[kMaxDrawClients];
  int currentSlot_ = 0;
  uint8_t previousStatus_ = 0;
  std::atomic<uint32_t> stalledClients_{0};
  std::atomic<uint32_t> droppedNotices_{0};
  SRWLOCK lock_ = SRWLOCK_INIT;      // the clients
  SRWLOCK ringLock_ = SRWLOCK_INIT;  // the view, the ring, the counter, the pending notices
  corvex::DrawNotice pending_[kPendingNotices] = {};
  uint32_t pendingHead_ = 0, pendingCount_ = 0;
  uint32_t notifying_ = 0;  // notices taken by the notifier and not yet written
  corvex::UniqueKernelHandle stop_;
  corvex::UniqueKernelHandle reap_;    // set when a client is marked to go
  corvex::UniqueKernelHandle notify_;  // set when a notice is queued to an empty queue
  corvex::UniqueKernelHandle notifier_;
  corvex::UniqueKernelHandle claimed_;  // the first instance, made by ClaimPipe
  std::atomic<bool> notifierRunning_{false};
};

// The service's one publisher, and what start-up, the hidden window and the
// tablet threads call on it.
CDrawingProtocol& DrawingProtocol();
bool CreateDrawingSection();
bool StartDrawingPublisher();
bool ClaimDrawingPipe();
int SwitchToGlobalSection();
void PublishDrawSample(uint8_t winTabStatus, uint32_t x, uint32_t row, uint32_t pressure,
                       int tiltX, int tiltY);

}  // namespace ipc
