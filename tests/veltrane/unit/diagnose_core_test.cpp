// The diagnose tool's paths, check and repair, over an in-memory file system
// that can be told to fail single operations.

#include <gtest/gtest.h>

#include "memory_files.h"
#include "movrel_digests.h"
#include "settings_app/pages/about/diagnose_core.h"
#include "settings_app/pages/about/file_digest.h"
#include "test_support.h"

namespace {

using vtest::MemoryFiles;

// The four places, in order, are the program folder, the system folder, the WOW64 folder and the
// local user folder; a non-empty third entry is what makes BuildPaths return two libraries rather
// than one.
const dgn::Places k64BitPlaces = {L"C:\\Program Files\\Corvex", L"D:\\Win\\system32", L"D:\\Win\\SysWOW64",
                                  L"C:\\Users\\u\\AppData\\Local\\CorvexTablet"};
// The in-memory files are judged by their contents against these values. A library whose text
// equals kGood32 counts as the right 32-bit build only because BuildPaths was given kGood32 as its
// expected digest.
constexpr char kGood32[] = "AAAA0000AAAA0000AAAA0000AAAA0000";
constexpr char kGood64[] = "BBBB0000BBBB0000BBBB0000BBBB0000";

// A 64-bit machine whose program folder holds the right sources and the
// settings template; the system folders start as each test sets them.
struct DiagnoseFixture : ::testing::Test {
  // Built anew for every test. libraries[0] is the 32-bit library in the WOW64 folder and
  // libraries[1] is the 64-bit one in system32, so lib32() and lib64() hold only for the
  // two-library places above.
  dgn::Paths paths = dgn::BuildPaths(k64BitPlaces, kGood32, kGood64);
  MemoryFiles fs;
  const dgn::Library& lib32() const { return paths.libraries[0]; }
  const dgn::Library& lib64() const { return paths.libraries[1]; }

