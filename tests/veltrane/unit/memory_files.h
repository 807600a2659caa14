#pragma once
// An in-memory file system for the diagnose tool's tests, which can be told
// to fail single operations.

#include <map>
#include <set>
#include <string>

#include "settings_app/pages/about/diagnose_core.h"

namespace vtest {

// Files hold their "digest" as their content, so a library is right when its
// content is the expected digest.
class MemoryFiles : public dgn::FileSystem {
 public:
  std::map<std::wstring, std::string> files;
  std::set<std::wstring> folders;
  std::set<std::wstring> failCopyTo, failMoveFrom, failMoveTo, failDelete;
  // A copy that "succeeds" but writes other bytes (a full disk, a scanner).
  std::set<std::wstring> garbleCopyTo;

  bool Exists(const std::wstring& path) override { return files.count(path) > 0 || folders.count(path) > 0; }
  std::string Digest(const std::wstring& path) override {
    auto it = files.find(path);
    return it == files.end() ? std::string() : it->second;
  }
  bool CreateFolder(const std::wstring& path) override {
    folders.insert(path);
    return true;
  }
  bool Copy(const std::wstring& from, const std::wstring& to) override {
    auto it = files.find(from);
    if (it == files.end() || failCopyTo.count(to) > 0) return false;
    files[to] = garbleCopyTo.count(to) > 0 ? "garbled" : it->second;
    return true;
  }
  bool Move(const std::wstring& from, const std::wstring& to) override {
    auto it = files.find(from);
    if (it == files.end() || files.count(to) > 0 || failMoveFrom.count(from) > 0 || failMoveTo.count(to) > 0) {
      return false;
    }
    files[to] = it->second;
    files.erase(it);
    return true;
  }
  bool Delete(const std::wstring& path) override {
    if (failDelete.count(path) > 0) return false;
    return files.erase(path) > 0;
  }
};

}  // namespace vtest
