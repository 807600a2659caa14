#pragma once
// What our WinTab clients write to their logs: one line at a time, flushed
// at once (the tests read the log while the client runs), and the names of
// the WinTab messages.

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "common/wintab_api.h"

namespace wintab_client {

inline const char* MessageName(UINT message) {
  switch (message) {
    case WT_PACKET: return "WT_PACKET";
    case WT_CTXOPEN: return "WT_CTXOPEN";
    case WT_CTXCLOSE: return "WT_CTXCLOSE";
    case WT_CTXUPDATE: return "WT_CTXUPDATE";
    case WT_CTXOVERLAP: return "WT_CTXOVERLAP";
    case WT_PROXIMITY: return "WT_PROXIMITY";
    case WT_INFOCHANGE: return "WT_INFOCHANGE";
    case WT_CSRCHANGE: return "WT_CSRCHANGE";
    default: return "WT_?";
  }
}

// Appends one line to `log`; nothing without a log.
inline void LogLine(FILE* log, const char* format, va_list args) {
  if (log == nullptr) return;
  std::vfprintf(log, format, args);
  std::fputc('\n', log);
  std::fflush(log);
}

}  // namespace wintab_client
