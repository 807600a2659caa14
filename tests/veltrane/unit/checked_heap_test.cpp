// The checking heap the settings application's tests run under: a block
// ends where its pages end, and a freed block's pages can no longer be
// touched, so an overrun or a use after free faults where it happens.

#include "tests/veltrane/support/checked_heap.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

namespace {

DWORD StateOf(const void* p) {
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(p, &info, sizeof info);
  return info.State;
}

TEST(CheckedHeap, BlocksEndAtTheirPagesEndAndFreedBlocksCannotBeTouched) {
  for (size_t size : {size_t{1}, size_t{16}, size_t{2344}, size_t{4096}, size_t{10000}}) {
    SCOPED_TRACE(size);
    uint8_t* block = nullptr;
    {
      checked_heap::CheckedHeapScope checked;
      block = new uint8_t[size];
    }
    ASSERT_TRUE(checked_heap::Owns(block));
    block[0] = 1;
    block[size - 1] = 2;
    // Rounded to 16 bytes; the first byte past that is on an uncommitted page.
    const uint8_t* end = block + (size + 15) / 16 * 16;
    EXPECT_EQ(StateOf(block + size - 1), static_cast<DWORD>(MEM_COMMIT));
    EXPECT_NE(StateOf(end), static_cast<DWORD>(MEM_COMMIT));
    EXPECT_FALSE(checked_heap::IsFreed(block));
    delete[] block;  // outside the scope: still the checking heap's
    EXPECT_TRUE(checked_heap::IsFreed(block));
    EXPECT_NE(StateOf(block), static_cast<DWORD>(MEM_COMMIT));
  }
}

TEST(CheckedHeap, AFreedBlocksAddressIsNeverHandedOutAgain) {
  checked_heap::CheckedHeapScope checked;
  auto* first = new std::vector<int>(100, 7);
  const int* data = first->data();
  delete first;
  for (int i = 0; i < 50; ++i) {
    std::vector<int> again(100, 8);
    EXPECT_NE(again.data(), data);
  }
  EXPECT_TRUE(checked_heap::IsFreed(data));
}

TEST(CheckedHeap, BlocksMadeOutsideAScopeAreTheOrdinaryHeaps) {
  auto block = std::make_unique<int[]>(4);
  EXPECT_FALSE(checked_heap::Owns(block.get()));
}

}  // namespace
