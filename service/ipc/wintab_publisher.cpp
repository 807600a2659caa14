#include "service/ipc/wintab_publisher.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "common/object_security.h"
#include "common/session_name.h"
#include "common/srw_lock.h"

namespace ipc {
namespace {

constexpr double kPi = 3.1415926535;
constexpr double kDegrees = 180.0 / kPi;

// How long a cancelled write may take to report back before its client's
// handle is closed anyway. Cancelling does not depend on the client.
constexpr DWORD kCancelSettleMs = 1000;

// Every side maps the section whole, for reading and writing.
corvex::UniqueMappedView MapWholeSection(HANDLE mapping) {
  return corvex::UniqueMappedView(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(corvex::DrawProtocolSection)));
}

}  // namespace

PenOrientation TiltToOrientation(int tiltX, int tiltY) {
  const double a = std::tan(std::abs(tiltX) / kDegrees);
  const double b = std::tan(std::abs(tiltY) / kDegrees);
  const double altitude = std::asin(1.0 / std::sqrt(a * a + b * b + 1.0)) * kDegrees;
  const double base = a == 0 ? 90.0 : std::atan(b / a) * kDegrees;
  double azimuth = 0;
  if (tiltX == 0) {
    azimuth = tiltY > 0 ? 180.0 : 0.0;
  } else if (tiltY == 0) {
    azimuth = tiltX > 0 ? 90.0 : 270.0;
  } else if (tiltX > 0) {
    azimuth = tiltY < 0 ? 90.0 - base : 90.0 + base;
  } else {
    azimuth = tiltY > 0 ? 270.0 - base : 270.0 + base;
  }
  return {static_cast<int32_t>(azimuth * 10.0), static_cast<int32_t>(altitude * 10.0)};
}

uint8_t NoticeKind(uint8_t status, uint8_t previous) {
  if (status == previous) return corvex::kNoticeSample;
  if (status == corvex::kDrawStatusInRange) return corvex::kNoticeEnter;
  if (status == corvex::kDrawStatusOutOfRange) return corvex::kNoticeLeave;
  return corvex::kNoticeSample;
}

CDrawingProtocol::CDrawingProtocol(DrawChannelNames names) : names_(std::move(names)) {
  for (Client& client : clients_) client.event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  reap_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  notify_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

CDrawingProtocol::~CDrawingProtocol() {
  Stop();
  {
    corvex::ExclusiveHold hold(lock_);
    for (Client& client : clients_) {
      if (client.pipe != nullptr) Close(client);
      client.pipe = nullptr;
      client.event.Reset();
    }
  }
  {
    corvex::ExclusiveHold hold(ringLock_);
    view_.Reset();
    mapping_.Reset();
  }
}

bool CDrawingProtocol::CreateSection() {
  corvex::UserOnlySecurity security(true);
  HANDLE created = nullptr;
  if (security.valid()) {
    created = CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0,
                                 sizeof(corvex::DrawProtocolSection), names_.section.c_str());
  } else {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
  }
  const DWORD error = GetLastError();
  corvex::UniqueKernelHandle mapping(created);
  if (!mapping) {
    diag::Print("CreateFileMapping error %d\n", static_cast<int>(error));
    return false;
  }
  // A section left by an earlier service (drawing programs keep it mapped)
  // is taken over; one that someone else put under the name is not.
  if (error == ERROR_ALREADY_EXISTS && !corvex::OwnedByProcessUser(mapping.get())) {
    diag::Print("CreateFileMapping error %d\n", static_cast<int>(ERROR_ACCESS_DENIED));
    return false;
  }
  corvex::UniqueMappedView view = MapWholeSection(mapping.get());
  if (!view) {
    diag::Print("MapViewOfFile error %d\n", static_cast<int>(GetLastError()));
    return false;
  }
  auto* section = static_cast<corvex::DrawProtocolSection*>(view.get());
  std::memset(section, 0, sizeof *section);
  section->header[2] = 2;
  section->header[3] = 4;
  section->header[1] = 1;
  section->header[0] = 32;
  section->pressureMax = corvex::kDrawPressureMax;
  section->extentX = corvex::kDrawExtentX;
  section->extentY = corvex::kDrawExtentY;
  Install(std::move(mapping), std::move(view));
  return true;
}

