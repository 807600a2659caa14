#pragma once
// One XML settings file held as an MSXML 6.0 DOM. Every lookup is a child
// selection by element name, relative to the document's root element when no
// parent is given. The DOM object is rental-threaded: callers serialise all
// use of one document (CServiceContext::documentLock).

#include <windows.h>
#include <msxml2.h>

#include <string>
#include <string_view>
#include <vector>

#include "service/settings/com_support.h"

class SettingsDocument {
 public:
  using Node = settings::ComPtr<IXMLDOMNode>;

  SettingsDocument();
  ~SettingsDocument();
  SettingsDocument(const SettingsDocument&) = delete;
  SettingsDocument& operator=(const SettingsDocument&) = delete;

  // Creates a fresh DOM and loads path into it. 0, or -1 after writing
  // "加载<path>失败！<error>" to the debug output; the root is then unset and
  // every lookup finds nothing.
  int Open(const std::wstring& path);

  // Writes the document to its path in one step: the text goes to
  // "<path>.tmp" first and replaces the file only once it is complete, so a
  // crash leaves either the old or the new file. 0, or -1 when nothing was
  // loaded (an empty DOM must never replace the user's file) or the write
  // failed (the file is then unchanged).
  int Save();

  bool IsLoaded() const { return static_cast<bool>(root_); }
  // False when the last Open could not even create the DOM object, so a
  // failed open says nothing about the file.
  bool HasParser() const { return static_cast<bool>(document_); }
  const std::wstring& path() const { return path_; }
  Node Root() const { return root_; }

  // The first child element `name` of parent (root when null); the
  // `occurrence`-th one (0-based) when several share the name. Nothing when
  // missing, when there is no root, or when `name` is not a plain element name
  // (so text from outside can never become a query).
  Node SelectChild(IXMLDOMNode* parent, std::wstring_view name, unsigned occurrence = 0) const;
  // Text of SelectChild(parent, name); false when the element is missing.
  bool ChildText(IXMLDOMNode* parent, std::wstring_view name, std::wstring& text) const;
  // Selects the child, creating and appending it when missing, and replaces
  // its text. Code units XML cannot carry are dropped. The element on
  // success, nothing when it could not be made.
  Node SetChildText(IXMLDOMNode* parent, std::wstring_view name, std::wstring_view text);
  // Creates element `name` and appends it to parent (root when null); with
  // neither, the element stays unattached. Nothing when `name` is not a plain
  // element name.
  Node AppendChild(IXMLDOMNode* parent, std::wstring_view name);

  // Child elements of node in document order (text, comments and processing
  // instructions are not entries of anything).
  static std::vector<Node> ChildElements(IXMLDOMNode* node);
  static std::wstring NodeName(IXMLDOMNode* node);
  static std::wstring Text(IXMLDOMNode* node);

  // Temporary file a save writes before replacing the real one.
  static std::wstring TempPathFor(const std::wstring& path) { return path + L".tmp"; }

  // Flushes a complete temporary file and moves it over path. Another
  // process (an indexer, a virus scanner) may hold the fresh file open for a
  // moment: the flush shares reading, and a step that fails for a sharing or
  // access error is tried again, kCommitTries times kCommitRetryMs apart,
  // before the save gives up. False leaves path as it was.
  static constexpr int kCommitTries = 20;
  static constexpr DWORD kCommitRetryMs = 50;
  static bool CommitTempFile(const std::wstring& temp, const std::wstring& path,
                             void (WINAPI* sleep)(DWORD) = ::Sleep);

 private:
  void Release();

  std::wstring path_;
  settings::ComPtr<IXMLDOMDocument> document_;
  Node root_;
  CO_MTA_USAGE_COOKIE mtaCookie_ = nullptr;
};
