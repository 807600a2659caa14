#pragma once
// Text fields of the settings-pipe records: UTF-16 code units, zero-filled
// after the text. Records are packed, so fields may sit at odd addresses;
// these copy bytewise.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvex {

// Writes text into a field of `units` code units: at most units - 1 of them
// (never half a surrogate pair), then zeros to the end of the field.
void PutRecordText(wchar_t* field, size_t units, std::wstring_view text);
template <size_t N>
void PutRecordText(wchar_t (&field)[N], std::wstring_view text) {
  PutRecordText(field, N, text);
}

// The text before the field's terminating zero. False (text emptied) when the
// field holds no zero: the text does not fit and the record is malformed.
bool GetRecordText(const wchar_t* field, size_t units, std::wstring& text);
template <size_t N>
bool GetRecordText(const wchar_t (&field)[N], std::wstring& text) {
  return GetRecordText(field, N, text);
}

}  // namespace corvex
