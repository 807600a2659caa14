#pragma once
// The shape of a device element shared by the load, the save and the factory
// readers: the five assignment lists and typed reads that treat a missing
// group like a missing value.

#include <cstdint>
#include <string>
#include <string_view>

#include "service/settings/settings_document.h"
#include "service/settings/settings_store.h"
#include "service/settings/settings_values.h"
#include "service/core/tablet_settings.h"

namespace settings {

struct ListLayout {
  AssignmentListKind kind;
  const wchar_t* element;      // list element under a profile's AppID<n>
  const wchar_t* entryFormat;  // entry element written; null: the gesture name
  bool hasAppPath;
  AssignmentList AppProfile::*member;
};

inline constexpr ListLayout kListLayouts[] = {
    {AssignmentListKind::kPenButtons, L"PenButtonData", L"PData%02u", true, &AppProfile::penButtons},
    {AssignmentListKind::kHotkeys, L"HotkeyData", L"KData%02u", true, &AppProfile::hotkeys},
    {AssignmentListKind::kSoftkeys, L"SoftkeyData", L"KData%02u", true, &AppProfile::softkeys},
    {AssignmentListKind::kDial, L"DialData", L"DData%02u", false, &AppProfile::dial},
    {AssignmentListKind::kTouch, L"TouchData", nullptr, false, &AppProfile::touch},
};

inline const ListLayout& LayoutOf(AssignmentListKind kind) {
  for (const ListLayout& layout : kListLayouts) {
    if (layout.kind == kind) return layout;
  }
  return kListLayouts[0];
}

// Entry element written for a touch entry whose gesture name cannot be an
// element name; keeps the entry in its place.
inline constexpr wchar_t kFallbackTouchFormat[] = L"TData%02u";

std::wstring EntryName(const wchar_t* format, size_t index);
std::wstring ProfileName(size_t index);  // "AppID<n>"

// Typed reads under a group that may itself be missing: then every value
// reads as missing (0, 0.0, empty) instead of being looked up under the root.
class ValueReader {
 public:
  explicit ValueReader(const SettingsDocument& document) : document_(document) {}

  int32_t Int(const SettingsDocument::Node& parent, std::wstring_view name) const {
    std::wstring text;
    return Find(parent, name, text) ? ParseInt(text) : 0;
  }
  float Real(const SettingsDocument::Node& parent, std::wstring_view name) const {
    std::wstring text;
    return Find(parent, name, text) ? ParseReal(text) : 0.0f;
  }
  std::wstring Text(const SettingsDocument::Node& parent, std::wstring_view name,
                    size_t max) const {
    std::wstring text;
    if (!Find(parent, name, text)) return {};
    text.resize(Truncate(text, max).size());
    return text;
  }
  SettingsDocument::Node Child(const SettingsDocument::Node& parent,
                               std::wstring_view name) const {
    return parent ? document_.SelectChild(parent.get(), name) : nullptr;
  }

 private:
  bool Find(const SettingsDocument::Node& parent, std::wstring_view name,
            std::wstring& text) const {
    return parent && document_.ChildText(parent.get(), name, text);
  }

  const SettingsDocument& document_;
};

}  // namespace settings
