// Contexts: a handle is a slot of the section's shared context table, so
// every process sees every context; changes are made under the shared mutex.
#include <cstring>
#include <type_traits>

#include "wintab/library.h"

namespace movrel {
namespace {

constexpr uint32_t kFirstHandle = 1;

// The fields after the name, wherever the record keeps them.
template <typename Record>
ContextFields& FieldsOf(Record& record) {
  return *reinterpret_cast<ContextFields*>(&record.lcOptions);
}

// A handle's entry of the record's character set.
template <typename Record>
Record& EntryOf(corvex::DrawProtocolSection& section, uint32_t handle) {
  if constexpr (std::is_same_v<Record, LOGCONTEXTW>) {
    return section.contextW[handle];
  } else {
    return section.contextA[handle];
  }
}

}  // namespace

Library::Library(IHost& host, corvex::DrawProtocolSection* section)
    : host_(host), section_(section) {
  if (section_ != nullptr) FillDefaults();
}

bool Library::Valid(uintptr_t handle) const {
  return section_ != nullptr && handle >= kFirstHandle && handle < corvex::kDrawContextSlots &&
         section_->open[handle] == 1;
}

ContextFields Library::InForce(uint32_t handle) const {
  // Any character-set value but "wide" leaves the ANSI entry in force.
  if (section_->wide[handle] == 1) return FieldsOf(section_->contextW[handle]);
  return FieldsOf(section_->contextA[handle]);
}

void Library::Remember(uint32_t handle) {
  for (volatile LONG& slot : contexts_) {
    if (InterlockedCompareExchange(&slot, static_cast<LONG>(handle), 0) == 0) return;
  }
}

void Library::Forget(uint32_t handle) {
  for (volatile LONG& slot : contexts_) {
    if (InterlockedCompareExchange(&slot, 0, static_cast<LONG>(handle)) ==
        static_cast<LONG>(handle)) {
      return;
    }
  }
}

template <typename Record>
uintptr_t Library::Open(HWND window, const Record* record, BOOL enable, bool wide) {
  if (section_ == nullptr || record == nullptr) return 0;
  uint32_t handle = 0;
  UINT status = 0;
  int64_t owner = 0;
  {
    Hold hold(host_);
    for (uint32_t h = kFirstHandle; h < corvex::kDrawContextSlots; ++h) {
      if (section_->open[h] == 0) {
        handle = h;
        break;
      }
    }
    // A full table is where the contexts of programs that ended without
    // closing them would lock every program out; only then are they looked
    // for, so handles are otherwise issued as they always were.
    if (handle == 0) handle = ReclaimAbandoned();
    if (handle == 0) return 0;
    Record* entry = &EntryOf<Record>(*section_, handle);
    section_->wide[handle] = wide ? 1 : 0;
    std::memcpy(entry, record, sizeof(Record));
    section_->open[handle] = 1;
    section_->enabled[handle] = static_cast<uint8_t>(enable);
    // Sign-extended, so the 32-bit and 64-bit builds store one value.
    owner = reinterpret_cast<intptr_t>(window);
    section_->owner[handle] = owner;
    host_.MarkOwned(handle, owner);
    entry->lcStatus = CXS_ONTOP;
    status = entry->lcStatus;
    if (enable == 1) section_->readPosition[handle] = corvex::LoadCounter(*section_);
  }
  host_.Post(owner, WT_CTXOPEN, handle, status);
  host_.Post(owner, WT_CTXOVERLAP, handle, status);
  Remember(handle);
  return handle;
}

uintptr_t Library::OpenA(HWND window, const LOGCONTEXTA* record, BOOL enable) {
  return Open(window, record, enable, false);
}

uintptr_t Library::OpenW(HWND window, const LOGCONTEXTW* record, BOOL enable) {
  return Open(window, record, enable, true);
}

BOOL Library::Close(uintptr_t handle) {
  if (!Valid(handle)) return FALSE;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  section_->open[h] = 0;
  section_->enabled[h] = 0;
  std::memset(&section_->contextA[h], 0, sizeof(LOGCONTEXTA));
  std::memset(&section_->contextW[h], 0, sizeof(LOGCONTEXTW));
  host_.Post(section_->owner[h], WT_CTXCLOSE, h, section_->contextW[h].lcStatus);
  host_.Unmark(h);
  Forget(h);
  return TRUE;
}

uint32_t Library::ReclaimAbandoned() {
  uint32_t lowest = 0;
  for (uint32_t h = kFirstHandle; h < corvex::kDrawContextSlots; ++h) {
    if (section_->open[h] == 0 || !host_.OwnerGone(h, section_->owner[h])) continue;
    // Closed as WTClose closes, without its message: nobody is there to hear it.
    section_->open[h] = 0;
    section_->enabled[h] = 0;
    std::memset(&section_->contextA[h], 0, sizeof(LOGCONTEXTA));
    std::memset(&section_->contextW[h], 0, sizeof(LOGCONTEXTW));
    ++reclaimed_;
    if (lowest == 0) lowest = h;
  }
  return lowest;
}

BOOL Library::Enable(uintptr_t handle, BOOL enable) {
  if (!Valid(handle)) return FALSE;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  section_->enabled[h] = static_cast<uint8_t>(enable);
  if (enable == 1) section_->readPosition[h] = corvex::LoadCounter(*section_);
  return TRUE;
}

BOOL Library::Overlap(uintptr_t handle, BOOL toTop) {
  if (!Valid(handle)) return FALSE;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  const UINT status = toTop ? CXS_ONTOP : CXS_OBSCURED;
  host_.Post(section_->owner[h], WT_CTXOVERLAP, h, status);
  section_->contextA[h].lcStatus = status;
  section_->contextW[h].lcStatus = status;
  return TRUE;
}

template <typename Record>
BOOL Library::GetRecord(uintptr_t handle, Record* record) {
  if (!Valid(handle) || record == nullptr) return FALSE;
  Hold hold(host_);
  std::memcpy(record, &EntryOf<Record>(*section_, static_cast<uint32_t>(handle)), sizeof *record);
  return TRUE;
}

template <typename Record>
BOOL Library::SetRecord(uintptr_t handle, const Record* record) {
  if (!Valid(handle) || record == nullptr) return FALSE;
  Hold hold(host_);
  std::memcpy(&EntryOf<Record>(*section_, static_cast<uint32_t>(handle)), record, sizeof *record);
  host_.Post(section_->owner[handle], WT_CTXUPDATE, handle, 0);
  return TRUE;
}

BOOL Library::GetA(uintptr_t handle, LOGCONTEXTA* record) { return GetRecord(handle, record); }
BOOL Library::GetW(uintptr_t handle, LOGCONTEXTW* record) { return GetRecord(handle, record); }
BOOL Library::SetA(uintptr_t handle, const LOGCONTEXTA* record) { return SetRecord(handle, record); }
BOOL Library::SetW(uintptr_t handle, const LOGCONTEXTW* record) { return SetRecord(handle, record); }

BOOL Library::ExtSet(uintptr_t handle) {
  if (!Valid(handle)) return FALSE;
  host_.Post(section_->owner[handle], WT_CTXUPDATE, handle, 0);
  return TRUE;
}

BOOL Library::Check(uintptr_t handle) { return Valid(handle) ? TRUE : FALSE; }

void Library::Dispatch(const corvex::DrawNotice& notice) {
  if (section_ == nullptr) return;
  for (const volatile LONG& slot : contexts_) {
    const LONG value = slot;
    if (value < static_cast<LONG>(kFirstHandle) || value >= static_cast<LONG>(corvex::kDrawContextSlots)) {
      continue;
    }
    const auto h = static_cast<uint32_t>(value);
    const int64_t owner = section_->owner[h];
    const UINT options = section_->wide[h] == 1 ? section_->contextW[h].lcOptions
                                                : section_->contextA[h].lcOptions;
    if (notice.kind == corvex::kNoticeEnter) {
      if (options & CXO_CSRMESSAGES) host_.Post(owner, WT_CSRCHANGE, notice.serial, h);
      host_.Post(owner, WT_PROXIMITY, h, MAKELPARAM(1, 1));
      section_->proximitySerial[h] = notice.serial;
    }
    if (options & CXO_MESSAGES) host_.Post(owner, WT_PACKET, notice.serial, h);
    if (notice.kind == corvex::kNoticeLeave) host_.Post(owner, WT_PROXIMITY, h, MAKELPARAM(0, 1));
  }
}

}  // namespace movrel
