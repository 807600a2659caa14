/*
 * Routes printf-style diagnostics to a replaceable sink, or else to stdout. One mutex serializes
 * both printing and swapping the sink.
 */
#include "common/diag.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace diag {
namespace {
// Never destroyed: threads may print while the process ends.
std::mutex& SinkMutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}
Sink& CurrentSink() {
  static Sink* const sink = new Sink;
  return *sink;
}
}  // namespace

void Print(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text longer than 1023 characters is truncated. An encoding error drops the message.
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (CurrentSink()) {
    CurrentSink()(text);
  } else {
    fputs(text, stdout);
    fflush(stdout);
  }
}

Sink SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  // The old sink is moved out under the lock, so a concurrent Print never sees it half-replaced.
  Sink previous = std::move(CurrentSink());
  CurrentSink() = std::move(sink);
  return previous;
}

}  // namespace diag
