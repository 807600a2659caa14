// Digests fed in chunks, checked against the published test vectors.

#include <gtest/gtest.h>

#include <algorithm>

#include "settings_app/pages/about/file_digest.h"
#include "test_support.h"

namespace {

// Hands out text in pieces no larger than step and records each request.
struct Source {
  // step caps each read, at is the read position, largestRequest is the biggest room asked for,
  // and reads counts every call, the last one returning 0 included.
  std::string text;
  size_t step;
  size_t at = 0;
  size_t largestRequest = 0;
  int reads = 0;
  long operator()(char* into, size_t room) {
    ++reads;
    largestRequest = std::max(largestRequest, room);
    // Past the end of text, n is 0, which tells the hasher the stream is over.
    size_t n = std::min({step, room, text.size() - at});
    std::copy_n(text.data() + at, n, into);
    at += n;
    return static_cast<long>(n);
  }
};

TEST(Digest, KnownVectorsWhateverTheChunking) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // A step of 1 << 30 lets the hasher's own room decide each read, 7 forces many short reads,
    // and 65536 gives reads of 64 KiB.
    for (size_t step : {size_t(1) << 30, size_t(7), size_t(65536)}) {
      if (step == 7 && c.text.size() > 100000) continue;  // a million one-digit reads add nothing
      Source source{c.text, step};
      EXPECT_EQ(dig::HashStream(std::ref(source)), c.digest) << c.text.size() << " bytes, step " << step;
      EXPECT_LE(source.largestRequest, dig::kChunkBytes) << "never one read of the whole";
    }
  }
}

TEST(Digest, LargeFileIsReadInChunks) {
  Source source{std::string(1000000, 'a'), size_t(1) << 30};
  EXPECT_EQ(dig::HashStream(std::ref(source)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // 1,000,000 bytes in 64 KiB chunks: 16 full reads, then the end.
  EXPECT_EQ(source.reads, 17);
}

TEST(Digest, FailedReadGivesNoDigest) {
  int calls = 0;
  // One byte arrives, then the second read fails with -1: the result is an empty string, not the
  // digest of the part read.
  std::string digest = dig::HashStream([&](char* into, size_t) -> long {
    if (++calls == 1) {
      into[0] = 'a';
      return 1;
    }
    return -1;
  });
  EXPECT_EQ(digest, "");
}

TEST(Digest, Files) {
  vtest::TempFile file(L"digest.bin", "abc");
  EXPECT_EQ(dig::HashFile(file.path()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that cannot be opened also gives an empty string.
  EXPECT_EQ(dig::HashFile(file.path() + L".missing"), "");
}

}  // namespace
