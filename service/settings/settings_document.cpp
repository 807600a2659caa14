#include "service/settings/settings_document.h"

#include <objbase.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/unique_handle.h"
#include "service/settings/settings_values.h"

using settings::Bstr;
using settings::ComPtr;
using settings::Variant;

namespace {

// MSXML 6.0 DOMDocument60.
constexpr CLSID kClsidDomDocument60 = {
    0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

std::wstring SelectionQuery(std::wstring_view name, unsigned occurrence) {
  std::wstring query(name);
  if (occurrence > 0) query += L"[" + std::to_wstring(occurrence + 1) + L"]";
  return query;
}

// CoIncrementMTAUsage exists from Windows 8 on; looked up at run time so the
// service still starts where it is missing.
struct MtaUsage {
  using Increment = HRESULT(WINAPI*)(CO_MTA_USAGE_COOKIE*);
  using Decrement = HRESULT(WINAPI*)(CO_MTA_USAGE_COOKIE);
  Increment increment = nullptr;
  Decrement decrement = nullptr;
  MtaUsage() {
    HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
    if (ole32 == nullptr) return;
    increment = reinterpret_cast<Increment>(GetProcAddress(ole32, "CoIncrementMTAUsage"));
    decrement = reinterpret_cast<Decrement>(GetProcAddress(ole32, "CoDecrementMTAUsage"));
    if (increment == nullptr || decrement == nullptr) {
      increment = nullptr;
      decrement = nullptr;
    }
  }
};

const MtaUsage& Mta() {
  static const MtaUsage usage;
  return usage;
}

// Keeps COM usable for as long as a document lives, whichever threads use
// it: the process's multithreaded apartment is held open (it also serves
// threads that never initialised COM). Without that function the opening
// thread joins the apartment for good.
CO_MTA_USAGE_COOKIE HoldComOpen() {
  CO_MTA_USAGE_COOKIE cookie = nullptr;
  if (Mta().increment != nullptr && SUCCEEDED(Mta().increment(&cookie))) return cookie;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  return nullptr;
}

// Makes sure what a save wrote has reached the disk before it replaces the
// file it stands in for. Shares reading: a scanner that opened the fresh
// file must not make the save fail.
bool FlushToDisk(const std::wstring& path) {
  const corvex::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && FlushFileBuffers(file.get()) != FALSE;
}

// A settings file bigger than this is not one of ours.
constexpr ULONGLONG kMaxFileBytes = 64ull << 20;

// The whole file, or false with the reason in error. Writers are kept out
// while it is read, so what is read is one whole version.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes, DWORD& error) {
  const corvex::UniqueKernelHandle owned(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!owned) {
    error = GetLastError();
    return false;
  }
  HANDLE file = owned.get();
  BY_HANDLE_FILE_INFORMATION information = {};
  LARGE_INTEGER size = {};
  bool read = false;
  if (!GetFileInformationByHandle(file, &information) || !GetFileSizeEx(file, &size)) {
    error = GetLastError();
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = ERROR_ACCESS_DENIED;  // what opening a folder as a file gives on Windows
  } else if (static_cast<ULONGLONG>(size.QuadPart) > kMaxFileBytes) {
    error = ERROR_FILE_TOO_LARGE;
  } else {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    read = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                             got == bytes.size());
    if (!read) error = got == bytes.size() ? GetLastError() : ERROR_HANDLE_EOF;
  }
  return read;
}

// Errors of a replace that another process's open handle causes and that
// go away once it lets go.
bool IsTransient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// Runs op until it succeeds, a failure is not transient, or the tries run out.
template <class Op>
bool WithRetries(Op op, void (WINAPI* sleep)(DWORD)) {
  for (int attempt = 1;; ++attempt) {
    if (op()) return true;
    if (attempt >= SettingsDocument::kCommitTries || !IsTransient(GetLastError())) return false;
    sleep(SettingsDocument::kCommitRetryMs);
  }
}

}  // namespace

