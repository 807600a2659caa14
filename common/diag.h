#pragma once
// One-line diagnostics of the service and the library: written to standard
// output (lost when no console is attached). Tests may capture them.

#include <functional>
#include <string>

namespace diag {

// printf-style; the text is written as given (callers supply the "\n").
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the output for the calling process (null restores stdout).
// Returns the previous sink.
using Sink = std::function<void(const std::string&)>;
Sink SetSink(Sink sink);

}  // namespace diag
