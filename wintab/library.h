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
#include "wintab/section_records.h"

namespace movrel {

constexpr int kDefaultQueueSize = 32;
// What a null output buffer or category 0 returns: enough for every answer.
constexpr UINT kInfoBufferBytes = 2000;
// Handles are the section's context slots; slot 0 is never issued.
constexpr uint32_t kContextHandles = corvex::kDrawContextSlots - 1;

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
  // The system's millisecond tick.
  virtual DWORD TickCount() = 0;
  virtual VirtualScreen Screen() = 0;

  // Whose a context is, kept outside the section, whose layout every
  // installed build shares: this process marks the contexts it opens (and
  // unmarks those it closes), and the mark goes with the process. False
  // when the mark could not be made as this user's own (someone else holds
  // its name, or the system refused it).
  virtual bool MarkOwned(uint32_t handle, int64_t window) = 0;
  virtual void Unmark(uint32_t handle) = 0;
  // True only when the context's owner is known to be gone: its owner window
  // no longer exists, or no mark of this user's is there any more (a mark
  // that is not this user's speaks for nobody). When in doubt, false: a
  // context of a running program is never taken from it.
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

class Library {
 public:
  Library(IHost& host, corvex::DrawProtocolSection* section);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  corvex::DrawProtocolSection* section() const { return section_; }

  // ---- information ----
  UINT Info(bool wide, UINT category, UINT index, void* output);

  // ---- contexts ----
  // Every call on a handle answers only for a context this process opened
  // and still holds: another process's contexts, open or not, are refused.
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
  // Posts the messages one notice gives to this process's contexts, and
  // takes the time at which this process heard of the sample.
  void Dispatch(const corvex::DrawNotice& notice);

  // Contexts this instance freed because their owners were gone.
  uint32_t reclaimed() const { return reclaimed_; }

  // True when this process opened the context and holds it still.
  bool Owns(uintptr_t handle);

 private:
  // A context as this process opened it: the records it gave or set (the
  // layout of its packets comes from here only, never from the section,
  // which any process can write), and what its queue and its window have
  // been told.
  struct Own {
    bool open = false;
    int64_t owner = 0;
    bool wide = false;
    LOGCONTEXTA ansi{};
    LOGCONTEXTW unicode{};
    bool queueError = false;   // the next packet taken follows lost samples
    bool inProximity = false;  // told of the pen's entry, not yet of its leaving
    const ContextFields& fields() const;
  };

  // The context when this process holds it (a copy, taken under the
  // process's lock); false otherwise.
  bool Mine(uintptr_t handle, Own* copy);
  bool HeldInSection(uint32_t handle, const Own& own) const;
  template <typename Record>
  uintptr_t Open(HWND window, const Record* record, BOOL enable, bool wide);
  template <typename Record>
  BOOL GetRecord(uintptr_t handle, Record* record);
  template <typename Record>
  BOOL SetRecord(uintptr_t handle, const Record* record);
  // Lock held: frees the contexts whose owners are gone; the lowest freed
  // handle, or 0.
  uint32_t ReclaimAbandoned();
  // Lock held: clears a handle's slot in the section.
  void ClearSlot(uint32_t handle);
  void SetUnmarked(uint32_t handle, bool unmarked);
  bool Unmarked(uint32_t handle) const;

  // ---- packets (the shared mutex held) ----
  // The packet of `serial` with the context's layout into `out`; false when
  // its sample was written over while it was read.
  bool Build(uint32_t handle, const Own& own, uint32_t serial, bool queueError, bool exact,
             uint8_t* out);
  // The context's queue now, from the section's counter and read position.
  QueueSpan Queue(uint32_t handle);
  int Get(uint32_t handle, const Own& own, int count, uint8_t* packets, bool take);
  int Data(uint32_t handle, const Own& own, UINT first, UINT last, int maximum, uint8_t* packets,
           int* count, bool take);
  // Moves the read position past `serial`, and forgets the overflow mark
  // once a packet carried it.
  void Taken(uint32_t handle, uint32_t serial);

  // The tick at which this process first knew of `serial`: stamped by the
  // reader thread as the notice arrives, or by the first read that comes
  // before its notice; the same however often it is read.
  uint32_t TimeOf(uint32_t serial);

  void FillDefaults();

  IHost& host_;
  corvex::DrawProtocolSection* section_;
  // The process's own contexts, by handle; the reader thread walks them.
  SRWLOCK lock_ = SRWLOCK_INIT;
  Own own_[corvex::kDrawContextSlots];
  bool penInRange_ = false;  // the reader thread's alone
  // Per ring slot: the serial (high half) and the tick (low half).
  volatile LONG64 times_[corvex::kDrawRingSlots] = {};
  ContextFields defaultContext_{};
  ContextFields defaultSystem_{};
  volatile LONG queueSize_ = kDefaultQueueSize;
  uint32_t reclaimed_ = 0;
};

}  // namespace movrel