bool SettingsDocument::CommitTempFile(const std::wstring& temp, const std::wstring& path,
                                      void (WINAPI* sleep)(DWORD)) {
  return WithRetries([&] { return FlushToDisk(temp); }, sleep) &&
         WithRetries(
             [&] {
               return MoveFileExW(temp.c_str(), path.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
             },
             sleep);
}

SettingsDocument::SettingsDocument() = default;

SettingsDocument::~SettingsDocument() {
  Release();
  if (mtaCookie_ != nullptr) Mta().decrement(mtaCookie_);
}

void SettingsDocument::Release() {
  root_.Reset();
  document_.Reset();
}

int SettingsDocument::Open(const std::wstring& path) {
  Release();
  path_ = path;

  // The document outlives whichever thread opens it and is used from several.
  if (mtaCookie_ == nullptr) mtaCookie_ = HoldComOpen();

  failure_ = Failure::None;
  failureError_ = 0;
  HRESULT hr = CoCreateInstance(kClsidDomDocument60, nullptr, CLSCTX_SERVER, IID_IXMLDOMDocument,
                                document_.PutVoid());
  DWORD error = 0;
  bool loaded = false;
  std::vector<uint8_t> bytes;
  if (FAILED(hr)) {
    error = GetLastError();
    failure_ = Failure::NoParser;
    failureError_ = static_cast<unsigned long>(hr);
  } else if (!ReadWholeFile(path, bytes, error)) {
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    failure_ = missing ? Failure::Missing : Failure::Unreadable;
    failureError_ = error;
  } else {
    // Loading must be complete before the first lookup.
    document_->put_async(VARIANT_FALSE);
    Variant source(bytes.data(), bytes.size());
    VARIANT_BOOL success = VARIANT_FALSE;
    hr = source.ok() ? document_->load(source.get(), &success) : E_OUTOFMEMORY;
    error = GetLastError();
    ComPtr<IXMLDOMElement> element;
    if (SUCCEEDED(hr) && success == VARIANT_TRUE &&
        SUCCEEDED(document_->get_documentElement(element.Put())) && element) {
      root_ = element.Query<IXMLDOMNode>(IID_IXMLDOMNode);
      loaded = static_cast<bool>(root_);
    }
    if (!loaded) {
      failure_ = hr == E_OUTOFMEMORY ? Failure::Unreadable : Failure::Unparsable;
      failureError_ = static_cast<unsigned long>(FAILED(hr) ? hr : S_FALSE);
    }
  }
  if (!loaded) {
    std::wstring line = L"加载" + path + L"失败！" + std::to_wstring(error) + L"\n";
    OutputDebugStringW(line.c_str());
    root_.Reset();
    return -1;
  }
  return 0;
}

int SettingsDocument::Save() {
  if (!document_ || !root_) return -1;
  const std::wstring temp = TempPathFor(path_);
  Variant target(temp);
  HRESULT hr = target.ok() ? document_->save(target.get()) : E_OUTOFMEMORY;
  bool written = SUCCEEDED(hr) && CommitTempFile(temp, path_);
  if (!written) {
    DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    diag::Print("settings file %s not written: error 0x%08lx\n", settings::Utf8(path_).c_str(),
                FAILED(hr) ? static_cast<unsigned long>(hr) : static_cast<unsigned long>(error));
    return -1;
  }
  return 0;
}

SettingsDocument::Node SettingsDocument::SelectChild(IXMLDOMNode* parent, std::wstring_view name,
                                                     unsigned occurrence) const {
  if (parent == nullptr) parent = root_.get();
  if (parent == nullptr || !settings::IsPlainElementName(name)) return nullptr;
  Bstr query(SelectionQuery(name, occurrence));
  Node child;
  if (!query.ok() || parent->selectSingleNode(query.get(), child.Put()) != S_OK) return nullptr;
  return child;
}

bool SettingsDocument::ChildText(IXMLDOMNode* parent, std::wstring_view name,
                                 std::wstring& text) const {
  Node child = SelectChild(parent, name);
  if (!child) return false;
  text = Text(child.get());
  return true;
}

SettingsDocument::Node SettingsDocument::SetChildText(IXMLDOMNode* parent, std::wstring_view name,
                                                      std::wstring_view text) {
  Node child = SelectChild(parent, name);
  if (!child) child = AppendChild(parent, name);
  if (!child) return nullptr;
  Bstr value(settings::XmlSafeText(text));
  if (!value.ok() || FAILED(child->put_text(value.get()))) return nullptr;
  return child;
}

SettingsDocument::Node SettingsDocument::AppendChild(IXMLDOMNode* parent, std::wstring_view name) {
  if (!document_ || !settings::IsPlainElementName(name)) return nullptr;
  Bstr tag(name);
  ComPtr<IXMLDOMElement> element;
  if (!tag.ok() || document_->createElement(tag.get(), element.Put()) != S_OK || !element) {
    return nullptr;
  }
  Node node = element.Query<IXMLDOMNode>(IID_IXMLDOMNode);
  if (parent == nullptr) parent = root_.get();
  if (parent == nullptr || !node) return node;
  Node appended;
  if (FAILED(parent->appendChild(node.get(), appended.Put())) || !appended) return nullptr;
  return appended;
}

std::vector<SettingsDocument::Node> SettingsDocument::ChildElements(IXMLDOMNode* node) {
  std::vector<Node> children;
  if (node == nullptr) return children;
  Node child;
  if (node->get_firstChild(child.Put()) != S_OK) return children;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT) children.push_back(child);
    Node next;
    if (child->get_nextSibling(next.Put()) != S_OK) break;
    child = std::move(next);
  }
  return children;
}

std::wstring SettingsDocument::NodeName(IXMLDOMNode* node) {
  Bstr name;
  if (node == nullptr || FAILED(node->get_nodeName(name.Put()))) return {};
  return name.str();
}

std::wstring SettingsDocument::Text(IXMLDOMNode* node) {
  Bstr text;
  if (node == nullptr || FAILED(node->get_text(text.Put()))) return {};
  return text.str();
}
