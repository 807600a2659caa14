// The update check's version file and the addresses it names: the bytes are
// the server's answer, read as the check reads it (at most 1023 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings_app/pages/about/update_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size < upd::kVersionFileLimit ? size : upd::kVersionFileLimit);
  const upd::VersionFile file = upd::ParseVersionFile(text);
  if (!file.found && (file.version != 0 || !file.installerUrl.empty())) std::abort();
  if (!file.installerSha256.empty() && file.installerSha256.size() != 64) std::abort();
  upd::ReleaseNoteLines(file.releaseNotes);
  const upd::Address address = upd::ParseAddress(file.installerUrl);
  if (upd::IsAllowedAddress(address) && !address.secure && !upd::IsLoopbackHost(address.host)) std::abort();
  // The whole input as an address too, two bytes a code unit.
  const std::wstring_view wide(reinterpret_cast<const wchar_t*>(data), size / 2);
  const upd::Address any = upd::ParseAddress(std::wstring(wide));
  if (any.valid && (any.port < 1 || any.port > 65535 || any.host.empty() || any.path.empty() ||
                    (any.path.front() != L'/'))) {
    std::abort();
  }
  upd::IsAllowedAddress(any);
  return 0;
}