  // Sources and template only, with no settings files or system libraries. A test that skips
  // InstallGood therefore starts from a fresh machine on which Check finds every problem.
  void SetUp() override {
    fs.files[L"C:\\Program Files\\Corvex\\Movrel.32.dll"] = kGood32;
    fs.files[L"C:\\Program Files\\Corvex\\Movrel.64.dll"] = kGood64;
    fs.files[L"C:\\Program Files\\Corvex\\res\\config_user.xml"] = "template";
  }
  // InstallGood rewrites just these four files. Other entries and the fail sets on fs survive it,
  // so looping tests must clear or rebuild those themselves.
  void InstallGood() {
    fs.files[paths.userSettings] = "mine";
    fs.files[paths.defaultSettings] = "factory";
    fs.files[lib32().target] = kGood32;
    fs.files[lib64().target] = kGood64;
  }
  // No temporary file is ever left behind, whatever happened.
  void ExpectNoTemporaries() {
    // The temporary paths come from BuildPaths, so this checks the same names that Repair copies
    // into.
    EXPECT_EQ(fs.files.count(lib32().temporary), 0u);
    EXPECT_EQ(fs.files.count(lib64().temporary), 0u);
  }
};

TEST(DiagnosePaths, LibrariesLiveInTheFoldersTheSystemNames) {
  // The digests passed here are stored untouched as each library's expectedSha256, whatever their
  // length.
  dgn::Paths paths = dgn::BuildPaths(k64BitPlaces, "aaaa", "bbbb");
  ASSERT_EQ(paths.libraries.size(), 2u);
  // The WOW64 folder is the one the system reported, here on drive D: under
  // "Win", not "C:\Windows\SysWOW64" spelled out.
  EXPECT_EQ(paths.libraries[0].target, L"D:\\Win\\SysWOW64\\wintab32.dll");
  EXPECT_EQ(paths.libraries[0].source, L"C:\\Program Files\\Corvex\\Movrel.32.dll");
  EXPECT_EQ(paths.libraries[0].backup, L"D:\\Win\\SysWOW64\\wintab32.dll.bak");
  EXPECT_EQ(paths.libraries[0].temporary, L"D:\\Win\\SysWOW64\\wintab32.dll.new");
  EXPECT_EQ(paths.libraries[0].expectedSha256, "aaaa");
  // On a 64-bit machine the pen page loads only the system32 library. Replacing the WOW64 one
  // therefore never asks the page to reload.
  EXPECT_FALSE(paths.libraries[0].loadedByPenPage);
  EXPECT_EQ(paths.libraries[1].target, L"D:\\Win\\system32\\wintab32.dll");
  EXPECT_EQ(paths.libraries[1].source, L"C:\\Program Files\\Corvex\\Movrel.64.dll");
  EXPECT_TRUE(paths.libraries[1].loadedByPenPage);
  EXPECT_EQ(paths.userSettings, L"C:\\Users\\u\\AppData\\Local\\CorvexTablet\\config_user.xml");
  EXPECT_EQ(paths.defaultSettings, L"C:\\Program Files\\Corvex\\res\\config_default.xml");
  EXPECT_EQ(paths.settingsTemplate, L"C:\\Program Files\\Corvex\\res\\config_user.xml");
}

// Clearing the WOW64 folder turns the machine into 32-bit Windows. The single library then takes
// the 32-bit source but sits in system32, which the pen page loads.
TEST(DiagnosePaths, ThirtyTwoBitWindowsHasOneLibraryInTheSystemFolder) {
  dgn::Places places = k64BitPlaces;
  places.wow64Folder.clear();
  dgn::Paths paths = dgn::BuildPaths(places, "aaaa", "bbbb");
  ASSERT_EQ(paths.libraries.size(), 1u);
  EXPECT_EQ(paths.libraries[0].target, L"D:\\Win\\system32\\wintab32.dll");
  EXPECT_EQ(paths.libraries[0].source, L"C:\\Program Files\\Corvex\\Movrel.32.dll");
  EXPECT_TRUE(paths.libraries[0].loadedByPenPage);
}

// With a non-empty simulator folder, that folder is used as is. Otherwise major version 5 gives
// the program's "res" folder, and later versions give "CorvexTablet" under the local folder.
TEST(DiagnosePaths, UserFolderFollowsTheServicesRule) {
  struct Case {
    DWORD major;
    const wchar_t* simulator;
    const wchar_t* expected;
  };
  const Case cases[] = {
      // Every Windows 5.x (2000, XP, XP x64, Server 2003) keeps it beside the
      // program, as the service does; not only 5.1.
      {5, L"", L"P:\\prog\\res"},
      {6, L"", L"L:\\local\\CorvexTablet"},
      {10, L"", L"L:\\local\\CorvexTablet"},
      {10, L"S:\\sim", L"S:\\sim"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dgn::UserSettingsFolder(L"P:\\prog", c.major, L"L:\\local", c.simulator), c.expected)
        << "major " << c.major;
  }
  // An empty local folder yields an empty result, not a bare "\CorvexTablet", so a failed lookup
  // cannot point the settings at a relative path.
  EXPECT_EQ(dgn::UserSettingsFolder(L"P:\\prog", 10, L"", L""), L"");
}

// Rows always come in this order: user file, default file, libraries present, libraries right. The
// index i in the loop relies on that order.
TEST_F(DiagnoseFixture, CheckRowsNameEachProblem) {
  struct Case {
    const char* what;
    void (*change)(DiagnoseFixture&);
    std::array<bool, 4> problems;
  };
  const Case cases[] = {
      {"all good", [](DiagnoseFixture&) {}, {false, false, false, false}},
      {"no user file", [](DiagnoseFixture& f) { f.fs.files.erase(f.paths.userSettings); }, {true, false, false, false}},
      {"no default file", [](DiagnoseFixture& f) { f.fs.files.erase(f.paths.defaultSettings); },
       {false, true, false, false}},
      // A missing library is also not the right one.
      {"no 32-bit library", [](DiagnoseFixture& f) { f.fs.files.erase(f.lib32().target); }, {false, false, true, true}},
      {"no 64-bit library", [](DiagnoseFixture& f) { f.fs.files.erase(f.lib64().target); }, {false, false, true, true}},
      {"wrong 32-bit library", [](DiagnoseFixture& f) { f.fs.files[f.lib32().target] = "other"; },
       {false, false, false, true}},
      {"wrong 64-bit library", [](DiagnoseFixture& f) { f.fs.files[f.lib64().target] = "other"; },
       {false, false, false, true}},
      // The 32-bit digest put where the 64-bit one belongs is still wrong.
      {"swapped builds", [](DiagnoseFixture& f) { f.fs.files[f.lib64().target] = kGood32; },
       {false, false, false, true}},
  };
  // InstallGood restores the four files before each case, so one case's erase or overwrite cannot
  // leak into the next.
  for (const Case& c : cases) {
    InstallGood();
    c.change(*this);
    auto rows = dgn::Rows(dgn::Check(paths, fs));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].problem, c.problems[i]) << c.what << " row " << i;
    // AnyProblem must agree with the rows: it is true exactly when some entry in the case's array
    // is set, compared here against an all-false array.
    EXPECT_EQ(dgn::AnyProblem(dgn::Check(paths, fs)), (c.problems != std::array<bool, 4>{})) << c.what;
  }
  // Two problems at once: each row names its own state through its own text key, independent of
  // the other rows.
  InstallGood();
  fs.files.erase(paths.userSettings);
  fs.files[lib64().target] = "other";
  auto rows = dgn::Rows(dgn::Check(paths, fs));
  EXPECT_STREQ(rows[0].textKey, L"usersetting_notexist");
  EXPECT_STREQ(rows[1].textKey, L"defaultsetting_exist");
  EXPECT_STREQ(rows[2].textKey, L"wintab_exist");
  EXPECT_STREQ(rows[3].textKey, L"wintab_notright");
}

