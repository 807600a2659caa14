// Keystroke strings as a settings record carries them, from any program
// that writes settings: shown to the user as people write them, and checked
// for names a function does not know.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/key_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring stroke(size / 2, L'\0');
  if (!stroke.empty()) std::memcpy(stroke.data(), data, stroke.size() * 2);
  const std::wstring shown = corvex::KeystrokeText(stroke);
  // Every unit of the string is shown as at most a readable name and a
  // separator: a blank, which becomes " Space", widens the most.
  if (shown.size() > 6 * stroke.size()) std::abort();
  for (corvex::KeyScope scope :
       {corvex::KeyScope::Keystroke, corvex::KeyScope::DialKeystroke, corvex::KeyScope::Other}) {
    const std::wstring unknown = corvex::UnknownKeyName(stroke, scope);
    if (unknown.size() > stroke.size()) std::abort();
  }
  return 0;
}
