/*
 * Reads the tablet layout file through MSXML. Load creates the document object, loads the file
 * synchronously and keeps the document and its root element until the next Load or destruction.
 * Read then looks up the model's element by name, falling back to the root, and turns each of its
 * four groups into LayoutEntry lists. Com and Bstr release COM references and strings when they
 * leave scope, so every early return in the helpers frees what it took. Coordinates go through
 * LayoutValue, which never fails.
 */
#include "settings_app/resources/layout.h"

#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "common/diag.h"

namespace res {

namespace {

// MSXML 6.0 DOMDocument60.
constexpr CLSID kClsidDomDocument60 = {
    0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

// Owns one reference: a move hands it over and clears the source, and copying is not allowed.
// operator& exposes the raw slot for out-parameters without releasing what it held, so it is used
// here only on empty wrappers.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(Com&& other) noexcept : p(other.p) { other.p = nullptr; }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// SysFreeString does nothing on null, so a default Bstr that a failed call left unset is freed
// without effect.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::wstring& text) : s(SysAllocString(text.c_str())) {}
  Bstr() : s(nullptr) {}
  ~Bstr() { SysFreeString(s); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

// selectSingleNode gives S_FALSE when nothing matches. Any result other than S_OK drops whatever
// node was set, so callers test only the wrapper.
Com<IXMLDOMNode> SelectChild(IXMLDOMNode* parent, const std::wstring& name) {
  Com<IXMLDOMNode> node;
  if (parent != nullptr) {
    Bstr query(name);
    if (parent->selectSingleNode(query.s, &node) != S_OK) {
      if (node.p != nullptr) node.p->Release();
      node.p = nullptr;
    }
  }
  return node;
}

std::wstring NodeName(IXMLDOMNode* node) {
  Bstr name;
  if (FAILED(node->get_nodeName(&name.s)) || name.s == nullptr) return {};
  return name.s;
}

std::wstring ChildText(IXMLDOMNode* node, const wchar_t* child) {
  Com<IXMLDOMNode> element = SelectChild(node, child);
  if (!element) return {};
  Bstr text;
  if (FAILED(element->get_text(&text.s)) || text.s == nullptr) return {};
  return text.s;
}

std::vector<LayoutEntry> ReadGroup(IXMLDOMNode* group, bool touch, bool chinese) {
  std::vector<LayoutEntry> entries;
  if (group == nullptr) return entries;
  Com<IXMLDOMNodeList> children;
  if (FAILED(group->get_childNodes(&children)) || !children) return entries;
  long count = 0;
  // A failed get_length leaves count at 0, and the loop is skipped.
  children->get_length(&count);
  for (long i = 0; i < count; ++i) {
    Com<IXMLDOMNode> child;
    if (children->get_item(i, &child) != S_OK || !child) continue;
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    // A comment or processing instruction in a group names no key.
    if (type != NODE_ELEMENT) continue;
    LayoutEntry entry;
    // Touch labels are the text of a child named after the language. Other groups use the
    // element's own name, so an element <K1> gives the label "K1". A missing coordinate child
    // reads as 0.
    entry.label = touch ? ChildText(child.p, chinese ? L"chinesesimplified" : L"english")
                        : NodeName(child.p);
    entry.left = LayoutValue(ChildText(child.p, L"left").c_str());
    entry.top = LayoutValue(ChildText(child.p, L"top").c_str());
    entry.right = LayoutValue(ChildText(child.p, L"right").c_str());
    entry.bottom = LayoutValue(ChildText(child.p, L"bottom").c_str());
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// " -12x" gives -12, "+7" gives 7 and "abc" gives 0. A twenty-digit run is clamped to 2147483647,
// or to -2147483647 with a minus sign.
int32_t LayoutValue(const wchar_t* text) {
  if (text == nullptr) return 0;
  while (*text == L' ' || *text == L'\t' || *text == L'\r' || *text == L'\n') ++text;
  bool negative = false;
  if (*text == L'-' || *text == L'+') negative = *text++ == L'-';
  int64_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10 + (*text - L'0');
    if (value > INT32_MAX) value = INT32_MAX;  // a runaway number stays in range
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::wstring ModelElementName(uint16_t vendorId, uint16_t productId) {
  wchar_t name[16];
  // Four uppercase hex digits each: vendor 0x12 with product 0x3 gives "PX_0012_0003", twelve
  // characters plus the terminator.
  swprintf(name, 16, L"PX_%04X_%04X", vendorId, productId);
  return name;
}

LayoutDocument::~LayoutDocument() { Release(); }

// Both pointers are cleared, so Release may run twice, as after a failed Load followed by the
// destructor.
void LayoutDocument::Release() {
  if (root_ != nullptr) root_->Release();
  if (document_ != nullptr) document_->Release();
  root_ = nullptr;
  document_ = nullptr;
}

bool LayoutDocument::Load(const std::wstring& path) {
  Release();
  // Cut to MAX_PATH - 1 characters, as LanguageFilePath does.
  std::wstring bounded = path.size() > MAX_PATH - 1 ? path.substr(0, MAX_PATH - 1) : path;
  HRESULT hr = CoCreateInstance(kClsidDomDocument60, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument, reinterpret_cast<void**>(&document_));
  bool loaded = false;
  if (SUCCEEDED(hr) && document_ != nullptr) {
    document_->put_async(VARIANT_FALSE);
    // The path goes in as a BSTR VARIANT, and VariantClear frees that string once load returns.
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(bounded.c_str());
    VARIANT_BOOL success = VARIANT_FALSE;
    hr = document_->load(source, &success);
    VariantClear(&source);
    loaded = SUCCEEDED(hr) && success == VARIANT_TRUE &&
             SUCCEEDED(document_->get_documentElement(&root_)) && root_ != nullptr;
  }
  if (!loaded) {
    DWORD error = GetLastError();
    diag::Print("layout: could not load %ls (error %lu)\n", bounded.c_str(), error);
    Release();
  }
  return loaded;
}

KeyLayout LayoutDocument::Read(uint16_t vendorId, uint16_t productId, LANGID uiLanguage) const {
  KeyLayout layout;
  if (root_ == nullptr) return layout;
  Com<IXMLDOMNode> model = SelectChild(root_, ModelElementName(vendorId, productId));
  // Without the model's own element, groups straight under the document
  // element serve every tablet.
  IXMLDOMNode* parent = model ? model.p : static_cast<IXMLDOMNode*>(root_);
  const bool chinese = uiLanguage == 0x0804;
  // Each SelectChild temporary lives to the end of its full expression, so the raw pointer handed
  // to ReadGroup stays valid for the whole call.
  layout.hotkeys = ReadGroup(SelectChild(parent, L"HOTKEY").p, false, chinese);
  layout.softkeys = ReadGroup(SelectChild(parent, L"SOFTKEY").p, false, chinese);
  layout.dials = ReadGroup(SelectChild(parent, L"DIAL").p, false, chinese);
  layout.touch = ReadGroup(SelectChild(parent, L"TOUCH").p, true, chinese);
  return layout;
}

}  // namespace res
