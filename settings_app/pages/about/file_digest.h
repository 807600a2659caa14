#pragma once
// SHA-256 digests of files and streams through the system's cryptographic
// provider, fed in chunks: a library or an installer is never read in one
// piece. The update check compares downloads by them, the diagnose tool the
// WinTab libraries (as the installer does).

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <functional>
#include <string>

namespace dig {

// Bytes per read; large enough to keep the provider busy, small enough that
// a file of any size hashes in constant memory.
constexpr size_t kChunkBytes = 64 * 1024;

// An incremental digest. Digest() may be called once, after the last Add.
class Hasher {
 public:
  Hasher();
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
std::string HashStream(const ReadChunk& read, size_t chunkBytes = kChunkBytes);

// The digest of a file opened for shared reading; empty when it cannot be
// opened or read, which never equals an expected digest.
std::string HashFile(const std::wstring& path);

}  // namespace dig