int CDrawingProtocol::SwitchToGlobalSection() {
  corvex::UniqueKernelHandle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, names_.globalSection.c_str()));
  // A section someone else put under the name would take the pen's samples
  // to them, or feed the drawing programs theirs.
  if (mapping && !corvex::OwnedByProcessUser(mapping.get())) {
    diag::Print("open global map error %d\n", static_cast<int>(ERROR_ACCESS_DENIED));
    return -1;
  }
  corvex::UniqueMappedView view;
  if (mapping) view = MapWholeSection(mapping.get());
  if (!view) {
    diag::Print("open global map error %d\n", static_cast<int>(GetLastError()));
    return -1;
  }
  Install(std::move(mapping), std::move(view));
  return 0;
}

void CDrawingProtocol::Install(corvex::UniqueKernelHandle mapping, corvex::UniqueMappedView view) {
  corvex::ExclusiveHold hold(ringLock_);
  view_ = std::move(view);
  mapping_ = std::move(mapping);
}

void CDrawingProtocol::Publish(uint8_t status, uint32_t x, uint32_t row, uint32_t pressure,
                               int tiltX, int tiltY) {
  const PenOrientation orientation = TiltToOrientation(tiltX, tiltY);
  bool wake = false;
  {
    corvex::ExclusiveHold hold(ringLock_);
    corvex::DrawProtocolSection* const section = view();
    if (section == nullptr) return;
    const uint32_t serial = section->counter;
    corvex::DrawPacket& packet = section->ring[corvex::RingSlot(serial)];
    packet.status = status;
    packet.x = x;
    packet.y = section->extentY - row;
    packet.pressure = pressure;
    packet.azimuth = orientation.azimuth;
    packet.altitude = orientation.altitude;
    packet.twist = 0;
    corvex::StoreCounter(*section, serial + 1);

    const corvex::DrawNotice notice{serial, NoticeKind(status, previousStatus_), {0, 0, 0}};
    previousStatus_ = status;
    if (pendingCount_ == kPendingNotices) {
      ++droppedNotices_;
      return;
    }
    pending_[(pendingHead_ + pendingCount_) % kPendingNotices] = notice;
    // The notifier empties the queue before it waits again: only a notice
    // into an empty queue needs to wake it.
    wake = pendingCount_++ == 0;
  }
  if (wake) SetEvent(notify_.get());
}

DWORD WINAPI CDrawingProtocol::NotifyThread(LPVOID self) {
  static_cast<CDrawingProtocol*>(self)->Notify();
  return 0;
}

void CDrawingProtocol::Notify() {
  corvex::DrawNotice batch[256];
  for (;;) {
    uint32_t taken = 0;
    {
      corvex::ExclusiveHold hold(ringLock_);
      notifying_ = 0;
      while (taken < 256 && pendingCount_ > 0) {
        batch[taken++] = pending_[pendingHead_];
        pendingHead_ = (pendingHead_ + 1) % kPendingNotices;
        --pendingCount_;
      }
      notifying_ = taken;
    }
    if (taken == 0) {
      const HANDLE waits[] = {stop_.get(), notify_.get()};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
      continue;
    }
    corvex::ExclusiveHold hold(lock_);
    for (uint32_t n = 0; n < taken; ++n) {
      for (Client& client : clients_) {
        if (client.pipe != nullptr && !client.leaving) Deliver(client, batch[n]);
      }
    }
  }
}

bool CDrawingProtocol::AwaitNotified(DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  // Without a notifier nothing is on its way to a client.
  while (notifierRunning_.load()) {
    {
      corvex::ExclusiveHold ring(ringLock_);
      if (pendingCount_ == 0 && notifying_ == 0) return true;
    }
    if (GetTickCount64() > end) return false;
    Sleep(1);
  }
  return true;
}

