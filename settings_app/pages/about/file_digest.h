#pragma once
// Digests of files and streams through the system's cryptographic provider,
// fed in chunks: a library or an installer is never read in one piece.

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <functional>
#include <string>

namespace dig {

enum class Algorithm { kMd5, kSha256 };

// Bytes per read; large enough to keep the provider busy, small enough that
// a file of any size hashes in constant memory.
constexpr size_t kChunkBytes = 64 * 1024;

// An incremental digest. Digest() may be called once, after the last Add.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  bool ok() const { return ok_; }
  void Add(const void* bytes, size_t count);
  // Lower-case hexadecimal digits; empty when the provider failed.
  std::string Digest();

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
  bool ok_ = false;
};

// Reads up to room bytes into into; 0 at the end, negative on failure.
using ReadChunk = std::function<long(char* into, size_t room)>;

// Hashes everything read gives until its end, asking for at most chunkBytes
// per call. Empty when a read fails.
std::string HashStream(Algorithm algorithm, const ReadChunk& read, size_t chunkBytes = kChunkBytes);

// The digest of a file opened for shared reading; empty when it cannot be
// opened or read, which never equals an expected digest.
std::string HashFile(Algorithm algorithm, const std::wstring& path);

// Upper-case copy, the form the diagnose tool compares MD5 digests in.
std::string Upper(std::string hex);

}  // namespace dig
