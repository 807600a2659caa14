// Finding, seeding and protecting the user settings file.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "service/settings/settings_core.h"
#include "tests/unit/settings_test_support.h"

namespace {

using settings::OpenUserDocument;
using settings_test::DiagCapture;
using settings_test::Exists;
using settings_test::FilesMatching;
using settings_test::FixturePath;
using settings_test::Model;
using settings_test::ReadBytes;
using settings_test::TempFolder;

const DeviceInfo kTablet = Model(0x3A17, 0x0007);

class UserFileTest : public ::testing::Test {
 protected:
  std::wstring UserFolder() const { return folder_ / L"Local\\CorvexTablet"; }
  std::wstring UserPath() const { return UserFolder() + L"\\config_user.xml"; }
  std::wstring TemplatePath() const { return FixturePath(L"template.xml"); }
  void MakeUserFolder() const {
    CreateDirectoryW((folder_ / L"Local").c_str(), nullptr);
    CreateDirectoryW(UserFolder().c_str(), nullptr);
  }
  void PlaceUserFile(const std::wstring& fixture) const {
    MakeUserFolder();
    ASSERT_TRUE(CopyFileW(FixturePath(fixture).c_str(), UserPath().c_str(), FALSE));
  }
  int32_t LoadedMouseRate(SettingsDocument& document) const {
    TabletSettings s;
    EXPECT_EQ(settings::ReadTabletSettings(document, kTablet, s, nullptr), 0);
    return s.mouseRate;
  }

  TempFolder folder_;
};

TEST_F(UserFileTest, MissingFileIsSeededFromTheTemplate) {
  SettingsDocument document;
  ASSERT_EQ(OpenUserDocument(UserFolder(), TemplatePath(), document), 0);
  EXPECT_EQ(ReadBytes(UserPath()), ReadBytes(TemplatePath()));
  EXPECT_EQ(LoadedMouseRate(document), 9);  // the template's value
  EXPECT_FALSE(Exists(SettingsDocument::TempPathFor(UserPath())));
}

TEST_F(UserFileTest, ExistingFileIsOpenedAsItIs) {
  PlaceUserFile(L"full.xml");
  SettingsDocument document;
  ASSERT_EQ(OpenUserDocument(UserFolder(), TemplatePath(), document), 0);
  EXPECT_EQ(LoadedMouseRate(document), 7);
  EXPECT_EQ(ReadBytes(UserPath()), ReadBytes(FixturePath(L"full.xml")));
}

TEST_F(UserFileTest, UnparsableFileIsKeptAsideReportedAndReplacedByTheTemplate) {
  PlaceUserFile(L"truncated.xml");
  const std::string damaged = ReadBytes(UserPath());
  DiagCapture diag;
  SettingsDocument document;
  ASSERT_EQ(OpenUserDocument(UserFolder(), TemplatePath(), document), 0);

  auto aside = FilesMatching(UserFolder(), L"config_user.corrupt-*.xml");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].size(), std::wstring(L"config_user.corrupt-yyyymmdd-hhmmss.xml").size());
  EXPECT_EQ(ReadBytes(UserFolder() + L"\\" + aside[0]), damaged);
  EXPECT_NE(diag.text().find("cannot be parsed"), std::string::npos);
  EXPECT_NE(diag.text().find(settings::Utf8(aside[0])), std::string::npos);
  EXPECT_EQ(ReadBytes(UserPath()), ReadBytes(TemplatePath()));
  EXPECT_EQ(LoadedMouseRate(document), 9);
}

// The "yyyymmdd-hhmmss" stamp of a set-aside copy, seconds after a local time.
std::wstring StampAfter(const SYSTEMTIME& local, int seconds) {
  FILETIME time;
  SystemTimeToFileTime(&local, &time);
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(seconds) * 10'000'000;
  time.dwLowDateTime = ticks.LowPart;
  time.dwHighDateTime = ticks.HighPart;
  SYSTEMTIME then;
  FileTimeToSystemTime(&time, &then);
  wchar_t stamp[32];
  swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", then.wYear, then.wMonth, then.wDay, then.wHour,
           then.wMinute, then.wSecond);
  return stamp;
}

