/*
 * Replaces the program's global operator new and delete with an allocator that places each block
 * at the end of its own committed pages. While any CheckedHeapScope is open on any thread, blocks
 * come from one large reserved arena, each followed by an uncommitted page, and a freed block's
 * pages are decommitted and its addresses are not reused. Two per-page tables, committed once by
 * MakeArena, map any arena address back to its block's first page, and that page to the block's
 * page count and freed flag. Release, Owns and IsFreed all read these tables. Requests the arena
 * cannot serve, and all requests made while no scope is open, go to malloc or _aligned_malloc.
 * Release chooses by address, so each block goes back to the heap that made it, whatever the scope
 * state is at free time.
 */
#include "tests/veltrane/support/checked_heap.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace checked_heap {

namespace {

// Page granularity assumed for commit, decommit and the guard page; block placement and the tables
// are all counted in these units.
constexpr size_t kPage = 4096;
// Address space only: pages are committed block by block. A test that
// needs more falls back to the ordinary heap rather than failing.
constexpr size_t kArenaBytes = sizeof(void*) == 8 ? (size_t{16} << 30) : (size_t{384} << 20);
// On 64-bit this is 4,194,304 pages, so each uint32_t table takes 16 MiB, and every page index
// plus one still fits in 32 bits.
constexpr size_t kArenaPages = kArenaBytes / kPage;
// Kept in the top bit of an info entry; a page count never reaches it, so the low bits still hold
// the count after a free.
constexpr uint32_t kFreedBit = 0x80000000u;

struct Arena {
  uint8_t* base = nullptr;
  // Per page: 1 + the index of the first page of its block (0: none).
  uint32_t* startOf = nullptr;
  // Per first page: the block's page count, kFreedBit once freed.
  uint32_t* info = nullptr;
  // Index of the next unused arena page; it only grows, which is why freed addresses are never
  // handed out again.
  std::atomic<size_t> next{0};
};

// Counts open scopes across all threads, so a scope opened on one thread makes every thread's
// allocations checked.
std::atomic<int> g_depth{0};
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_frees{0};
Arena g_arena;
// Makes MakeArena run once, on the first checked allocation rather than at program start.
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

// Always reports success, so a failed table allocation is not retried; clearing base instead makes
// every later request take the ordinary heap. Committed table pages start zeroed, which is what
// lets a startOf entry of 0 mean that no block covers the page.
BOOL CALLBACK MakeArena(PINIT_ONCE, PVOID, PVOID*) {
  g_arena.base = static_cast<uint8_t*>(VirtualAlloc(nullptr, kArenaBytes, MEM_RESERVE, PAGE_NOACCESS));
  const size_t table = kArenaPages * sizeof(uint32_t);
  g_arena.startOf = static_cast<uint32_t*>(VirtualAlloc(nullptr, table, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  g_arena.info = static_cast<uint32_t*>(VirtualAlloc(nullptr, table, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (g_arena.startOf == nullptr || g_arena.info == nullptr) g_arena.base = nullptr;
  return TRUE;
}

[[noreturn]] void Fail(const char* what, const void* p) {
  std::fprintf(stderr, "checked heap: %s %p\n", what, p);
  std::fflush(stderr);
  std::abort();
}

// The bounds test alone decides which heap a pointer is released to; null base makes every pointer
// foreign.
bool InArena(const void* p) {
  const uint8_t* byte = static_cast<const uint8_t*>(p);
  return g_arena.base != nullptr && byte >= g_arena.base && byte < g_arena.base + kArenaBytes;
}

// Any address inside a block, not only its start, maps back to the block, because every page of
// the block was stamped. A guard page or an unused page yields SIZE_MAX.
size_t StartPage(const void* p) {
  const size_t page = static_cast<size_t>(static_cast<const uint8_t*>(p) - g_arena.base) / kPage;
  const uint32_t start = g_arena.startOf[page];
  return start == 0 ? SIZE_MAX : start - 1;
}

// Null when the arena is not in use or is full.
void* CheckedAllocate(size_t size, size_t alignment) {
  // Outside every scope the caller falls back to the ordinary heap.
  if (g_depth.load(std::memory_order_relaxed) <= 0) return nullptr;
  InitOnceExecuteOnce(&g_once, MakeArena, nullptr, nullptr);
  if (g_arena.base == nullptr) return nullptr;
  // Alignments above a page cannot be given by placing a block at a page end, so those requests
  // also fall back.
  if (alignment < 16) alignment = 16;
  if (alignment > kPage) return nullptr;
  // Example: size 100 with alignment 16 gives rounded 112 and pages 1; a zero-size request is
  // treated as 1 byte so that it still gets its own page.
  const size_t rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
  const size_t pages = (rounded + kPage - 1) / kPage;
  // One more page that is never committed: the guard after the block.
  const size_t first = g_arena.next.fetch_add(pages + 1);
  // The fetch_add has already claimed the range, so a request that overflows leaves those page
  // numbers unused; later requests see a larger next and also fall back.
  if (first + pages + 1 > kArenaPages) return nullptr;
  uint8_t* start = g_arena.base + first * kPage;
  if (VirtualAlloc(start, pages * kPage, MEM_COMMIT, PAGE_READWRITE) == nullptr) return nullptr;
  // Stamping every page, stored as first + 1, lets frees, Owns and IsFreed work from interior
  // pointers too.
  for (size_t k = 0; k < pages; ++k) g_arena.startOf[first + k] = static_cast<uint32_t>(first + 1);
  g_arena.info[first] = static_cast<uint32_t>(pages);
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // Puts the block's last byte on the last committed page: for size 100 the pointer is start +
  // 3984, which stays a multiple of 16. A write at byte 112 therefore hits the guard page.
  return start + pages * kPage - rounded;
}

void CheckedFree(void* p) {
  // Also catches a pointer into a guard page or past the claimed range, since those pages were
  // never stamped.
  const size_t first = StartPage(p);
  if (first == SIZE_MAX) Fail("free of an address it never handed out:", p);
  uint32_t& info = g_arena.info[first];
  if ((info & kFreedBit) != 0) Fail("block freed twice:", p);
  const size_t pages = info;
  // The stamps and the info entry are left in place, so a second free of any address in the block
  // is still recognised and aborts.
  info |= kFreedBit;
  // Decommitted, the pages fault on any touch; the address stays reserved
  // and is never handed out again.
  VirtualFree(g_arena.base + first * kPage, pages * kPage, MEM_DECOMMIT);
  g_frees.fetch_add(1, std::memory_order_relaxed);
}

thread_local bool tWatching = false;
thread_local size_t tLargest = 0;

// The size is recorded before any allocation, so LargestRequest also sees requests that fail or
// fall back to the ordinary heap.
void* Allocate(size_t size, size_t alignment, bool nothrow) {
  if (tWatching && size > tLargest) tLargest = size;
  void* p = CheckedAllocate(size, alignment);
  if (p == nullptr) {
    // The threshold of 16 must match the aligned flag that the align_val_t deletes pass to
    // Release; otherwise _aligned_malloc blocks would reach std::free.
    p = alignment > 16 ? _aligned_malloc(size == 0 ? 1 : size, alignment) : std::malloc(size == 0 ? 1 : size);
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

void Release(void* p, bool aligned) {
  if (p == nullptr) return;
  // Chooses by address rather than by scope depth, so checked blocks freed after their scope
  // closed still go through CheckedFree.
  if (InArena(p)) {
    CheckedFree(p);
  } else if (aligned) {
    _aligned_free(p);
  } else {
    std::free(p);
  }
}

}  // namespace

CheckedHeapScope::CheckedHeapScope() { g_depth.fetch_add(1); }
CheckedHeapScope::~CheckedHeapScope() { g_depth.fetch_sub(1); }

// Resets the thread's maximum at construction, so each LargestRequest measures only requests made
// during its own lifetime.
LargestRequest::LargestRequest() {
  tLargest = 0;
  tWatching = true;
}
LargestRequest::~LargestRequest() { tWatching = false; }
size_t LargestRequest::bytes() const { return tLargest; }

bool Owns(const void* p) { return InArena(p) && StartPage(p) != SIZE_MAX; }

bool IsFreed(const void* p) {
  if (!Owns(p)) return false;
  return (g_arena.info[StartPage(p)] & kFreedBit) != 0;
}

size_t Allocations() { return g_allocations.load(); }
size_t Frees() { return g_frees.load(); }

}  // namespace checked_heap

// The program's operator new and delete, every form of them.
void* operator new(size_t size) { return checked_heap::Allocate(size, 0, false); }
// The plain and nothrow forms pass alignment 0, which CheckedAllocate raises to 16; only the
// nothrow forms return null instead of throwing.
void* operator new[](size_t size) { return checked_heap::Allocate(size, 0, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return checked_heap::Allocate(size, 0, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return checked_heap::Allocate(size, 0, true); }
void* operator new(size_t size, std::align_val_t a) { return checked_heap::Allocate(size, static_cast<size_t>(a), false); }
void* operator new[](size_t size, std::align_val_t a) { return checked_heap::Allocate(size, static_cast<size_t>(a), false); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return checked_heap::Allocate(size, static_cast<size_t>(a), true);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return checked_heap::Allocate(size, static_cast<size_t>(a), true);
}
void operator delete(void* p) noexcept { checked_heap::Release(p, false); }
void operator delete[](void* p) noexcept { checked_heap::Release(p, false); }
void operator delete(void* p, size_t) noexcept { checked_heap::Release(p, false); }
void operator delete[](void* p, size_t) noexcept { checked_heap::Release(p, false); }
void operator delete(void* p, const std::nothrow_t&) noexcept { checked_heap::Release(p, false); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { checked_heap::Release(p, false); }
// The align_val_t deletes must apply the same greater-than-16 rule as Allocate, so that a block
// from _aligned_malloc is freed with _aligned_free.
void operator delete(void* p, std::align_val_t a) noexcept { checked_heap::Release(p, static_cast<size_t>(a) > 16); }
void operator delete[](void* p, std::align_val_t a) noexcept { checked_heap::Release(p, static_cast<size_t>(a) > 16); }
void operator delete(void* p, size_t, std::align_val_t a) noexcept { checked_heap::Release(p, static_cast<size_t>(a) > 16); }
void operator delete[](void* p, size_t, std::align_val_t a) noexcept { checked_heap::Release(p, static_cast<size_t>(a) > 16); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  checked_heap::Release(p, static_cast<size_t>(a) > 16);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  checked_heap::Release(p, static_cast<size_t>(a) > 16);
}
