#include "service/core/line_rate_limit.h"

namespace svc {

std::optional<uint32_t> LineRateLimit::Note(size_t kind) {
  if (kind >= kinds_.size()) return std::nullopt;
  PerKind& entry = kinds_[kind];
  const DWORD now = clock_.TickCount();
  // Unsigned difference: right across the tick count's wrap.
  if (entry.printed && now - entry.lastLine < kIntervalMs) {
    ++entry.leftOut;
    return std::nullopt;
  }
  const uint32_t leftOut = entry.leftOut;
  entry = {true, now, 0};
  return leftOut;
}

}  // namespace svc
