// Contexts: a handle is a slot of the section's shared context table, which
// every process sees and changes under the shared mutex; each process keeps
// its own contexts' records beside it and answers only for those.
#include <cstring>
#include <type_traits>

#include "common/srw_lock.h"
#include "wintab/library.h"

namespace movrel {
namespace {

constexpr uint32_t kFirstHandle = 1;

// The fields after the name, wherever the record keeps them.
template <typename Record>
ContextFields& FieldsOf(Record& record) {
  return *reinterpret_cast<ContextFields*>(&record.lcOptions);
}
template <typename Record>
const ContextFields& FieldsOf(const Record& record) {
  return *reinterpret_cast<const ContextFields*>(&record.lcOptions);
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

template <typename Record>
Record& RecordOf(LOGCONTEXTA& ansi, LOGCONTEXTW& unicode) {
  if constexpr (std::is_same_v<Record, LOGCONTEXTW>) {
    return unicode;
  } else {
    return ansi;
  }
}

bool InRange(uintptr_t handle) { return handle >= kFirstHandle && handle < corvex::kDrawContextSlots; }

}  // namespace

Library::Library(IHost& host, corvex::DrawProtocolSection* section)
    : host_(host), section_(section) {
  // No slot claims a serial before this process has seen one: each starts
  // with one that can never land in it.
  for (uint32_t slot = 0; slot < corvex::kDrawRingSlots; ++slot) {
    times_[slot] = static_cast<LONG64>(static_cast<uint64_t>(slot + 1) << 32);
  }
  if (section_ != nullptr) FillDefaults();
}

const ContextFields& Library::Own::fields() const {
  return wide ? FieldsOf(unicode) : FieldsOf(ansi);
}

bool Library::HeldInSection(uint32_t handle, const Own& own) const {
  // Closed, freed or reissued behind this process's back, it is no longer
  // this process's context.
  return own.open && section_->open[handle] == 1 && section_->owner[handle] == own.owner;
}

bool Library::Mine(uintptr_t handle, Own* copy) {
  if (section_ == nullptr || !InRange(handle)) return false;
  const auto h = static_cast<uint32_t>(handle);
  corvex::SharedHold hold(lock_);
  if (!HeldInSection(h, own_[h])) return false;
  if (copy != nullptr) *copy = own_[h];
  return true;
}

bool Library::Owns(uintptr_t handle) { return Mine(handle, nullptr); }

void Library::SetUnmarked(uint32_t handle, bool unmarked) {
  const uint32_t bit = uint32_t{1} << handle;
  section_->unmarked = unmarked ? section_->unmarked | bit : section_->unmarked & ~bit;
}

bool Library::Unmarked(uint32_t handle) const { return (section_->unmarked >> handle & 1) != 0; }

void Library::ClearSlot(uint32_t handle) {
  section_->open[handle] = 0;
  section_->enabled[handle] = 0;
  std::memset(&section_->contextA[handle], 0, sizeof(LOGCONTEXTA));
  std::memset(&section_->contextW[handle], 0, sizeof(LOGCONTEXTW));
  SetUnmarked(handle, false);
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
    // A context whose mark someone else holds, or that could not be made,
    // could not be told from an abandoned one: it is never reclaimed.
    SetUnmarked(handle, !host_.MarkOwned(handle, owner));
    entry->lcStatus = CXS_ONTOP;
    status = entry->lcStatus;
    if (enable == 1) section_->readPosition[handle] = corvex::LoadCounter(*section_);

    corvex::ExclusiveHold process(lock_);
    Own& mine = own_[handle];
    mine = Own{};
    mine.open = true;
    mine.owner = owner;
    mine.wide = wide;
    RecordOf<Record>(mine.ansi, mine.unicode) = *entry;
  }
  host_.Post(owner, WT_CTXOPEN, handle, status);
  host_.Post(owner, WT_CTXOVERLAP, handle, status);
  return handle;
}

uintptr_t Library::OpenA(HWND window, const LOGCONTEXTA* record, BOOL enable) {
  return Open(window, record, enable, false);
}

uintptr_t Library::OpenW(HWND window, const LOGCONTEXTW* record, BOOL enable) {
  return Open(window, record, enable, true);
}

BOOL Library::Close(uintptr_t handle) {
  if (section_ == nullptr || !InRange(handle)) return FALSE;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  Own own;
  const bool mine = Mine(h, &own);
  {
    // Whatever became of its slot, this process no longer speaks for it.
    corvex::ExclusiveHold process(lock_);
    if (!own_[h].open) return FALSE;
    own_[h] = Own{};
  }
  host_.Unmark(h);
  if (!mine) return FALSE;
  ClearSlot(h);
  host_.Post(own.owner, WT_CTXCLOSE, h, 0);
  return TRUE;
}

uint32_t Library::ReclaimAbandoned() {
  uint32_t lowest = 0;
  for (uint32_t h = kFirstHandle; h < corvex::kDrawContextSlots; ++h) {
    if (section_->open[h] == 0 || Unmarked(h) || !host_.OwnerGone(h, section_->owner[h])) continue;
    // Closed as WTClose closes, without its message: nobody is there to hear it.
    ClearSlot(h);
    bool wasMine = false;
    {
      corvex::ExclusiveHold process(lock_);
      wasMine = own_[h].open;
      own_[h] = Own{};
    }
    if (wasMine) host_.Unmark(h);
    ++reclaimed_;
    if (lowest == 0) lowest = h;
  }
  return lowest;
}

BOOL Library::Enable(uintptr_t handle, BOOL enable) {
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  if (!Mine(handle, nullptr)) return FALSE;
  section_->enabled[h] = static_cast<uint8_t>(enable);
  if (enable == 1) section_->readPosition[h] = corvex::LoadCounter(*section_);
  return TRUE;
}

BOOL Library::Overlap(uintptr_t handle, BOOL toTop) {
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  Own own;
  if (!Mine(handle, &own)) return FALSE;
  const UINT status = toTop ? CXS_ONTOP : CXS_OBSCURED;
  host_.Post(own.owner, WT_CTXOVERLAP, h, status);
  section_->contextA[h].lcStatus = status;
  section_->contextW[h].lcStatus = status;
  corvex::ExclusiveHold process(lock_);
  own_[h].ansi.lcStatus = status;
  own_[h].unicode.lcStatus = status;
  return TRUE;
}

template <typename Record>
BOOL Library::GetRecord(uintptr_t handle, Record* record) {
  if (record == nullptr) return FALSE;
  Own own;
  if (!Mine(handle, &own)) return FALSE;
  std::memcpy(record, &RecordOf<Record>(own.ansi, own.unicode), sizeof *record);
  return TRUE;
}

template <typename Record>
BOOL Library::SetRecord(uintptr_t handle, const Record* record) {
  if (record == nullptr) return FALSE;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  Own own;
  if (!Mine(handle, &own)) return FALSE;
  // Copied once: the caller's record may change under us, and what this
  // process builds packets with must be what the section shows.
  Record copy;
  std::memcpy(&copy, record, sizeof copy);
  std::memcpy(&EntryOf<Record>(*section_, h), &copy, sizeof copy);
  {
    corvex::ExclusiveHold process(lock_);
    RecordOf<Record>(own_[h].ansi, own_[h].unicode) = copy;
  }
  host_.Post(own.owner, WT_CTXUPDATE, h, 0);
  return TRUE;
}

BOOL Library::GetA(uintptr_t handle, LOGCONTEXTA* record) { return GetRecord(handle, record); }
BOOL Library::GetW(uintptr_t handle, LOGCONTEXTW* record) { return GetRecord(handle, record); }
BOOL Library::SetA(uintptr_t handle, const LOGCONTEXTA* record) { return SetRecord(handle, record); }
BOOL Library::SetW(uintptr_t handle, const LOGCONTEXTW* record) { return SetRecord(handle, record); }

BOOL Library::ExtSet(uintptr_t handle) {
  Own own;
  if (!Mine(handle, &own)) return FALSE;
  host_.Post(own.owner, WT_CTXUPDATE, handle, 0);
  return TRUE;
}

BOOL Library::Check(uintptr_t handle) { return Mine(handle, nullptr) ? TRUE : FALSE; }

void Library::Dispatch(const corvex::DrawNotice& notice) {
  if (section_ == nullptr) return;
  TimeOf(notice.serial);
  const ProximityChange change = ProximityOf(notice.kind, penInRange_);
  if (change == ProximityChange::kEnter) penInRange_ = true;
  if (notice.kind == corvex::kNoticeLeave) penInRange_ = false;
  corvex::ExclusiveHold hold(lock_);
  for (uint32_t h = kFirstHandle; h < corvex::kDrawContextSlots; ++h) {
    Own& own = own_[h];
    if (!HeldInSection(h, own)) continue;
    const UINT options = own.fields().lcOptions;
    if (change == ProximityChange::kEnter) {
      if (options & CXO_CSRMESSAGES) host_.Post(own.owner, WT_CSRCHANGE, notice.serial, h);
      host_.Post(own.owner, WT_PROXIMITY, h, MAKELPARAM(1, 1));
      own.inProximity = true;
      section_->proximitySerial[h] = notice.serial;
    }
    if (options & CXO_MESSAGES) host_.Post(own.owner, WT_PACKET, notice.serial, h);
    // Only a context told of the entry hears of the leaving.
    if (change == ProximityChange::kLeave && own.inProximity) {
      host_.Post(own.owner, WT_PROXIMITY, h, MAKELPARAM(0, 1));
      own.inProximity = false;
    }
  }
}

}  // namespace movrel
