/*
 * Quotes one argument, escaping each quote and doubling backslashes only where a quote or the
 * closing quote follows them.
 */
#include "common/command_line.h"

namespace corvex {

std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote double and gain one escaping the quote: a\\"b gives "a\\\\\"b".
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes double so the closing quote stays unescaped.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace corvex