std::wstring StampNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return StampAfter(now, 0);
}

TEST_F(UserFileTest, AnEarlierCorruptCopyIsNeverOverwritten) {
  PlaceUserFile(L"truncated.xml");
  const std::string damaged = ReadBytes(UserPath());
  // Earlier copies under every name the set-aside can take from its clock
  // while this test runs: the current second and the ones after it, enough
  // of them that even a stalled machine stays inside.
  constexpr int kSeconds = 60;
  SYSTEMTIME start;
  GetLocalTime(&start);
  std::map<std::wstring, std::string> earlier;  // name -> contents
  for (int second = 0; second < kSeconds; ++second) {
    const std::wstring name = L"config_user.corrupt-" + StampAfter(start, second) + L".xml";
    earlier[name] = "<CorvexTablet>earlier copy " + settings::Utf8(name);
    settings_test::WriteBytes(UserFolder() + L"\\" + name, earlier[name]);
  }
  const std::wstring lastPrepared = StampAfter(start, kSeconds - 1);

  SettingsDocument document;
  ASSERT_EQ(OpenUserDocument(UserFolder(), TemplatePath(), document), 0);
  ASSERT_LE(StampNow(), lastPrepared)
      << "the open ran past every prepared name, so no name was taken";

  for (const auto& [name, bytes] : earlier) {
    EXPECT_EQ(ReadBytes(UserFolder() + L"\\" + name), bytes) << settings::Utf8(name) << " was overwritten";
  }
  std::vector<std::wstring> added = FilesMatching(UserFolder(), L"config_user.corrupt-*.xml");
  std::erase_if(added, [&](const std::wstring& name) { return earlier.count(name) != 0; });
  ASSERT_EQ(added.size(), 1u) << "the damaged file got no copy of its own";
  EXPECT_EQ(ReadBytes(UserFolder() + L"\\" + added[0]), damaged);
  EXPECT_EQ(ReadBytes(UserPath()), ReadBytes(TemplatePath()));
}

TEST_F(UserFileTest, BrokenTemplateLeavesNoBrokenUserFile) {
  TempFolder program;
  std::wstring brokenTemplate = program.Write(L"config_user.xml", "<CorvexTablet>");
  SettingsDocument document;
  EXPECT_EQ(OpenUserDocument(UserFolder(), brokenTemplate, document), -1);
  EXPECT_FALSE(document.IsLoaded());
  EXPECT_FALSE(Exists(UserPath()));
  EXPECT_TRUE(FilesMatching(UserFolder(), L"config_user.corrupt-*.xml").empty());

  // A damaged user file is still kept, even when nothing can replace it.
  PlaceUserFile(L"truncated.xml");
  const std::string damaged = ReadBytes(UserPath());
  EXPECT_EQ(OpenUserDocument(UserFolder(), brokenTemplate, document), -1);
  auto aside = FilesMatching(UserFolder(), L"config_user.corrupt-*.xml");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(UserFolder() + L"\\" + aside[0]), damaged);
}

TEST_F(UserFileTest, StaleTemporaryFromACrashedSaveIsNeverUsed) {
  struct Case {
    const char* what;
    bool realFileExists;
  } cases[] = {{"beside the real file", true}, {"without a real file", false}};
  for (const Case& c : cases) {
    TempFolder scratch;
    const std::wstring folder = scratch / L"CorvexTablet";
    const std::wstring user = folder + L"\\config_user.xml";
    CreateDirectoryW(folder.c_str(), nullptr);
    if (c.realFileExists) CopyFileW(FixturePath(L"full.xml").c_str(), user.c_str(), FALSE);
    // The crash came after the temporary was (partly) written, before the
    // replace.
    settings_test::WriteBytes(SettingsDocument::TempPathFor(user), "<CorvexTablet><PX_3A17_0007>");

    SettingsDocument document;
    ASSERT_EQ(OpenUserDocument(folder, TemplatePath(), document), 0) << c.what;
    EXPECT_FALSE(Exists(SettingsDocument::TempPathFor(user))) << c.what;
    EXPECT_EQ(LoadedMouseRate(document), c.realFileExists ? 7 : 9) << c.what;
    EXPECT_TRUE(FilesMatching(folder, L"config_user.corrupt-*.xml").empty()) << c.what;
  }
}

