// The dialog-template reader on any resource bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "settings_app/framework/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Resources are handed out word-aligned; the copy keeps that, and its
  // exact size lets the sanitizer see a read past the end.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  fw::ReadTemplateNeeds(copy.get(), size);
  return 0;
}
