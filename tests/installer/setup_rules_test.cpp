// The installer's rules: which WinTab library it keeps, replaces and puts
// back beside other products' files, which installation folder it takes, and
// how it ends.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "installer/helper/setup_rules.h"

namespace {

using setup::LibrarySlot;
using setup::PutBack;

const std::string kOurs = "aa11";      // the library this installer ships
const std::string kEarlier = "bb22";   // the one an earlier version of ours installed
const std::string kForeign = "cc33";   // another product's
const std::vector<std::string> kKnown = {kOurs, kEarlier};

LibrarySlot Slot(const std::string& digest, bool kept = false, bool backup = false) {
  LibrarySlot slot;
  slot.present = digest != "-";
  slot.digest = slot.present ? digest : "";
  slot.keptPresent = kept;
  slot.backupPresent = backup;
  return slot;
}

TEST(SetupRules, InstallingKeepsAnotherProductsLibraryOnceAndReplacesOurs) {
  struct Case {
    const char* what;
    LibrarySlot slot;
    bool upToDate;
    bool keep;
  };
  const Case cases[] = {
      {"nothing there", Slot("-"), false, false},
      {"ours already", Slot(kOurs), true, false},
      {"an earlier version of ours", Slot(kEarlier), false, false},
      {"another product's", Slot(kForeign), false, true},
      // The first one kept is what was there before us: it stays kept.
      {"another product's, one kept already", Slot(kForeign, true), false, false},
      // A library that cannot be read is no proof of being ours.
      {"unreadable", Slot(""), false, true},
      {"ours, with a kept one beside", Slot(kOurs, true), true, false},
  };
  for (const Case& c : cases) {
    const setup::PlacePlan plan = setup::PlanPlace(c.slot, kKnown);
    EXPECT_EQ(plan.upToDate, c.upToDate) << c.what;
    EXPECT_EQ(plan.keepFound, c.keep) << c.what;
  }
  // An earlier version's library is only up to date for that version.
  EXPECT_FALSE(setup::PlanPlace(Slot(kEarlier), kKnown).upToDate);
}

TEST(SetupRules, UninstallingRemovesOnlyOursAndPutsBackWhatWasThere) {
  struct Case {
    const char* what;
    LibrarySlot slot;
    bool remove;
    PutBack putBack;
    bool deleteBackup;
    bool foreign;
  };
  const Case cases[] = {
      {"ours, nothing kept", Slot(kOurs), true, PutBack::Nothing, false, false},
      {"ours, the original kept", Slot(kOurs, true), true, PutBack::Kept, false, false},
      {"an earlier version of ours", Slot(kEarlier, true), true, PutBack::Kept, false, false},
      // The diagnose tool's backup is what it replaced by ours: put back when
      // nothing older was kept, removed when the kept original goes back.
      {"ours, a repair's backup", Slot(kOurs, false, true), true, PutBack::Backup, false, false},
      {"ours, both kept", Slot(kOurs, true, true), true, PutBack::Kept, true, false},
      {"gone, the original kept", Slot("-", true), false, PutBack::Kept, false, false},
      {"gone, nothing kept", Slot("-"), false, PutBack::Nothing, false, false},
      // Another product installed after us: its library and whatever we
      // set aside stay as they are.
      {"another product's", Slot(kForeign, true, true), false, PutBack::Nothing, false, true},
      {"unreadable", Slot("", true), false, PutBack::Nothing, false, true},
  };
  for (const Case& c : cases) {
    const setup::RestorePlan plan = setup::PlanRestore(c.slot, kKnown);
    EXPECT_EQ(plan.removeOurs, c.remove) << c.what;
    EXPECT_EQ(plan.putBack, c.putBack) << c.what;
    EXPECT_EQ(plan.deleteBackup, c.deleteBackup) << c.what;
    EXPECT_EQ(plan.foreign, c.foreign) << c.what;
  }
}

TEST(SetupRules, TheRunEndsWithTheWorstOutcome) {
  using setup::Outcome;
  EXPECT_EQ(setup::Worse(Outcome::Done, Outcome::AtRestart), Outcome::AtRestart);
  EXPECT_EQ(setup::Worse(Outcome::AtRestart, Outcome::Done), Outcome::AtRestart);
  EXPECT_EQ(setup::Worse(Outcome::AtRestart, Outcome::Failed), Outcome::Failed);
  EXPECT_EQ(setup::Worse(Outcome::Failed, Outcome::Done), Outcome::Failed);
  EXPECT_EQ(setup::ExitCode(Outcome::Done), 0);
  EXPECT_EQ(setup::ExitCode(Outcome::AtRestart), 3010);
  EXPECT_EQ(setup::ExitCode(Outcome::Failed), 1);
}

TEST(SetupRules, TheInstallationFolderIsNewEmptyOursOrProtected) {
  const std::vector<std::wstring> programFiles = {L"C:\\Program Files", L"C:\\Program Files (x86)"};
  struct Case {
    const wchar_t* folder;
    bool holdsFiles;
    const wchar_t* registered;
    bool used;
  };
  const Case cases[] = {
      {L"C:\\Tablet", false, L"", true},  // new or empty: it gets our permissions
      {L"C:\\Tablet", true, L"", false},  // someone's files are there already
      {L"C:\\Tablet", true, L"c:\\tablet\\", true},  // our own installation, upgraded
      {L"C:\\Tablet\\Sub", true, L"C:\\Tablet", false},
      {L"C:\\Program Files\\CorvexTablet", true, L"", true},  // only administrators write there
      {L"c:\\program files (x86)\\Corvex", true, L"", true},
      {L"C:\\Program Files", true, L"", false},  // the protected folder itself
      {L"C:\\Program FilesX\\Corvex", true, L"", false},
      {L"C:\\", false, L"", false},  // a drive's root is never a folder of ours
      {L"D:", false, L"", false},
      {L"\\\\server\\share", false, L"", false},
      {L"\\\\server\\share\\Tablet", false, L"", true},
      {L"", false, L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setup::JudgeFolder(c.folder, c.holdsFiles, c.registered, programFiles) == setup::FolderVerdict::Use,
              c.used)
        << std::string(c.folder, c.folder + wcslen(c.folder)) << (c.holdsFiles ? " with files" : " empty");
  }
}

// Split again as the started program's runtime splits it, every command
// line gives back the program and each argument as they were.
TEST(SetupRules, CommandLinesSplitBackIntoTheirArguments) {
  const std::wstring program = L"C:\\Program Files\\CorvexTablet\\Veltrane.exe";
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"-hide"},
      {L"two words", L"-hide"},
      {L""},
      {L"say \"hi\""},
      {L"C:\\a b\\"},            // a trailing backslash before the closing quote
      {L"a\\\\\"b c"},          // backslashes before a quote
      {L"C:\\plain\\path"},      // backslashes elsewhere stay single
      {L"tab\there"},
  };
  for (const std::vector<std::wstring>& arguments : cases) {
    const std::wstring line = setup::CommandLine(program, arguments);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::wstring> back(split, split + count);
    LocalFree(split);
    std::vector<std::wstring> expected = {program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(back, expected) << std::string(line.begin(), line.end());
  }
}

}  // namespace
