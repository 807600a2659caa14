#pragma once
// The layout file "res\layout_panel.xml": per tablet model the positions of
// the key, on-screen-key, dial and touch labels over the tablet's picture.

#include <windows.h>
#include <msxml2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace res {

struct LayoutEntry {
  std::wstring label;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct KeyLayout {
  std::vector<LayoutEntry> hotkeys;   // HOTKEY
  std::vector<LayoutEntry> softkeys;  // SOFTKEY
  std::vector<LayoutEntry> dials;     // DIAL
  std::vector<LayoutEntry> touch;     // TOUCH
};

// A value as the layout file writes it: leading blanks skipped, the digits
// up to the first other character; null or no digits give 0.
int32_t LayoutValue(const wchar_t* text);

// "PX_%04X_%04X".
std::wstring ModelElementName(uint16_t vendorId, uint16_t productId);

class LayoutDocument {
 public:
  LayoutDocument() = default;
  ~LayoutDocument();
  LayoutDocument(const LayoutDocument&) = delete;
  LayoutDocument& operator=(const LayoutDocument&) = delete;

  // Loads synchronously (COM must be initialised on this thread); false,
  // with a line on standard output, when the file cannot be read.
  bool Load(const std::wstring& path);
  bool loaded() const { return root_ != nullptr; }
  // The tablet's layout; empty groups when the document or element is missing.
  // The touch labels are Chinese for interface language 0x0804, else English.
  KeyLayout Read(uint16_t vendorId, uint16_t productId, LANGID uiLanguage) const;

 private:
  void Release();
  IXMLDOMDocument* document_ = nullptr;
  IXMLDOMElement* root_ = nullptr;
};

}  // namespace res
