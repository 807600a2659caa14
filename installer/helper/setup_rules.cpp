/*
 * Decides from what the helper found, without touching the disk: library-slot states become
 * install and uninstall plans, step outcomes fold into one exit code, and folder paths are judged
 * for use. PlanPlace treats ours.front() as the library being installed, while IsOurs accepts any
 * entry. Path checks go through Normal, so case and trailing backslashes never matter.
 */
#include "installer/helper/setup_rules.h"

#include <algorithm>
#include <cwctype>

#include "common/command_line.h"

namespace setup {
namespace {

// Lower case, no trailing backslash (a root keeps its own: "c:\").
std::wstring Normal(const std::wstring& path) {
  std::wstring out = path;
  std::transform(out.begin(), out.end(), out.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  while (out.size() > 3 && out.back() == L'\\') out.pop_back();
  return out;
}

}  // namespace

bool IsOurs(const std::string& digest, const std::vector<std::string>& ours) {
  if (digest.empty()) return false;
  return std::find(ours.begin(), ours.end(), digest) != ours.end();
}

PlacePlan PlanPlace(const LibrarySlot& slot, const std::vector<std::string>& ours) {
  PlacePlan plan;
  // Only the first digest counts as up to date, so an older library of ours is replaced. An empty
  // digest never matches, so an unreadable file is rewritten.
  if (slot.present && !ours.empty() && slot.digest == ours.front() && !slot.digest.empty()) {
    plan.upToDate = true;
    return plan;
  }
  // A second foreign library found while a .orig exists is overwritten without being kept, so the
  // first kept one survives.
  plan.keepFound = slot.present && !IsOurs(slot.digest, ours) && !slot.keptPresent;
  return plan;
}

RestorePlan PlanRestore(const LibrarySlot& slot, const std::vector<std::string>& ours) {
  RestorePlan plan;
  // An unreadable digest is never ours, so that library stays in place along with the files kept
  // beside it.
  if (slot.present && !IsOurs(slot.digest, ours)) {
    plan.foreign = true;
    return plan;
  }
  plan.removeOurs = slot.present;
  // With both a .orig and a .bak present, the .orig wins and the .bak is deleted on the next line.
  plan.putBack = slot.keptPresent ? PutBack::Kept : slot.backupPresent ? PutBack::Backup : PutBack::Nothing;
  plan.deleteBackup = slot.backupPresent && plan.putBack != PutBack::Backup;
  return plan;
}

// Relies on the order Done < AtRestart < Failed, so Worse(AtRestart, Failed) is Failed.
Outcome Worse(Outcome a, Outcome b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

int ExitCode(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return kExitDone;
    case Outcome::AtRestart: return kExitRestart;
    case Outcome::Failed: return kExitFailed;
  }
  // Reached only for a value outside the three enumerators.
  return kExitFailed;
}

// Either side empty gives false: a non-empty path never normalizes to an empty string.
bool SameFolder(const std::wstring& a, const std::wstring& b) { return !a.empty() && Normal(a) == Normal(b); }

bool Inside(const std::wstring& folder, const std::wstring& parent) {
  if (parent.empty()) return false;
  std::wstring p = Normal(parent);
  // The separator stops "c:\program files (x86)" from counting as inside "c:\program files". The
  // strict size test also keeps the parent itself from counting as inside.
  if (p.back() != L'\\') p += L'\\';
  const std::wstring f = Normal(folder);
  return f.size() > p.size() && f.compare(0, p.size(), p) == 0;
}

bool IsRoot(const std::wstring& folder) {
  const std::wstring f = Normal(folder);
  // "c:" or "c:\"
  if (f.size() <= 3 && f.size() >= 2 && f[1] == L':') return true;
  // "\\server\share"
  if (f.rfind(L"\\\\", 0) == 0) {
    // The server name ends at the first backslash after the leading two. The path is a root if no
    // backslash follows that one: "\\srv\share" is a root, "\\srv\share\dir" is not.
    const size_t server = f.find(L'\\', 2);
    return server == std::wstring::npos || f.find(L'\\', server + 1) == std::wstring::npos;
  }
  return false;
}

FolderVerdict JudgeFolder(const std::wstring& folder, bool holdsFiles, const std::wstring& registered,
                          const std::vector<std::wstring>& protectedFolders) {
  // A root is refused even when it is empty or registered. An empty folder is accepted before the
  // protected folders are checked.
  if (folder.empty() || IsRoot(folder)) return FolderVerdict::Refuse;
  if (!holdsFiles || SameFolder(folder, registered)) return FolderVerdict::Use;
  for (const std::wstring& parent : protectedFolders) {
    if (Inside(folder, parent)) return FolderVerdict::Use;
  }
  return FolderVerdict::Refuse;
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  // A program path cannot hold quotes; it is quoted whole.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    // Empty arguments and those with a space, tab or quote go through QuoteArgument. For {"/x", "a
    // b"}, "/x" is added bare and "a b" is quoted.
    const bool plain = !argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos;
    line += L' ' + (plain ? argument : corvex::QuoteArgument(argument));
  }
  return line;
}

}  // namespace setup
