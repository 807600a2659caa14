// The settings file's values: each element's text goes through these on its
// way into the settings, and names and texts on their way back out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service/settings/settings_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text(size / 2, L'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  settings::ParseInt(text);
  settings::ParseReal(text);
  const std::wstring safe = settings::XmlSafeText(text);
  if (safe.size() > text.size() || settings::XmlSafeText(safe) != safe) std::abort();
  settings::IsPlainElementName(text);
  settings::Utf8(text);
  wchar_t field[settings::kAppPathMax + 1];
  settings::CopyToField(field, text);
  const std::wstring_view kept = settings::FieldText(field);
  if (kept.size() > settings::kAppPathMax) std::abort();
  const size_t most = size == 0 ? 0 : data[0];
  if (settings::Truncate(text, most).size() > most) std::abort();
  return 0;
}
