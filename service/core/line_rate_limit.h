#pragma once
// Diagnostic lines that a burst could repeat thousands of times a second (a
// pen held outside the work area, a script that sends nothing but refused
// requests): at most one line per kind a second, and the next line of that
// kind says how many were left out in between, so nothing is hidden and
// standard output stays readable.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/core/clock.h"

namespace svc {

class LineRateLimit {
 public:
  static constexpr DWORD kIntervalMs = 1000;

  // kinds: how many kinds of line are limited, each on its own.
  LineRateLimit(IClock& clock, size_t kinds) : clock_(clock), kinds_(kinds) {}

  // One occurrence of a line of `kind` (below the count given at
  // construction). When the line is due: how many of that kind were left
  // out since its previous line. nullopt: left out, and counted.
  std::optional<uint32_t> Note(size_t kind);

 private:
  struct PerKind {
    bool printed = false;
    DWORD lastLine = 0;
    uint32_t leftOut = 0;
  };
  IClock& clock_;
  std::vector<PerKind> kinds_;
};

}  // namespace svc
