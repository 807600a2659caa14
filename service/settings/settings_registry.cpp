// The Tablet PC marks a pen tablet sets on Windows 6.

#include <windows.h>

#include "service/settings/settings_core.h"

namespace settings {

namespace {

// Owns one registry key handle and closes it on scope exit, so each early return in
// WriteTabletPcMarksUnder releases what was opened; copying is deleted so a handle can't be closed
// twice.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  // Hands the handle's address to the Reg*Ex call that fills it; use it only on an empty key,
  // since a held handle would be overwritten without being closed.
  HKEY* Put() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

}  // namespace

void WriteTabletPcMarksUnder(HKEY root, DWORD windowsMajorVersion) {
  // Only major version 6 gets the marks; any other version returns before the registry is touched.
  if (windowsMajorVersion != 6) return;
  RegistryKey windows;
  if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows", 0, KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                    windows.Put()) != ERROR_SUCCESS) {
    return;
  }
  RegistryKey tabletPc;
  if (RegCreateKeyExW(windows.get(), L"Tablet PC", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      tabletPc.Put(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  if (!SetDword(tabletPc.get(), L"DeviceKind", 140)) return;
  // Runs only when the first value was written.
  SetDword(tabletPc.get(), L"IsTabletPC", 396);
}

}  // namespace settings
