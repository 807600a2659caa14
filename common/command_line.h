#pragma once
// One argument of a command line, quoted so that the started program's C
// runtime splits it back unchanged: backslashes double only where they come
// before a quote (or the closing quote), and quotes are escaped.

#include <string>

namespace corvex {

std::wstring QuoteArgument(const std::wstring& argument);

}  // namespace corvex