TEST_F(DiagnoseFixture, EmptyExpectedDigestNeverMatches) {
  // A build without a 32-bit library has no digest for it: nothing matches.
  paths = dgn::BuildPaths(k64BitPlaces, "", kGood64);
  InstallGood();
  // Expected and actual are both empty strings here. Check must still say "not right", so an empty
  // digest cannot vouch for an empty file.
  fs.files[paths.libraries[0].target] = "";
  EXPECT_FALSE(dgn::Check(paths, fs).librariesRight);
}

TEST_F(DiagnoseFixture, FreshMachineIsRepairedWholly) {
  dgn::CheckResult before = dgn::Check(paths, fs);
  ASSERT_TRUE(dgn::AnyProblem(before));
  // Repair works from a CheckResult taken beforehand. It acts on what that check found rather than
  // checking again.
  dgn::RepairReport report = dgn::Repair(paths, before, fs);
  EXPECT_TRUE(report.failures.empty());
  // The pen page's library did not exist and now does: it must be loaded.
  EXPECT_TRUE(report.repaired);
  EXPECT_FALSE(dgn::AnyProblem(dgn::Check(paths, fs)));
  // The user folder did not exist on the fresh machine, so the repair had to create it before
  // writing the user file.
  EXPECT_EQ(fs.folders.count(paths.userFolder), 1u);
  EXPECT_EQ(fs.files[paths.userSettings], "template");
  // The default file is seeded from the same template as the user file, config_user.xml, since the
  // program folder holds no config_default source.
  EXPECT_EQ(fs.files[paths.defaultSettings], "template");
  // A backup is made only when a library was actually replaced. On a missing target there is
  // nothing to keep.
  EXPECT_EQ(fs.files.count(lib64().backup), 0u) << "nothing was there to keep";
  ExpectNoTemporaries();
}

