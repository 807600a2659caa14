#include "service/core/tablet_record.h"

#include <atomic>

namespace {

// Device handles name tablets on the settings pipe; one that has gone must
// never be mistaken for a later one, so they are not reused.
uint64_t NextDeviceHandle() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

CTabletRecord::CTabletRecord(CServiceContext& context) : context(context), deviceHandle(NextDeviceHandle()) {}