// Lock held. Never waits for the client: a write either goes into the
// pipe's buffer at once or stays in flight, and a client whose previous
// write is still in flight has left 8192 notices unread.
void CDrawingProtocol::Deliver(Client& client, const corvex::DrawNotice& notice) {
  if (client.writing) {
    DWORD written = 0;
    if (!HasOverlappedIoCompleted(&client.overlapped)) {
      ++stalledClients_;
      MarkLeaving(client);
      return;
    }
    client.writing = false;
    if (!GetOverlappedResult(client.pipe, &client.overlapped, &written, FALSE)) {
      MarkLeaving(client);
      return;
    }
  }
  client.notice = notice;
  client.overlapped = {};
  client.overlapped.hEvent = client.event.get();
  if (WriteFile(client.pipe, &client.notice, sizeof client.notice, nullptr, &client.overlapped)) {
    return;
  }
  if (GetLastError() == ERROR_IO_PENDING) {
    client.writing = true;
    return;
  }
  MarkLeaving(client);
}

void CDrawingProtocol::MarkLeaving(Client& client) {
  client.leaving = true;
  SetEvent(reap_.get());
}

void CDrawingProtocol::Close(Client& client) {
  if (client.writing) {
    // The notice and its OVERLAPPED belong to the slot; they must not be
    // reused while the system may still write its answer into them.
    CancelIoEx(client.pipe, &client.overlapped);
    WaitForSingleObject(client.event.get(), kCancelSettleMs);
  }
  DisconnectNamedPipe(client.pipe);
  CloseHandle(client.pipe);
}

// A slot marked to go is touched by nobody else until it is given back (the
// publisher skips it and only this thread fills slots), so it is closed
// without the lock and only given back under it.
void CDrawingProtocol::Reap() {
  for (Client& client : clients_) {
    {
      corvex::ExclusiveHold hold(lock_);
      if (!client.leaving) continue;
    }
    Close(client);
    corvex::ExclusiveHold hold(lock_);
    client.pipe = nullptr;
    client.writing = false;
    client.leaving = false;
  }
}

int CDrawingProtocol::FreeSlot() {
  for (uint32_t slot = 0; slot < kMaxDrawClients; ++slot) {
    if (clients_[slot].pipe == nullptr) return static_cast<int>(slot);
  }
  return -1;
}

bool CDrawingProtocol::AwaitFreeSlot() {
  for (;;) {
    Reap();
    {
      corvex::ExclusiveHold hold(lock_);
      const int slot = FreeSlot();
      if (slot >= 0) {
        currentSlot_ = slot;
        return true;
      }
      // All taken: clients that closed their end while no sample came are
      // still listed; a broken pipe gives them away.
      for (Client& client : clients_) {
        DWORD available = 0;
        if (!client.leaving && !PeekNamedPipe(client.pipe, nullptr, 0, nullptr, &available, nullptr)) {
          MarkLeaving(client);
        }
      }
    }
    const HANDLE waits[] = {stop_.get(), reap_.get()};
    if (WaitForMultipleObjects(2, waits, FALSE, kFullTableRecheckMs) == WAIT_OBJECT_0) return false;
  }
}

bool CDrawingProtocol::Accept(HANDLE pipe) {
  corvex::ExclusiveHold hold(lock_);
  const int slot = FreeSlot();
  if (slot < 0) return false;
  clients_[slot].pipe = pipe;
  clients_[slot].writing = false;
  clients_[slot].leaving = false;
  return true;
}

bool CDrawingProtocol::ClaimPipe() {
  corvex::UserOnlySecurity security;
  if (!security.valid()) return false;
  claimed_.Reset(CreateInstance(security.attributes()));
  return static_cast<bool>(claimed_);
}

HANDLE CDrawingProtocol::CreateInstance(SECURITY_ATTRIBUTES* security) {
  if (claimed_) return claimed_.Release();
  bool anyOpen = false;
  {
    // Only this thread closes clients (Reap), so none closes before the
    // instance below is made.
    corvex::ExclusiveHold hold(lock_);
    for (const Client& client : clients_) anyOpen = anyOpen || client.pipe != nullptr;
  }
  const std::wstring name = corvex::SessionPipeName(names_.pipeBase.c_str());
  HANDLE instance = CreateNamedPipeW(name.c_str(),
                                     PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                         (anyOpen ? 0 : FILE_FLAG_FIRST_PIPE_INSTANCE),
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                     PIPE_UNLIMITED_INSTANCES, kNoticeBufferBytes, 0, 0, security);
  if (instance == INVALID_HANDLE_VALUE) {
    diag::Print("notice pipe: cannot create %s instance: %lu\n", anyOpen ? "another" : "the first",
                GetLastError());
    return nullptr;
  }
  if (!anyOpen && !corvex::FirstPipeInstanceIsOurs(instance)) {
    diag::Print("notice pipe: the name is held by another process\n");
    CloseHandle(instance);
    return nullptr;
  }
  return instance;
}