TEST_F(DiagnoseFixture, WrongLibraryIsKeptAsBackupAndReplaced) {
  InstallGood();
  fs.files[lib64().target] = "someone else's";
  dgn::RepairReport report = dgn::Repair(paths, dgn::Check(paths, fs), fs);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_TRUE(report.repaired);
  EXPECT_EQ(fs.files[lib64().target], kGood64);
  // The displaced library's bytes go to the backup path, while the right 32-bit library is neither
  // touched nor backed up.
  EXPECT_EQ(fs.files[lib64().backup], "someone else's");
  EXPECT_EQ(fs.files[lib32().target], kGood32) << "the right one is left alone";
  EXPECT_EQ(fs.files.count(lib32().backup), 0u);
  ExpectNoTemporaries();
}

// The backup holds what was there before the first repair; a second repair
// (the library was replaced again meanwhile) must not lose it.
TEST_F(DiagnoseFixture, ASecondRepairKeepsTheFirstBackup) {
  InstallGood();
  fs.files[lib64().target] = "the original";
  // The first repair leaves "the original" in the backup. The second repair below finds that
  // backup already present.
  dgn::Repair(paths, dgn::Check(paths, fs), fs);
  fs.files[lib64().target] = "replaced again";
  // With a backup present, the current file is moved to the replaced path instead. It is then
  // deleted, so the backup keeps the first repair's file.
  dgn::RepairReport report = dgn::Repair(paths, dgn::Check(paths, fs), fs);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(fs.files[lib64().target], kGood64);
  EXPECT_EQ(fs.files[lib64().backup], "the original");
  EXPECT_EQ(fs.files.count(lib64().replaced), 0u) << "the file replaced the second time is not kept";
  ExpectNoTemporaries();
}

TEST_F(DiagnoseFixture, RepairedFlagOnlyForTheLibraryThePenPageLoads) {
  struct Case {
    const char* what;
    void (*change)(DiagnoseFixture&);
    bool repaired;
  };
  const Case cases[] = {
      {"settings file only", [](DiagnoseFixture& f) { f.fs.files.erase(f.paths.userSettings); }, false},
      {"32-bit library only", [](DiagnoseFixture& f) { f.fs.files[f.lib32().target] = "x"; }, false},
      {"64-bit library wrong", [](DiagnoseFixture& f) { f.fs.files[f.lib64().target] = "x"; }, true},
      {"64-bit library missing", [](DiagnoseFixture& f) { f.fs.files.erase(f.lib64().target); }, true},
      // Nothing was written, so the page keeps what it has.
      {"64-bit library wrong, copy fails",
       [](DiagnoseFixture& f) {
         f.fs.files[f.lib64().target] = "x";
         // The copy goes to the temporary path first. Refusing it stops the repair before the
         // target is touched, so the page has nothing new to load.
         f.fs.failCopyTo.insert(f.lib64().temporary);
       },
       false},
  };
  // failCopyTo is not reset by InstallGood, so it is cleared here. Otherwise the last case's
  // refused copy would affect later runs of the loop.
  for (const Case& c : cases) {
    fs.failCopyTo.clear();
    InstallGood();
    c.change(*this);
    EXPECT_EQ(dgn::Repair(paths, dgn::Check(paths, fs), fs).repaired, c.repaired) << c.what;
  }
}

