#pragma once
// Temporary folders, fixture files and a diagnostics capture for the
// settings store's tests.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/diag.h"
#include "service/settings/settings_core.h"
#include "service/settings/settings_values.h"

#include "source_root.h"

namespace settings_test {

// A path of the source tree as this process sees it. Under Wine the tree's
// POSIX path is reachable through drive Z:. The build names the root: the
// compiler's own idea of this file's path may be relative (a compiler cache
// rewrites it so that work trees share their objects).
inline std::wstring SourcePath(const std::wstring& relative) {
  const std::string here = CORVEX_SOURCE_ROOT;
  std::wstring root(here.begin(), here.end());
  if (!root.empty() && root[0] == L'/') root = L"Z:" + root;
  for (wchar_t& c : root) {
    if (c == L'/') c = L'\\';
  }
  std::wstring tail = relative;
  for (wchar_t& c : tail) {
    if (c == L'/') c = L'\\';
  }
  return root + L"\\" + tail;
}

inline std::wstring FixturePath(const std::wstring& name) {
  return SourcePath(L"tests/data/settings/" + name);
}

inline bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

inline void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// Names of the files in a folder matching a wildcard pattern.
inline std::vector<std::wstring> FilesMatching(const std::wstring& folder,
                                               const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"doskary-settings-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(counter++);
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  // Copies a fixture of tests/data/settings into the folder.
  std::wstring CopyFixture(const std::wstring& fixture, const std::wstring& as) const {
    std::wstring target = *this / as;
    EXPECT_TRUE(CopyFileW(FixturePath(fixture).c_str(), target.c_str(), FALSE))
        << "fixture " << settings::Utf8(fixture);
    return target;
  }
  std::wstring Write(const std::wstring& name, const std::string& bytes) const {
    std::wstring target = *this / name;
    WriteBytes(target, bytes);
    return target;
  }

 private:
  std::wstring path_;
};

// Collects every diagnostic line while alive.
class DiagCapture {
 public:
  DiagCapture() {
    previous_ = diag::SetSink([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(mutex_);
      text_ += line;
    });
  }
  ~DiagCapture() { diag::SetSink(std::move(previous_)); }
  std::string text() {
    std::lock_guard<std::mutex> hold(mutex_);
    return text_;
  }

 private:
  diag::Sink previous_;
  std::mutex mutex_;
  std::string text_;
};

inline DeviceInfo Model(uint16_t vendor, uint16_t product, uint32_t maxX = 32767,
                        uint32_t maxY = 20000, bool penDisplay = false) {
  DeviceInfo info;
  info.vendorId = vendor;
  info.productId = product;
  info.maxX = maxX;
  info.maxY = maxY;
  info.newGeneration = penDisplay ? 1 : 0;
  return info;
}

// A document around a root element holding `body`.
inline std::string Wrap(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvexTablet>" + body + "</CorvexTablet>\n";
}

// Element names of node's child elements, in order.
inline std::vector<std::wstring> ChildNames(IXMLDOMNode* node) {
  std::vector<std::wstring> names;
  for (const auto& child : SettingsDocument::ChildElements(node)) {
    names.push_back(SettingsDocument::NodeName(child.get()));
  }
  return names;
}

}  // namespace settings_test
