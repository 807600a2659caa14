#pragma once
// Movrel's core: the WinTab calls answered from the service's shared section
// (information, contexts, packets and queues) and the turning of the
// service's notices into window messages. Plain code over a section and a
// small host interface, so it runs in tests over memory of their own, two
// instances over one section standing for two processes.
//
// Everything read from the section may have been written by another
// process, a faulty or a hostile one: handles, positions and sizes taken
// from it are bounded before they index or size anything.

#include <windows.h>

#include <cstdint>

#include "common/draw_protocol.h"
#include "common/wintab_api.h"

namespace movrel {

// The contexts a process opened; only these receive window messages.
constexpr int kProcessContexts = 10;
constexpr int kDefaultQueueSize = 32;
// What a null output buffer or category 0 returns: enough for every answer.
constexpr UINT kInfoBufferBytes = 2000;
// The largest packet: twelve single fields and the two three-field ones.
constexpr size_t kMaxPacketBytes = 12 * 4 + 2 * 12;

struct VirtualScreen {
  int left = 0, top = 0, width = 0, height = 0;
};

// What the core needs of the process it runs in.
class IHost {
 public:
  virtual ~IHost() = default;
  // "Local\DrawProtocolMutex", shared by every library instance.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Posts to the window stored for a context (its low 32 bits name it).
  virtual void Post(int64_t window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual DWORD TickCount() = 0;
  virtual VirtualScreen Screen() = 0;

  // Whose a context is, kept outside the section, whose layout every
  // installed build shares: this process marks the contexts it opens (and
  // unmarks those it closes), and the mark goes with the process.
  virtual void MarkOwned(uint32_t handle, int64_t window) = 0;
  virtual void Unmark(uint32_t handle) = 0;
  // True only when the context's owner is known to be gone: its owner window
  // no longer exists, or no process holds its mark any more. When in doubt,
  // false: a context of a running program is never taken from it.
  virtual bool OwnerGone(uint32_t handle, int64_t window) = 0;
};

// Holds the shared mutex for a scope.
class Hold {
 public:
  explicit Hold(IHost& host) : host_(host) { host_.Lock(); }
  ~Hold() { host_.Unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  IHost& host_;
};

// Bytes of one packet with these fields selected.
size_t PacketSize(WTPKT data);

class Library {
 public:
  Library(IHost& host, corvex::DrawProtocolSection* section);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  corvex::DrawProtocolSection* section() const { return section_; }

  // ---- information ----
  UINT Info(bool wide, UINT category, UINT index, void* output);

  // ---- contexts ----
  uintptr_t OpenA(HWND window, const LOGCONTEXTA* record, BOOL enable);
  uintptr_t OpenW(HWND window, const LOGCONTEXTW* record, BOOL enable);
  BOOL Close(uintptr_t handle);
  BOOL Enable(uintptr_t handle, BOOL enable);
  BOOL Overlap(uintptr_t handle, BOOL toTop);
  BOOL GetA(uintptr_t handle, LOGCONTEXTA* record);
  BOOL GetW(uintptr_t handle, LOGCONTEXTW* record);
  BOOL SetA(uintptr_t handle, const LOGCONTEXTA* record);
  BOOL SetW(uintptr_t handle, const LOGCONTEXTW* record);
  BOOL ExtSet(uintptr_t handle);
  // WTExtGet, WTConfig and WTSave: only the handle is looked at.
  BOOL Check(uintptr_t handle);

  // ---- packets and queues ----
  int PacketsGet(uintptr_t handle, int count, void* packets);
  int PacketsPeek(uintptr_t handle, int count, void* packets);
  BOOL Packet(uintptr_t handle, UINT serial, void* packet);
  int DataGet(uintptr_t handle, UINT first, UINT last, int maximum, void* packets, int* count);
  int DataPeek(uintptr_t handle, UINT first, UINT last, int maximum, void* packets, int* count);
  DWORD QueuePackets(uintptr_t handle);
  BOOL QueuePacketsEx(uintptr_t handle, UINT* oldest, UINT* newest);
  int QueueSizeGet(uintptr_t handle);
  BOOL QueueSizeSet(uintptr_t handle, int size);

  // ---- the reader thread ----
  // Posts the messages one notice gives to this process's contexts.
  void Dispatch(const corvex::DrawNotice& notice);

  // Contexts this instance freed because their owners were gone.
  uint32_t reclaimed() const { return reclaimed_; }

  // The contexts of this process, 0 for an empty slot.
  const volatile LONG* processContexts() const { return contexts_; }

 private:
  bool Valid(uintptr_t handle) const;
  ContextFields InForce(uint32_t handle) const;  // the entry its character set says
  template <typename Record>
  uintptr_t Open(HWND window, const Record* record, BOOL enable, bool wide);
  template <typename Record>
  BOOL GetRecord(uintptr_t handle, Record* record);
  template <typename Record>
  BOOL SetRecord(uintptr_t handle, const Record* record);
  // Lock held: frees the contexts whose owners are gone; the lowest freed
  // handle, or 0.
  uint32_t ReclaimAbandoned();
  void Remember(uint32_t handle);
  void Forget(uint32_t handle);
  // Lock held. Builds packet `serial` with `fields` into `out`; `exact`
  // truncates the final coordinate (WTPacket), otherwise the scaled term.
  void Build(uint32_t handle, uint32_t serial, const ContextFields& fields, bool exact,
             uint8_t* out);
  int Get(uint32_t handle, int count, uint8_t* packets);  // lock held
  // Lock held: packet `serial` when it is in the queue; moves the queue past it.
  bool TakePacket(uint32_t handle, uint32_t serial, const ContextFields& fields, uint8_t* out);
  // Lock held.
  int Data(uint32_t handle, UINT first, UINT last, int maximum, uint8_t* packets, int* count);
  void FillDefaults();

  IHost& host_;
  corvex::DrawProtocolSection* section_;
  volatile LONG contexts_[kProcessContexts] = {};
  ContextFields defaultContext_{};
  ContextFields defaultSystem_{};
  volatile LONG queueSize_ = kDefaultQueueSize;
  uint32_t reclaimed_ = 0;
};

}  // namespace movrel