TEST_F(DiagnoseFixture, FailedStepsLeaveTheOldLibraryAndSaySo) {
  struct Case {
    const char* what;
    void (*breakIt)(DiagnoseFixture&);
    const wchar_t* failureKey;
  };
  // Each case breaks one step of the library swap: check the source's digest, copy it to the
  // temporary, check the copy, delete a file left at the replaced path, move the old target aside,
  // then move the temporary into place.
  const Case cases[] = {
      {"source missing", [](DiagnoseFixture& f) { f.fs.files.erase(L"C:\\Program Files\\Corvex\\Movrel.64.dll"); },
       L"source_wrong"},
      {"source damaged",
       [](DiagnoseFixture& f) { f.fs.files[L"C:\\Program Files\\Corvex\\Movrel.64.dll"] = "damaged"; },
       L"source_wrong"},
      {"copy refused", [](DiagnoseFixture& f) { f.fs.failCopyTo.insert(f.lib64().temporary); }, L"copy_failed"},
      {"copy wrote other bytes", [](DiagnoseFixture& f) { f.fs.garbleCopyTo.insert(f.lib64().temporary); },
       L"copy_failed"},
      {"a file left aside earlier cannot go", [](DiagnoseFixture& f) {
         // An existing backup sends the old file to the replaced path. A stale file already there
         // must be deleted first, and failing that counts as a failed copy.
         f.fs.files[f.lib64().backup] = "older backup";
         f.fs.files[f.lib64().replaced] = "left aside";
         f.fs.failDelete.insert(f.lib64().replaced);
       },
       L"copy_failed"},
      {"old library cannot move", [](DiagnoseFixture& f) { f.fs.failMoveFrom.insert(f.lib64().target); },
       L"copy_failed"},
      // The old file was already moved aside: it must come back.
      {"swap fails", [](DiagnoseFixture& f) { f.fs.failMoveFrom.insert(f.lib64().temporary); }, L"copy_failed"},
      {"swap fails beside a backup", [](DiagnoseFixture& f) {
         // With a backup already present, the old file was moved to the replaced path. The
         // rollback must restore it from there and leave the older backup as it was.
         f.fs.files[f.lib64().backup] = "older backup";
         f.fs.failMoveFrom.insert(f.lib64().temporary);
       },
       L"copy_failed"},
  };
  for (const Case& c : cases) {
    // Cases add to the fail and garble sets, so the whole file system is rebuilt. SetUp is then
    // called by hand to restore the sources and template.
    fs = MemoryFiles();
    SetUp();
    InstallGood();
    fs.files[lib64().target] = "old";
    c.breakIt(*this);
    // Taken before the repair, because a case with a backup must still hold "older backup"
    // afterwards even though the repair failed.
    const bool hadBackup = fs.files.count(lib64().backup) != 0;
    dgn::RepairReport report = dgn::Repair(paths, dgn::Check(paths, fs), fs);
    if (hadBackup) EXPECT_EQ(fs.files[lib64().backup], "older backup") << c.what << ": the backup stays";
    // Only the 64-bit library is broken, so exactly one failure is expected. The settings files
    // and the 32-bit library are already right.
    ASSERT_EQ(report.failures.size(), 1u) << c.what;
    EXPECT_STREQ(report.failures[0].textKey, c.failureKey) << c.what;
    EXPECT_FALSE(report.repaired) << c.what;
    EXPECT_EQ(fs.files[lib64().target], "old") << c.what << ": the old library stays in place";
    ExpectNoTemporaries();
    // The failed repair leaves the wrong library in place, so a new check must still report it and
    // keep the repair available.
    EXPECT_TRUE(dgn::AnyProblem(dgn::Check(paths, fs))) << c.what;
  }
}

TEST_F(DiagnoseFixture, FailedCopyOfAMissingLibraryLeavesNothingHalfWritten) {
  InstallGood();
  fs.files.erase(lib64().target);
  fs.garbleCopyTo.insert(lib64().temporary);
  dgn::RepairReport report = dgn::Repair(paths, dgn::Check(paths, fs), fs);
  ASSERT_EQ(report.failures.size(), 1u);
  // The failure names the target the user knows, not the temporary where the garbled copy was
  // written.
  EXPECT_EQ(report.failures[0].path, lib64().target);
  // The target was missing before and stays missing. The garbled temporary is never moved into
  // place.
  EXPECT_EQ(fs.files.count(lib64().target), 0u);
  ExpectNoTemporaries();
}

