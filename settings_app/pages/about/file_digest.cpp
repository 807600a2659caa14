/*
 * Wraps the system's CryptoAPI in a SHA-256 hasher whose ok_ flag goes false at the first failure,
 * after which Add does nothing and Digest returns empty. HashStream pulls bytes through a caller's
 * read callback into one reused buffer, and HashFile gives it a callback over a file handle.
 */
#include "settings_app/pages/about/file_digest.h"


#include <vector>

#include "common/unique_handle.h"

namespace dig {

Hasher::Hasher() {
  // The AES provider is the one that knows SHA-256.
  if (!CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    // Reset so the destructor never releases a context that was not acquired; ok_ stays false.
    provider_ = 0;
    return;
  }
  ok_ = CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash_) != FALSE;
}

Hasher::~Hasher() {
  if (hash_ != 0) CryptDestroyHash(hash_);
  if (provider_ != 0) CryptReleaseContext(provider_, 0);
}

void Hasher::Add(const void* bytes, size_t count) {
  if (!ok_ || count == 0) return;
  ok_ = CryptHashData(hash_, static_cast<const BYTE*>(bytes), static_cast<DWORD>(count), 0) != FALSE;
}

std::string Hasher::Digest() {
  if (!ok_) return {};
  BYTE value[64] = {};
  DWORD size = sizeof(value);
  // 64 bytes is room enough for the value; for SHA-256 size comes back as 32, which gives 64 hex
  // digits.
  if (!CryptGetHashParam(hash_, HP_HASHVAL, value, &size, 0)) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (DWORD i = 0; i < size; ++i) {
    hex += kDigits[value[i] >> 4];
    hex += kDigits[value[i] & 15];
  }
  // Reading the value ends the hash, so later Add and Digest calls become no-ops.
  ok_ = false;
  return hex;
}

std::string HashStream(const ReadChunk& read, size_t chunkBytes) {
  Hasher hasher;
  std::vector<char> chunk(chunkBytes);
  for (;;) {
    long got = read(chunk.data(), chunk.size());
    if (got < 0) return {};
    if (got == 0) break;
    hasher.Add(chunk.data(), static_cast<size_t>(got));
  }
  return hasher.Digest();
}

std::string HashFile(const std::wstring& path) {
  corvex::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return {};
  return HashStream([&](char* into, size_t room) -> long {
    DWORD got = 0;
    if (!ReadFile(file.get(), into, static_cast<DWORD>(room), &got, nullptr)) return -1;
    return static_cast<long>(got);
  });
}

}  // namespace dig