// A user file that is there but cannot be read now (held by another
// process, a folder in its place), or cannot be made: nothing is moved
// aside or replaced, and the reason comes back to be said in one line.
TEST_F(UserFileTest, FileThatCannotBeReadIsLeftWhereItIs) {
  PlaceUserFile(L"full.xml");
  HANDLE holder = CreateFileW(UserPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  SettingsDocument document;
  std::string problem;
  EXPECT_EQ(OpenUserDocument(UserFolder(), TemplatePath(), document, &problem), -1);
  CloseHandle(holder);
  EXPECT_EQ(problem, "cannot be read (error 32)") << "a sharing violation";
  EXPECT_TRUE(FilesMatching(UserFolder(), L"config_user.corrupt-*.xml").empty());
  EXPECT_EQ(ReadBytes(UserPath()), ReadBytes(FixturePath(L"full.xml")));
}

TEST_F(UserFileTest, AFolderInPlaceOfTheFileIsLeftAlone) {
  MakeUserFolder();
  ASSERT_TRUE(CreateDirectoryW(UserPath().c_str(), nullptr));
  settings_test::WriteBytes(UserPath() + L"\\inside.txt", "the user's");
  SettingsDocument document;
  std::string problem;
  EXPECT_EQ(OpenUserDocument(UserFolder(), TemplatePath(), document, &problem), -1);
  EXPECT_NE(problem.find("cannot be read"), std::string::npos) << problem;
  EXPECT_EQ(GetFileAttributesW(UserPath().c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(ReadBytes(UserPath() + L"\\inside.txt"), "the user's");
  EXPECT_TRUE(FilesMatching(UserFolder(), L"config_user.corrupt-*").empty());
}

TEST_F(UserFileTest, AFileThatCannotBeCreatedSaysWhy) {
  // The settings folder's place is taken by a file, as good as a folder that
  // cannot be written.
  CreateDirectoryW((folder_ / L"Local").c_str(), nullptr);
  settings_test::WriteBytes(UserFolder(), "not a folder");
  SettingsDocument document;
  std::string problem;
  EXPECT_EQ(OpenUserDocument(UserFolder(), TemplatePath(), document, &problem), -1);
  EXPECT_NE(problem.find("cannot be created from"), std::string::npos) << problem;
  EXPECT_EQ(ReadBytes(UserFolder()), "not a folder");
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

HANDLE ShellNotExpected() {
  ADD_FAILURE() << "waited for the shell";
  return nullptr;
}

int noShellCalls = 0;
HANDLE NoShell() {
  ++noShellCalls;
  return nullptr;
}

// Hands out a real token, as the wait does once the shell runs.
int shellRunsCalls = 0;
HANDLE shellToken = nullptr;
LUID shellTokenId = {};
HANDLE ShellRuns() {
  ++shellRunsCalls;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &shellToken));
  TOKEN_STATISTICS statistics = {};
  DWORD length = 0;
  EXPECT_TRUE(GetTokenInformation(shellToken, TokenStatistics, &statistics, sizeof statistics, &length));
  shellTokenId = statistics.TokenId;
  return shellToken;
}

// Whether the handle still refers to the token handed out. The value alone
// does not tell: once closed it may name whatever was opened after it.
bool ShellTokenStillOpen() {
  TOKEN_STATISTICS statistics = {};
  DWORD length = 0;
  return GetTokenInformation(shellToken, TokenStatistics, &statistics, sizeof statistics, &length) &&
         statistics.TokenId.LowPart == shellTokenId.LowPart &&
         statistics.TokenId.HighPart == shellTokenId.HighPart;
}

std::wstring LocalAppDataFolder() {
  wchar_t appData[MAX_PATH] = {};
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_LOCAL_APPDATA, FALSE));
  return std::wstring(appData) + L"\\CorvexTablet";
}