TEST_F(DiagnoseFixture, SettingsFilesAreSeededFromTheTemplate) {
  InstallGood();
  fs.files.erase(paths.userSettings);
  EXPECT_TRUE(dgn::SeedUserFile(paths, fs));
  EXPECT_EQ(fs.files[paths.userSettings], "template");
  fs.files[paths.userSettings] = "mine";
  // SeedUserFile also returns true when the file already exists, and leaves its contents as they
  // are.
  EXPECT_TRUE(dgn::SeedUserFile(paths, fs));
  EXPECT_EQ(fs.files[paths.userSettings], "mine") << "an existing file is never overwritten";

  // Without a template the failure is reported, not hidden.
  fs.files.erase(L"C:\\Program Files\\Corvex\\res\\config_user.xml");
  // The user file still exists, so only the default file needs the template. That gives one
  // failure, naming the default file's path.
  fs.files.erase(paths.defaultSettings);
  dgn::RepairReport report = dgn::Repair(paths, dgn::Check(paths, fs), fs);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].path, paths.defaultSettings);
}

// The user's part and the machine's part of a repair each touch only their
// own files: the machine's part is what the elevated helper does.
TEST_F(DiagnoseFixture, TheUsersAndTheMachinesPartsTouchOnlyTheirOwnFiles) {
  const dgn::CheckResult fresh = dgn::Check(paths, fs);
  ASSERT_TRUE(dgn::NeedsMachineRepair(fresh));
  // A copy of every file, taken so the user's part can be shown to have added exactly one file and
  // changed nothing else.
  const auto before = fs.files;
  dgn::RepairReport user = dgn::RepairUser(paths, fresh, fs);
  EXPECT_TRUE(user.failures.empty());
  // repaired stays false: only the libraries can make the pen page reload, and the user's part
  // never writes them.
  EXPECT_FALSE(user.repaired);
  auto written = fs.files;
  // erase returning 1 proves the user file was created. The remaining map must equal the snapshot.
  EXPECT_EQ(written.erase(paths.userSettings), 1u);
  EXPECT_EQ(written, before) << "the user's part wrote only the user's file";

  // Back to a fresh machine, so the machine's part starts from the same state as the CheckResult
  // it is given.
  fs = MemoryFiles();
  SetUp();
  dgn::RepairReport machine = dgn::RepairMachine(paths, fresh, fs);
  EXPECT_TRUE(machine.failures.empty());
  EXPECT_TRUE(machine.repaired);
  EXPECT_EQ(fs.files.count(paths.userSettings), 0u) << "the machine's part left the user's file alone";
  // No folder is created: making the user folder belongs to the user's part.
  EXPECT_TRUE(fs.folders.empty());
  dgn::CheckResult after = dgn::Check(paths, fs);
  EXPECT_FALSE(dgn::NeedsMachineRepair(after));
  // The machine's part left the user file missing, and a new check still shows it.
  EXPECT_FALSE(after.userFile);
}

