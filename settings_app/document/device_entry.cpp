/*
 * Hands out process-wide generation numbers and converts a tablet entry's model name from its
 * 8-bit text to a wide string.
 */
#include "settings_app/document/device_entry.h"

#include <cstring>

uint64_t NewGeneration() {
  // Atomic, so entries made on different threads get distinct numbers; the first is 1.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

std::wstring DeviceEntry::ModelName() const {
  size_t length = strnlen(info.modelName, corvex::kModelNameBytes);
  if (length == 0) return {};
  int count = MultiByteToWideChar(CP_ACP, 0, info.modelName, static_cast<int>(length), nullptr, 0);
  std::wstring name(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, info.modelName, static_cast<int>(length), name.data(), count);
  return name;
}
