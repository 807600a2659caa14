#include "settings_app/framework/dialog_template.h"

#include <cstring>
#include <string>

namespace fw {

namespace {

// A template's fields in order, each read only within its bounds.
class TemplateReader {
 public:
  TemplateReader(const BYTE* data, size_t size) : begin_(data), at_(data), end_(data + size) {}

  bool Skip(size_t bytes) {
    if (static_cast<size_t>(end_ - at_) < bytes) return false;
    at_ += bytes;
    return true;
  }
  bool Word(WORD* value) {
    if (static_cast<size_t>(end_ - at_) < sizeof *value) return false;
    std::memcpy(value, at_, sizeof *value);
    at_ += sizeof *value;
    return true;
  }
  bool Dword(DWORD* value) {
    if (static_cast<size_t>(end_ - at_) < sizeof *value) return false;
    std::memcpy(value, at_, sizeof *value);
    at_ += sizeof *value;
    return true;
  }
  // Nothing (a zero word), an ordinal (0xFFFF and the number) or a name
  // ended by a zero; whichever it was lands in *name or *ordinal, and the
  // other is left empty.
  bool NameOrOrdinal(std::wstring* name, WORD* ordinal) {
    name->clear();
    *ordinal = 0;
    WORD first = 0;
    if (!Word(&first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return Word(ordinal);
    for (WORD c = first; c != 0;) {
      name->push_back(static_cast<wchar_t>(c));
      if (!Word(&c)) return false;
    }
    return true;
  }
  bool AlignToDword() {
    const size_t offset = static_cast<size_t>(at_ - begin_);
    return Skip((4 - offset % 4) % 4);
  }

 private:
  const BYTE* begin_;
  const BYTE* at_;
  const BYTE* end_;
};

// The system's six classes, by the ordinal a template may give instead of
// the name.
enum : WORD { kButtonOrdinal = 0x80, kStaticOrdinal = 0x82 };

bool IsClassNamed(const std::wstring& name, const wchar_t* own) {
  return CompareStringOrdinal(name.c_str(), -1, own, -1, TRUE) == CSTR_EQUAL;
}

bool IsSystemControlClass(const std::wstring& name) {
  for (const wchar_t* own : {L"Button", L"Edit", L"Static", L"ListBox", L"ScrollBar", L"ComboBox"}) {
    if (IsClassNamed(name, own)) return true;
  }
  return false;
}

}  // namespace

TemplateNeeds ReadTemplateNeeds(const void* data, size_t size) {
  if (data == nullptr) return {};
  TemplateReader reader(static_cast<const BYTE*>(data), size);
  WORD version = 0, signature = 0, count = 0;
  DWORD style = 0, ignored = 0;
  const bool extended = reader.Word(&version) && reader.Word(&signature) && version == 1 && signature == 0xFFFF;
  reader = TemplateReader(static_cast<const BYTE*>(data), size);
  // The header up to the item count, then the four coordinates.
  const bool header = extended ? reader.Skip(2 * sizeof(WORD) + sizeof(DWORD)) && reader.Dword(&ignored) &&
                                     reader.Dword(&style) && reader.Word(&count)
                               : reader.Dword(&style) && reader.Dword(&ignored) && reader.Word(&count);
  WORD ordinal = 0;
  std::wstring name;
  // The menu, the dialog's class and its title.
  if (!header || !reader.Skip(4 * sizeof(short)) || !reader.NameOrOrdinal(&name, &ordinal) ||
      !reader.NameOrOrdinal(&name, &ordinal) || !reader.NameOrOrdinal(&name, &ordinal)) {
    return {};
  }
  if ((style & DS_SETFONT) != 0) {
    const size_t fontFields = extended ? 2 * sizeof(WORD) + 2 : sizeof(WORD);
    if (!reader.Skip(fontFields) || !reader.NameOrOrdinal(&name, &ordinal)) return {};
  }
  // Each item: help id (extended only), styles, coordinates, id, then its
  // class, its text and the bytes of its creation data.
  TemplateNeeds needs;
  for (WORD item = 0; item < count; ++item) {
    DWORD itemStyle = 0;
    WORD classOrdinal = 0, textOrdinal = 0, extra = 0;
    std::wstring className, text;
    const bool fields = extended ? reader.AlignToDword() && reader.Skip(2 * sizeof(DWORD)) &&
                                       reader.Dword(&itemStyle) && reader.Skip(4 * sizeof(short) + sizeof(DWORD))
                                 : reader.AlignToDword() && reader.Dword(&itemStyle) &&
                                       reader.Skip(sizeof(DWORD) + 4 * sizeof(short) + sizeof(WORD));
    if (!fields || !reader.NameOrOrdinal(&className, &classOrdinal) || !reader.NameOrOrdinal(&text, &textOrdinal) ||
        !reader.Word(&extra)) {
      return {};
    }
    // The plain form counts its size word in the size; the extended one
    // counts only what follows it.
    if (!extended && extra >= sizeof(WORD)) extra -= sizeof(WORD);
    if (!reader.Skip(extra)) return {};

    const bool isText = classOrdinal == kStaticOrdinal || IsClassNamed(className, L"Static");
    const bool button = classOrdinal == kButtonOrdinal || IsClassNamed(className, L"Button");
    if (!className.empty() && !IsSystemControlClass(className)) needs.commonControls = true;
    if (!isText && !(button && (itemStyle & BS_TYPEMASK) == BS_OWNERDRAW)) needs.systemDrawn = true;
  }
  return needs;
}

}  // namespace fw