TEST_F(DiagnoseFixture, TheHelpersReportComesBackThroughItsExitCode) {
  struct Case {
    const char* what;
    dgn::RepairReport report;
  };
  const Case cases[] = {
      {"nothing to say", {}},
      {"the pen page's library written", {true, {}}},
      {"the default file's copy failed", {false, {{L"copy_failed", paths.defaultSettings}}}},
      {"a source wrong, the other copy failed",
       {false, {{L"source_wrong", lib32().source}, {L"copy_failed", lib64().target}}}},
      {"the 32-bit copy failed, the 64-bit one written", {true, {{L"copy_failed", lib32().target}}}},
  };
  for (const Case& c : cases) {
    // The whole report, flag and failures with their paths, has to survive being packed into one
    // DWORD exit code and unpacked against the same Paths.
    const DWORD code = dgn::EncodeOutcome(paths, c.report);
    std::optional<dgn::RepairReport> back = dgn::DecodeOutcome(paths, code);
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_EQ(back->repaired, c.report.repaired) << c.what;
    ASSERT_EQ(back->failures.size(), c.report.failures.size()) << c.what;
    for (size_t i = 0; i < c.report.failures.size(); ++i) {
      EXPECT_EQ(std::wstring(back->failures[i].textKey), c.report.failures[i].textKey) << c.what;
      EXPECT_EQ(back->failures[i].path, c.report.failures[i].path) << c.what;
    }
  }
  // Where a copy failed on a file set aside, the report names the library it was for.
  std::optional<dgn::RepairReport> aside =
      dgn::DecodeOutcome(paths, dgn::EncodeOutcome(paths, {false, {{L"copy_failed", lib64().backup}}}));
  ASSERT_TRUE(aside.has_value());
  ASSERT_EQ(aside->failures.size(), 1u);
  // Decoding maps the backup path back to the library's target. The reported path therefore names
  // the library, not the file set aside.
  EXPECT_EQ(aside->failures[0].path, lib64().target);
}

TEST_F(DiagnoseFixture, AnExitCodeThatIsNoReportIsNotTakenForOne) {
  // A helper that crashed, was ended, or is something else answers no report.
  for (DWORD code : std::initializer_list<DWORD>{0u, 1u, 2u, 259u /* still active */, 1223u /* cancelled */, 0xC0000005u, 0xFFFFFFFFu,
                     dgn::kOutcomeMark | 0x80u, dgn::kOutcomeMark | (3u << 1)}) {
    // Each of these codes must decode to no report at all, so ordinary exit codes and crash codes
    // are never read as a repair outcome.
    EXPECT_FALSE(dgn::DecodeOutcome(paths, code).has_value()) << std::hex << code;
  }
  // On 32-bit Windows there is no second library to report on.
  dgn::Paths one = dgn::BuildPaths({L"P:", L"S:\\system32", L"", L"U:"}, kGood32, kGood64);
  // The paths here have one library. A code setting bits past what that one library uses is
  // refused, while one within them still decodes.
  EXPECT_FALSE(dgn::DecodeOutcome(one, dgn::kOutcomeMark | (2u << 5)).has_value());
  EXPECT_TRUE(dgn::DecodeOutcome(one, dgn::kOutcomeMark | (2u << 3)).has_value());
}

// The tool judges the system folders' libraries by the digest the installer
// records for them: SHA-256, of the very files this build ships.
TEST(DiagnoseDigests, AreTheSha256TheInstallerUsesOfTheShippedLibraries) {
  vtest::TempFile abc(L"diagnose-digest.bin", "abc");
  // This expected value is the well-known SHA-256 test vector for "abc", which shows that Digest
  // returns lowercase hexadecimal SHA-256.
  EXPECT_EQ(dgn::SystemFiles().Digest(abc.path()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A missing file gives an empty digest. EmptyExpectedDigestNeverMatches shows that this never
  // counts as a match.
  EXPECT_EQ(dgn::SystemFiles().Digest(abc.path() + L".missing"), "");
  const std::wstring shipped64 = vtest::BinFolder() + L"\\Movrel.64.dll";
  // The 64-bit library must sit beside the test binaries, so a build that failed to ship it fails
  // here rather than being skipped.
  ASSERT_NE(GetFileAttributesW(shipped64.c_str()), INVALID_FILE_ATTRIBUTES);
  // The digest compiled into the tool must equal the hash of the shipped file, or the tool would
  // call the right library wrong.
  EXPECT_EQ(dgn::kMovrel64Sha256, dig::HashFile(shipped64));
  const std::wstring shipped32 = vtest::BinFolder() + L"\\Movrel.32.dll";
  // The 32-bit library is checked only when it was built alongside; its absence is not a failure.
  if (GetFileAttributesW(shipped32.c_str()) != INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(dgn::kMovrel32Sha256, dig::HashFile(shipped32));
  }
}

}  // namespace
