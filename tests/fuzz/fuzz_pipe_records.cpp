// The settings pipe's list records as any client (or the service) may send
// them: the first byte picks the record, the rest is the record. A record
// that decodes encodes again to one that decodes to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/pipe_lists.h"

namespace {

void List(std::span<const uint8_t> record, corvex::ListShape shape) {
  corvex::AssignmentListRecord head{};
  std::vector<corvex::WireAssignment> entries;
  std::string reason;
  if (!corvex::DecodeListRecord(record, shape, head, entries, reason)) return;
  // A longer record than one message frames is cut when encoded.
  if (record.size() > corvex::kMaxRecordBytes) return;
  const std::vector<uint8_t> again = corvex::EncodeListRecord(head.deviceHandle, head.profileIndex, shape, entries);
  corvex::AssignmentListRecord head2{};
  std::vector<corvex::WireAssignment> entries2;
  if (!corvex::DecodeListRecord(again, shape, head2, entries2, reason) || entries2 != entries) std::abort();
}

void Apps(std::span<const uint8_t> record) {
  corvex::AppListRecord head{};
  std::vector<corvex::WireProfile> profiles;
  std::string reason;
  if (!corvex::DecodeAppListRecord(record, head, profiles, reason)) return;
  if (record.size() > corvex::kMaxRecordBytes) return;
  const std::vector<uint8_t> again = corvex::EncodeAppListRecord(head.deviceHandle, profiles);
  corvex::AppListRecord head2{};
  std::vector<corvex::WireProfile> profiles2;
  if (!corvex::DecodeAppListRecord(again, head2, profiles2, reason) || profiles2 != profiles) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // An exact copy, so a read past the record is one the sanitizer sees.
  std::vector<uint8_t> record(data + 1, data + size);
  const std::span<const uint8_t> bytes(record.data(), record.size());
  switch (data[0] % 4) {
    case 0: List(bytes, corvex::ListShape::kPlain); break;
    case 1: List(bytes, corvex::ListShape::kDial); break;
    case 2: List(bytes, corvex::ListShape::kTouch); break;
    default: Apps(bytes); break;
  }
  return 0;
}