void CDrawingProtocol::Run() {
  corvex::UserOnlySecurity security;
  if (!security.valid()) return;
  const corvex::UniqueKernelHandle connectedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connectedEvent) return;
  HANDLE connected = connectedEvent.get();
  notifier_.Reset(CreateThread(nullptr, 0, NotifyThread, this, 0, nullptr));
  if (!notifier_) return;
  notifierRunning_ = true;
  // An instance is offered only while a slot is free for its client, and
  // only this thread fills slots, so a client that connects always has one.
  while (AwaitFreeSlot()) {
    corvex::UniqueKernelHandle instance(CreateInstance(security.attributes()));
    if (!instance) break;
    HANDLE pipe = instance.get();

    OVERLAPPED overlapped = {};
    overlapped.hEvent = connected;
    ResetEvent(connected);
    bool isConnected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
    if (!isConnected) {
      const DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        isConnected = true;
      } else if (error == ERROR_IO_PENDING) {
        // Clients marked to go are closed while the instance waits.
        const HANDLE waits[] = {connected, stop_.get(), reap_.get()};
        DWORD woke = WAIT_FAILED;
        while ((woke = WaitForMultipleObjects(3, waits, FALSE, INFINITE)) == WAIT_OBJECT_0 + 2) Reap();
        if (woke != WAIT_OBJECT_0) {
          CancelIoEx(pipe, &overlapped);
          WaitForSingleObject(connected, kCancelSettleMs);
          break;
        }
        DWORD unused = 0;
        isConnected = GetOverlappedResult(pipe, &overlapped, &unused, FALSE) != FALSE;
      }
    }
    if (isConnected && Accept(pipe)) {
      instance.Release();  // the client's slot holds it now
    } else {
      DisconnectNamedPipe(pipe);
    }
    if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) break;
  }
  // Without a server the notices still go out to the clients connected;
  // the notifier ends only on Stop.
  WaitForSingleObject(stop_.get(), INFINITE);
  WaitForSingleObject(notifier_.get(), INFINITE);
  notifierRunning_ = false;
  notifier_.Reset();
}

void CDrawingProtocol::Stop() {
  if (stop_) SetEvent(stop_.get());
  JoinThread(INFINITE);
}

size_t CDrawingProtocol::ClientCount() {
  corvex::ExclusiveHold hold(lock_);
  size_t count = 0;
  for (const Client& client : clients_) count += client.pipe != nullptr && !client.leaving ? 1 : 0;
  return count;
}

size_t CDrawingProtocol::LeavingClients() {
  corvex::ExclusiveHold hold(lock_);
  size_t count = 0;
  for (const Client& client : clients_) count += client.pipe != nullptr && client.leaving ? 1 : 0;
  return count;
}

CDrawingProtocol& DrawingProtocol() {
  // Never destroyed: tablet threads may publish while the process ends.
  static CDrawingProtocol* const instance = new CDrawingProtocol();
  return *instance;
}

bool CreateDrawingSection() { return DrawingProtocol().CreateSection(); }

bool StartDrawingPublisher() { return DrawingProtocol().StartThread(); }

bool ClaimDrawingPipe() { return DrawingProtocol().ClaimPipe(); }

int SwitchToGlobalSection() { return DrawingProtocol().SwitchToGlobalSection(); }

void PublishDrawSample(uint8_t winTabStatus, uint32_t x, uint32_t row, uint32_t pressure,
                       int tiltX, int tiltY) {
  DrawingProtocol().Publish(winTabStatus, x, row, pressure, tiltX, tiltY);
}

}  // namespace ipc
