/*
 * Copies UTF-16 text into and out of fixed-size record fields. PutRecordText truncates, zero-fills
 * and copies in. GetRecordText reads code units bytewise up to the first zero.
 */
#include "common/pipe_text.h"

#include <cstring>

namespace corvex {

namespace {

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

void PutRecordText(wchar_t* field, size_t units, std::wstring_view text) {
  if (units == 0) return;
  size_t length = text.size() < units - 1 ? text.size() : units - 1;
  // Cutting after a high surrogate would split a pair. Example: a 3-unit field and a 5-unit text
  // whose second unit is high keeps only 1 unit.
  if (length > 0 && length < text.size() && IsHighSurrogate(text[length - 1])) --length;
  std::memset(field, 0, units * sizeof(wchar_t));
  std::memcpy(field, text.data(), length * sizeof(wchar_t));
}

bool GetRecordText(const wchar_t* field, size_t units, std::wstring& text) {
  text.clear();
  for (size_t i = 0; i < units; ++i) {
    wchar_t unit;
    std::memcpy(&unit, reinterpret_cast<const char*>(field) + i * sizeof(wchar_t), sizeof unit);
    if (unit == L'\0') return true;
    text.push_back(unit);
  }
  text.clear();
  return false;
}

}  // namespace corvex