// The token only tells that the user's profile is ready: the folder is the
// service's own local application data folder either way, so the two cases
// below expect the same folder and differ in the wait, the token and the
// diagnostic line.
TEST(UserFolder, IsTheLocalApplicationDataFolderOnceTheShellRuns) {
  const std::wstring expected = LocalAppDataFolder();
  DiagCapture diag;
  shellRunsCalls = 0;
  shellToken = nullptr;
  EXPECT_EQ(settings::ResolveUserFolder(L"C:\\p", 10, ShellRuns), expected);
  ASSERT_EQ(shellRunsCalls, 1) << "the shell was not waited for exactly once";
  ASSERT_NE(shellToken, nullptr);
  const bool leaked = ShellTokenStillOpen();
  EXPECT_FALSE(leaked) << "the shell's token was not closed";
  if (leaked) CloseHandle(shellToken);
  EXPECT_EQ(diag.text(), "");
}

TEST(UserFolder, WithoutAShellTokenTheServicesOwnFolderIsUsedAndSaidSo) {
  const std::wstring expected = LocalAppDataFolder();
  DiagCapture diag;
  noShellCalls = 0;
  EXPECT_EQ(settings::ResolveUserFolder(L"C:\\p", 10, NoShell), expected);
  EXPECT_EQ(noShellCalls, 1);
  EXPECT_NE(diag.text().find("no shell token"), std::string::npos);
}

TEST(UserFolder, SimulatorRunsCanRedirectTheUserFolder) {
  {
    ScopedEnvironment simulator(L"DOSKARY_SIMULATOR", L"1");
    ScopedEnvironment folder(L"DOSKARY_SETTINGS_DIR", L"C:\\demo\\settings");
    EXPECT_EQ(settings::ResolveUserFolder(L"C:\\Program Files\\Corvex", 10, ShellNotExpected), L"C:\\demo\\settings");
  }
  {
    // The folder variable alone never moves a real user's settings.
    ScopedEnvironment folder(L"DOSKARY_SETTINGS_DIR", L"C:\\demo\\settings");
    EXPECT_EQ(settings::ResolveUserFolder(L"C:\\Program Files\\Corvex", 5, ShellNotExpected),
              L"C:\\Program Files\\Corvex\\res");
  }
  {
    ScopedEnvironment simulator(L"DOSKARY_SIMULATOR", L"1");
    EXPECT_EQ(settings::ResolveUserFolder(L"C:\\Program Files\\Corvex", 5, ShellNotExpected),
              L"C:\\Program Files\\Corvex\\res");
  }
}

TEST(UserFolder, TheTemplateItselfIsTheUserFileOnWindowsFive) {
  TempFolder program;
  CreateDirectoryW((program / L"res").c_str(), nullptr);
  std::wstring templatePath = program / L"res\\config_user.xml";
  settings_test::WriteBytes(templatePath, "<CorvexTablet>");
  SettingsDocument document;
  EXPECT_EQ(OpenUserDocument(settings::ResolveUserFolder(program.path(), 5, ShellNotExpected), templatePath, document),
            -1);
  // Nothing to seed from, so nothing is moved away.
  EXPECT_EQ(ReadBytes(templatePath), "<CorvexTablet>");
  EXPECT_TRUE(FilesMatching(program / L"res", L"config_user.corrupt-*.xml").empty());
}

}  // namespace
