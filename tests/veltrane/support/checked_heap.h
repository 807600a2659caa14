#pragma once
// A checking allocator for the settings application's tests, in the manner
// of the system's page heap: while a CheckedHeapScope is open, every block
// of operator new ends where its own pages end, the page after it is never
// committed, and a freed block's pages are decommitted and never handed out
// again. A write past a block's end or into a freed block then faults at
// once instead of landing quietly in memory the heap reuses.
//
// Blocks made inside a scope stay checked until freed, also after the
// scope closed; blocks made outside go to the ordinary heap.

#include <cstddef>

namespace checked_heap {

class CheckedHeapScope {
 public:
  CheckedHeapScope();
  ~CheckedHeapScope();
  CheckedHeapScope(const CheckedHeapScope&) = delete;
  CheckedHeapScope& operator=(const CheckedHeapScope&) = delete;
};

// Whether p lies in a block the checking heap handed out (live or freed).
bool Owns(const void* p);
// Whether p lies in a block the checking heap has freed.
bool IsFreed(const void* p);
// The largest single request to operator new made on this thread while one
// is alive, checked or not: a decoder that believes a header before reading
// the stream shows as a huge request.
class LargestRequest {
 public:
  LargestRequest();
  ~LargestRequest();
  LargestRequest(const LargestRequest&) = delete;
  LargestRequest& operator=(const LargestRequest&) = delete;
  size_t bytes() const;
};

// Blocks handed out and freed since the program started.
size_t Allocations();
size_t Frees();

}  // namespace checked_heap
