/*
 * Defines the shared live-handle counter that every handle owner adjusts, and reads it.
 */
#include "common/unique_handle.h"

namespace corvex {

namespace detail {
std::atomic<long> liveHandles{0};
}

long LiveHandles() { return detail::liveHandles.load(); }

}  // namespace corvex
