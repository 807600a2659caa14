// The about page's two tools in the real Veltrane.exe: the update check
// against a local HTTP server of ours on 127.0.0.1 (named to the program by
// its res\update.ini), with a stand-in installer that leaves a marker; and
// the diagnose tool on this prefix's system folders, whose libraries are put
// back as they were after each test.

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/e2e/program_windows.h"
#include "tests/veltrane/e2e/local_http_server.h"
#include "tests/veltrane/support/fake_service.h"
#include "tools/harness/ui_driver.h"

namespace fs = std::filesystem;

namespace {

// The path the program asks the local server for when it checks for an update. Each test installs
// a route here, through ServeVersion or directly, and the server's request count for it shows
// whether a check was made.
constexpr char kVersionPath[] = "/wp-content/uploads/DriverVersion.txt";
// The path the installer is served from. ServeVersion builds the version file's download address
// from it and the server's port, and Requests(kInstallerPath) counts the downloads the program
// began.
constexpr char kInstallerPath[] = "/files/CorvexTabletDriver.exe";
// The item data a diagnose row carries when the tool marks it as a problem. ProblemRows compares
// each row's data with this value, so it must match the colour the tool stores.
constexpr COLORREF kProblemColour = RGB(200, 40, 40);


// A text of the language file the program shows.
std::wstring LanguageText(const wchar_t* section, const wchar_t* key) {
  // The texts are read from the program's own language file, so the tests compare with what the
  // window shows in whatever language is installed. A missing key gives an empty text, and texts
  // longer than 255 characters are cut.
  std::wstring file = vtest::LanguageFile(ui::BinFolder());
  wchar_t text[256] = {};
  GetPrivateProfileStringW(section, key, L"", text, 256, file.c_str());
  return text;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// ASSERT_FALSE checks on the installer and the Wine libraries rely on.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Truncates and replaces any earlier content. It also serves to put a plain file where a folder is
// expected, as the blocked download folder case does.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Lowercase hex SHA-256 of the bytes through CryptoAPI. CRYPT_VERIFYCONTEXT needs no key
// container. The 32 digest bytes give 64 hex digits, two at a time through a three-character
// buffer that also holds the terminator. If any call fails, the result is empty.
std::string Sha256Hex(const std::string& bytes) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  std::string hex;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
      CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0);
      BYTE value[32];
      DWORD size = sizeof(value);
      if (CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0)) {
        char digits[3];
        for (DWORD i = 0; i < size; ++i) {
          snprintf(digits, sizeof(digits), "%02x", value[i]);
          hex += digits;
        }
      }
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
  }
  return hex;
}

// Texts of a list box, in order. Each item is read into 512 characters. If LB_GETCOUNT fails it
// returns a negative value, so the loop reads nothing.
std::vector<std::wstring> ListItems(HWND list) {
  std::vector<std::wstring> items;
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// %APPDATA%\CorvexTablet, the folder the tests expect the program to download into. SetUp and
// TearDown empty it, so each test starts and ends without downloads.
fs::path DownloadFolder() {
  wchar_t appData[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE);
  return fs::path(appData) / L"CorvexTablet";
}

// The process id in the name keeps test processes that run at once apart. The folder is removed
// and made again, so it is always empty. Errors are caught in ec and ignored.
fs::path TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  fs::path folder = fs::path(temp) / (std::wstring(name) + L"-" + std::to_wstring(GetCurrentProcessId()));
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  return folder;
}

class AboutToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = std::make_unique<fake::FakeService>();
    server = std::make_unique<httptest::LocalHttpServer>();
    // A port of zero means the server is not listening, and every test after this would only time
    // out.
    ASSERT_NE(server->port(), 0);
    updateIni = fs::path(ui::BinFolder()) / L"res" / L"update.ini";
    // timeout_ms=2000 is the check's time-out that the stall cases and the quick-cancel measure in
    // CheckResults are set against.
    std::wstring ini = L"[update]\r\nserver=" + server->Base() + L"\r\ntimeout_ms=2000\r\n";
    // Each wide character is cut to one byte. This keeps the text only while it is plain ASCII, as
    // this address and these keys are.
    WriteFile(updateIni, std::string(ini.begin(), ini.end()));
    // The same bytes are served as the download and hashed for the version file's digest, so a
    // faithful download always passes the program's check.
    installer = ReadFile(fs::path(ui::BinFolder()) / L"StandInInstaller.exe");
    ASSERT_FALSE(installer.empty());
    scratch = TempFolder(L"about-tools");
    marker = scratch / L"installer-ran.txt";
    settingsFolder = scratch / L"settings";
    std::error_code ec;
    // Downloads left by earlier runs would otherwise count against ExpectNoDownloadLeft and the
    // swap test's copies.
    fs::remove_all(DownloadFolder(), ec);
  }

  void TearDown() override {
    // The program is released first, before the server and service it talks to, and before the
    // folders it may be using are removed.
    program.reset();
    server.reset();
    service.reset();
    std::error_code ec;
    // Removed so that update.ini points no later run of the program at a server that no longer
    // exists.
    fs::remove(updateIni, ec);
    fs::remove_all(scratch, ec);
    fs::remove_all(DownloadFolder(), ec);
  }

  HWND Start(const std::vector<std::wstring>& moreEnvironment = {}) {
    std::vector<std::wstring> environment{L"STANDIN_MARKER=" + marker.wstring(), L"DOSKARY_SIMULATOR=1",
                                          L"DOSKARY_SETTINGS_DIR=" + settingsFolder.wstring()};
    environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
    program = std::make_unique<ui::Program>(ui::BinFolder() + L"\\Veltrane.exe", L"", environment);
    // Ready means the window is visible, the about page exists and its messages have settled.
    // Failures are only recorded, so callers ASSERT on the result. Null comes back only when no
    // main window appeared.
    HWND window = program->WaitForMainWindow();
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return nullptr;
    EXPECT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 30000));
    EXPECT_TRUE(ui::WaitFor([&] { return GetDlgItem(window, IDD_ABOUT_PAGE) != nullptr; }));
    EXPECT_TRUE(ui::Settle(window));
    return window;
  }

  // The version file a newer version 1.0.1.1 would have, with the digest of
  // the stand-in installer unless told otherwise.
  void ServeVersion(const std::string& version, const std::string& sha256) {
    httptest::Route route;
    // One key=value per line. The descriptor's inner \n splits the notes into two list rows, and
    // @endwindows ends the section. A version of "1011" shows as V1.0.1.1.
    route.body = "windows.LastDriverVersion=" + version +
                 "\r\n"
                 "windows.LastDriverUrl=http://127.0.0.1:" + std::to_string(server->port()) + kInstallerPath +
                 "\r\n"
                 "windows.LastDriverSha256=" + sha256 +
                 "\r\n"
                 "windows.LastDriverDescriptor=1. Smoother pressure near the edges\n2. Two more languages\n"
                 "@endwindows\n";
    // Replaces any earlier route for the path, so later checks see the new file.
    server->Set(kVersionPath, route);
  }

  HWND OpenUpdateDialog(HWND window) {
    // The dialog is found by its result control in this program's process. The wait then lasts
    // until the text is no longer the "checking" one, which marks the end of the check. A dialog
    // still checking is returned, with only a failed expectation recorded.
    ui::Click(GetDlgItem(window, IDD_ABOUT_PAGE), IDC_CHECK_UPDATE);
    HWND dialog = nullptr;
    EXPECT_TRUE(ui::WaitFor([&] { return (dialog = vtest::DialogOf(program->id(), IDC_UPDATE_RESULT)) != nullptr; }));
    if (dialog == nullptr) return nullptr;
    const std::wstring checking = LanguageText(L"soft_update", L"checking");
    EXPECT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(dialog, IDC_UPDATE_RESULT)) != checking; }));
    return dialog;
  }

  bool Gone(HWND dialog) {
    // A destroyed dialog and a merely hidden one both count as gone.
    return ui::WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000);
  }

  void ExpectNoDownloadLeft(const char* what) {
    // Every entry left in the download folder is reported by name. A folder that does not exist
    // sets ec and yields no entries, which passes.
    std::error_code ec;
    int files = 0;
    for (auto& entry : fs::directory_iterator(DownloadFolder(), ec)) {
      ADD_FAILURE() << what << ": left " << entry.path().string();
      ++files;
    }
    EXPECT_EQ(files, 0) << what;
    EXPECT_FALSE(fs::exists(marker)) << what << ": something was started";
  }

  // Held by pointer so that TearDown controls the order in which they end.
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<httptest::LocalHttpServer> server;
  std::unique_ptr<ui::Program> program;
  fs::path updateIni, scratch, marker, settingsFolder;
  std::string installer;
};

TEST_F(AboutToolsTest, ScreenshotAboutPageAndUpdateDialogThenVerifiedInstallerStarts) {
  ServeVersion("1011", Sha256Hex(installer));
  httptest::Route file;
  file.body = installer;
  server->Set(kInstallerPath, file);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND page = GetDlgItem(window, IDD_ABOUT_PAGE);
  // The expected text keeps the leading space the page shows.
  EXPECT_EQ(ui::Text(GetDlgItem(page, IDC_VERSION_TEXT)), L" V1.0.1.0");
  EXPECT_TRUE(ui::Visible(GetDlgItem(page, IDC_CHECK_UPDATE)));
  EXPECT_TRUE(ui::Visible(GetDlgItem(page, IDC_DIAGNOSE_TOOL)));
  EXPECT_FALSE(ui::Visible(GetDlgItem(page, IDC_FORUM)));
  SetForegroundWindow(window);
  EXPECT_TRUE(ui::ScreenshotWhenSettled(window, vtest::LanguageScreenshotPath(L"about-page")));

  HWND dialog = OpenUpdateDialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ui::Text(GetDlgItem(dialog, IDC_UPDATE_RESULT)),
            LanguageText(L"soft_update", L"foundnewversion") + L" V1.0.1.1");
  // The version-detail line of the language file ("What is new:") heads
  // the notes.
  std::wstring detail = LanguageText(L"soft_update", L"versiondetail");
  // The language file stores the line break as the four characters \r\n, so only the text before
  // them heads the notes. If they are absent, find gives npos and substr keeps the whole text.
  EXPECT_EQ(ListItems(GetDlgItem(dialog, IDC_UPDATE_NOTES)),
            (std::vector<std::wstring>{detail.substr(0, detail.find(L"\\r\\n")),
                                       L"1. Smoother pressure near the edges", L"2. Two more languages"}));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_UPDATE_START)));
  EXPECT_TRUE(ui::ScreenshotWhenSettled(dialog, vtest::LanguageScreenshotPath(L"update-dialog")));

  // A second click while the first download runs starts no second one.
  ui::Click(dialog, IDC_UPDATE_START);
  // The second click arrives while the first download still runs. Only one request at the
  // installer path may follow.
  ui::Click(dialog, IDC_UPDATE_START);
  EXPECT_TRUE(ui::WaitFor([&] { return fs::exists(marker); }, 20000)) << "the installer never ran";
  EXPECT_TRUE(Gone(dialog));
  EXPECT_EQ(server->Requests(kInstallerPath), 1);
  // The download is kept under the versioned name, and the .part name is gone, so the download was
  // completed and renamed before it was started.
  fs::path started = DownloadFolder() / L"CorvexTabletDriver_Win1.0.1.1.exe";
  EXPECT_TRUE(fs::exists(started));
  EXPECT_FALSE(fs::exists(DownloadFolder() / L"CorvexTabletDriver_Win1.0.1.1.exe.part"));
}

TEST_F(AboutToolsTest, CheckResults) {
  struct Case {
    const char* what;
    httptest::Route version;
    const wchar_t* textKey;
    bool updateEnabled;
  };
  httptest::Route same;
  // 1010 equals the running version, so no update is offered.
  same.body = "windows.LastDriverVersion=1010\n";
  httptest::Route missing;
  missing.status = 404;
  httptest::Route stalled;
  stalled.body = "windows.LastDriverVersion=1011\n";
  // sendOnly of zero with stall set means the server takes the request, sends nothing and holds
  // the connection past the 2 s time-out.
  stalled.sendOnly = 0;
  stalled.stall = true;
  httptest::Route cut;
  // The value has no line end after it, and the program must reject it rather than read a version
  // from it.
  cut.body = "windows.LastDriverVersion=1011";
  // Only the first 1023 bytes are read: a key beyond them is not seen.
  httptest::Route late;
  // The 1020 '#' and the newline take bytes 0 to 1020, so the key starts at byte 1021. Only its
  // first two characters fall inside the bytes read.
  late.body = std::string(1020, '#') + "\nwindows.LastDriverVersion=1011\n";
  const Case cases[] = {
      {"equal version", same, L"lastestversion", false},
      {"status 404", missing, L"checkfailed", false},
      {"no answer in time", stalled, L"checkfailed", false},
      {"version line without its end", cut, L"checkfailed", false},
      {"version line past the first 1023 bytes", late, L"checkfailed", false},
  };
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  // One window serves every case, and each case cancels its dialog before the next one opens.
  for (const Case& c : cases) {
    server->Set(kVersionPath, c.version);
    HWND dialog = OpenUpdateDialog(window);
    ASSERT_NE(dialog, nullptr) << c.what;
    EXPECT_EQ(ui::Text(GetDlgItem(dialog, IDC_UPDATE_RESULT)), LanguageText(L"soft_update", c.textKey)) << c.what;
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDC_UPDATE_START)) != FALSE, c.updateEnabled) << c.what;
    ui::Click(dialog, IDC_UPDATE_CANCEL);
    EXPECT_TRUE(Gone(dialog)) << c.what;
  }

  // Cancel while the check still waits for the server ends the dialog at
  // once, not at the check's time-out (2 s here).
  server->Set(kVersionPath, stalled);
  ui::Click(GetDlgItem(window, IDD_ABOUT_PAGE), IDC_CHECK_UPDATE);
  HWND dialog = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (dialog = vtest::DialogOf(program->id(), IDC_UPDATE_RESULT)) != nullptr; }));
  EXPECT_EQ(ui::Text(GetDlgItem(dialog, IDC_UPDATE_RESULT)), LanguageText(L"soft_update", L"checking"));
  // The clock starts at the click, to tell a prompt cancel from one that waits out the 2 s check.
  const ULONGLONG before = GetTickCount64();
  ui::Click(dialog, IDC_UPDATE_CANCEL);
  EXPECT_TRUE(ui::WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 5000));
  EXPECT_LT(GetTickCount64() - before, 1500u) << "the dialog waited for the check";
  // Settling proves the window still answers after a cancel that left a request hanging.
  EXPECT_TRUE(ui::Settle(window));
}

TEST_F(AboutToolsTest, TimedCheckNeverBlocksTheWindow) {
  // The server takes the request and answers nothing for longer than the
  // time-out: the page's two-hourly check must wait for it on its own.
  httptest::Route stalled;
  stalled.body = "windows.LastDriverVersion=1011\n";
  stalled.sendOnly = 0;
  stalled.stall = true;
  // The stalled route holds the connection open, so the check cannot end before its time-out.
  server->Set(kVersionPath, stalled);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND page = GetDlgItem(window, IDD_ABOUT_PAGE);
  const int kTimer = 2;  // the page's update timer, as its tick would come
  // Posting the timer message runs the tick at once instead of after two hours.
  PostMessageW(page, WM_TIMER, kTimer, 0);
  // One request counted shows that the check began and is now hanging.
  ASSERT_TRUE(ui::WaitFor([&] { return server->Requests(kVersionPath) == 1; }, 10000)) << "no check was made";
  // While the request hangs, the window answers at once.
  for (int i = 0; i < 5; ++i) {
    DWORD_PTR result = 0;
    const ULONGLONG before = GetTickCount64();
    // SMTO_BLOCK with 500 ms fails if the window's thread is stuck. The separate time check also
    // catches an answer that came late but within the limit.
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 500, &result), 0) << "the window is blocked";
    EXPECT_LT(GetTickCount64() - before, 500u);
    Sleep(100);
  }
  // A second tick while the first check runs starts no second request.
  PostMessageW(page, WM_TIMER, kTimer, 0);
  EXPECT_TRUE(ui::Settle(window));
  // Settle only shows that the tick was handled. A request made from elsewhere needs a moment more
  // to reach the server.
  Sleep(300);  // a second request would have reached the server by now
  EXPECT_EQ(server->Requests(kVersionPath), 1);
}

TEST_F(AboutToolsTest, BadDownloadsStartNothingAndLeaveNoFile) {
  struct Case {
    const char* what;
    httptest::Route file;
    const wchar_t* textKey;
  };
  httptest::Route truncated;
  truncated.body = installer;
  // The route announces the installer's full size but sends only half of it, so the program must
  // notice the short body.
  truncated.announced = static_cast<int64_t>(installer.size());
  truncated.sendOnly = installer.size() / 2;
  httptest::Route stalled = truncated;
  // A copy of the truncated route that also holds the connection after the half, so the download
  // must end by time-out.
  stalled.stall = true;
  httptest::Route wrong;
  // The appended bytes change the digest, so the download completes but must be refused as
  // unverified.
  wrong.body = installer + "tampered";
  httptest::Route missing;
  missing.status = 404;
  const Case cases[] = {
      {"truncated", truncated, L"downloadfailed"},
      {"stalled", stalled, L"downloadfailed"},
      {"wrong digest", wrong, L"downloadunverified"},
      {"not found", missing, L"downloadfailed"},
  };
  ServeVersion("1011", Sha256Hex(installer));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  for (const Case& c : cases) {
    server->Set(kInstallerPath, c.file);
    HWND dialog = OpenUpdateDialog(window);
    ASSERT_NE(dialog, nullptr) << c.what;
    ui::Click(dialog, IDC_UPDATE_START);
    const std::wstring error = LanguageText(L"soft_update", c.textKey);
    // Up to 20 s, which leaves room for the stalled case's time-out.
    EXPECT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(dialog, IDC_UPDATE_RESULT)) == error; }, 20000))
        << c.what << ": " << std::string(error.begin(), error.end());
    // The user may try again.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_UPDATE_START))) << c.what;
    // The progress bar is hidden again once the download fails.
    EXPECT_FALSE(ui::Visible(GetDlgItem(dialog, IDC_UPDATE_PROGRESS))) << c.what;
    Sleep(500);  // anything wrongly started would have run by now
    ExpectNoDownloadLeft(c.what);
    ui::Click(dialog, IDC_UPDATE_CANCEL);
    EXPECT_TRUE(Gone(dialog)) << c.what;
  }
}

TEST_F(AboutToolsTest, RefusedDownloadsAskNothingOfTheServer) {
  struct Case {
    const char* what;
    std::string url;
    std::string sha256;
    bool blockFolder;  // a file where the download folder must be made
    const wchar_t* textKey;
  };
  const std::string local = "http://127.0.0.1:" + std::to_string(server->port()) + kInstallerPath;
  const std::string good = Sha256Hex(installer);
  const Case cases[] = {
      {"plain http from another host", "http://updates.example.com/CorvexTabletDriver.exe", good, false,
       L"downloadfailed"},
      {"no digest in the version file", local, "", false, L"downloadunverified"},
      {"the download folder cannot be made", local, good, true, L"downloadfailed"},
  };
  httptest::Route file;
  file.body = installer;
  server->Set(kInstallerPath, file);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  for (const Case& c : cases) {
    httptest::Route version;
    // The digest line is left out when the case has none.
    version.body = "windows.LastDriverVersion=1011\nwindows.LastDriverUrl=" + c.url + "\n" +
                   (c.sha256.empty() ? "" : "windows.LastDriverSha256=" + c.sha256 + "\n");
    server->Set(kVersionPath, version);
    std::error_code ec;
    fs::remove_all(DownloadFolder(), ec);
    // A plain file of the folder's name makes creating the download folder fail.
    if (c.blockFolder) WriteFile(DownloadFolder(), "not a folder");
    HWND dialog = OpenUpdateDialog(window);
    ASSERT_NE(dialog, nullptr) << c.what;
    ui::Click(dialog, IDC_UPDATE_START);
    const std::wstring error = LanguageText(L"soft_update", c.textKey);
    EXPECT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(dialog, IDC_UPDATE_RESULT)) == error; }, 10000))
        << c.what;
    // No request reached the installer path, which shows that the refusal came before the
    // download.
    EXPECT_EQ(server->Requests(kInstallerPath), 0) << c.what;
    EXPECT_FALSE(fs::exists(marker)) << c.what;
    if (c.blockFolder) {
      // The program must not replace or write into the file that stands in the folder's place.
      EXPECT_EQ(ReadFile(DownloadFolder()), "not a folder") << c.what;
    }
    // Removes the blocking file, or the empty folder, so the next case starts from nothing.
    fs::remove(DownloadFolder(), ec);
    ui::Click(dialog, IDC_UPDATE_CANCEL);
    EXPECT_TRUE(Gone(dialog)) << c.what;
  }
}

TEST_F(AboutToolsTest, CancelStopsTheDownloadAndWaitsForIt) {
  ServeVersion("1011", Sha256Hex(installer));
  httptest::Route slow;
  slow.body = installer;
  // Each piece of the body waits 300 ms, so the download is still running when Cancel is clicked.
  slow.pieceDelayMs = 300;
  server->Set(kInstallerPath, slow);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND dialog = OpenUpdateDialog(window);
  ASSERT_NE(dialog, nullptr);
  ui::Click(dialog, IDC_UPDATE_START);
  fs::path partial = DownloadFolder() / L"CorvexTabletDriver_Win1.0.1.1.exe.part";
  // The .part file's existence marks the download as begun.
  ASSERT_TRUE(ui::WaitFor([&] { return fs::exists(partial); }, 10000)) << "the download never began";
  EXPECT_TRUE(ui::Visible(GetDlgItem(dialog, IDC_UPDATE_PROGRESS)));
  ui::Click(dialog, IDC_UPDATE_CANCEL);
  EXPECT_TRUE(Gone(dialog));
  // The dialog ended only after its worker: the partial file is gone already.
  EXPECT_FALSE(fs::exists(partial));
  // Waits so that any worker that outlived the dialog could still leave a file or start the
  // installer.
  Sleep(1000);
  ExpectNoDownloadLeft("cancelled");
}

// A second process of the same user puts its own program in the download's
// place whenever it can: over the partial file once it exists, and over the
// installer's name once that exists, each time renaming a fresh copy over
// it, which swaps the file in one step. Whatever it manages, the program
// started is the one whose digest was checked, or none.
TEST_F(AboutToolsTest, AnotherProcessCannotSwapTheInstallerBetweenCheckAndStart) {
  // The stub program stands in for the other process's program. When it runs, the test takes the
  // appearance of evilRan as the sign that it was started.
  const std::string evil = ReadFile(fs::path(ui::BinFolder()) / L"VeltraneStub.exe");
  ASSERT_FALSE(evil.empty());
  const fs::path evilRan = scratch / L"evil-ran.txt";
  ServeVersion("1011", Sha256Hex(installer));
  httptest::Route file;
  file.body = installer;
  server->Set(kInstallerPath, file);
  HWND window = Start({L"VELTRANE_STUB_LOG=" + evilRan.wstring()});
  ASSERT_NE(window, nullptr);
  HWND dialog = OpenUpdateDialog(window);
  ASSERT_NE(dialog, nullptr);

  // The copies wait in the download folder, so a rename moves them in at once.
  constexpr int kCopies = 40;
  std::vector<fs::path> copies;
  for (int i = 0; i < kCopies; ++i) {
    // The copies sit in the same folder as the targets, so MoveFileExW is a rename and the swap
    // happens in one step.
    copies.push_back(DownloadFolder() / (L"other-" + std::to_wstring(i) + L".bin"));
    std::error_code ec;
    fs::create_directories(DownloadFolder(), ec);
    WriteFile(copies.back(), evil);
  }
  const fs::path targets[] = {DownloadFolder() / L"CorvexTabletDriver_Win1.0.1.1.exe.part",
                              DownloadFolder() / L"CorvexTabletDriver_Win1.0.1.1.exe"};
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread hostile([&] {
    // The loop spins until the test ends or all 40 copies are used. A rename consumes its copy, so
    // swaps also indexes the next one.
    while (!stop && swaps < kCopies) {
      for (const fs::path& target : targets) {
        // A target that does not exist yet is skipped. The other process only replaces names the
        // program has made.
        if (swaps >= kCopies || GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        if (MoveFileExW(copies[swaps].c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) ++swaps;
      }
    }
  });
  ui::Click(dialog, IDC_UPDATE_START);
  const std::wstring failed = LanguageText(L"soft_update", L"downloadfailed");
  const std::wstring unverified = LanguageText(L"soft_update", L"downloadunverified");
  // The wait ends when either program has run or the dialog shows a failure. A dialog already
  // closed keeps the wait going, because a started program may still be writing its marker.
  const bool ended = ui::WaitFor(
      [&] {
        if (fs::exists(marker) || fs::exists(evilRan)) return true;
        if (!IsWindow(dialog)) return false;
        const std::wstring result = ui::Text(GetDlgItem(dialog, IDC_UPDATE_RESULT));
        return result == failed || result == unverified;
      },
      20000);
  Sleep(1000);  // a program started last moment has written its file by now
  stop = true;
  hostile.join();
  EXPECT_TRUE(ended) << "the download neither started an installer nor failed";
  EXPECT_FALSE(fs::exists(evilRan)) << "the other process's program was started (" << swaps.load() << " swaps)";
  // Recorded for the report only: how often the swap succeeded and whether the real installer
  // still ran.
  RecordProperty("swaps", swaps.load());
  RecordProperty("installer_ran", fs::exists(marker) ? 1 : 0);
}

// A name left in the download's place, here a hard link another process
// made to a file of the user's, is replaced, never written through.
TEST_F(AboutToolsTest, ALinkInTheDownloadsPlaceIsNotWrittenThrough) {
  ServeVersion("1011", Sha256Hex(installer));
  httptest::Route file;
  file.body = installer;
  server->Set(kInstallerPath, file);
  const fs::path precious = scratch / L"precious.txt";
  // The content this file must keep after the download.
  WriteFile(precious, "the user's own file");
  std::error_code ec;
  fs::create_directories(DownloadFolder(), ec);
  const fs::path partial = DownloadFolder() / L"CorvexTabletDriver_Win1.0.1.1.exe.part";
  // Hard links need both names on one volume. If temp and AppData are not on the same volume, the
  // ASSERT stops the test.
  ASSERT_TRUE(CreateHardLinkW(partial.c_str(), precious.c_str(), nullptr));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND dialog = OpenUpdateDialog(window);
  ASSERT_NE(dialog, nullptr);
  ui::Click(dialog, IDC_UPDATE_START);
  EXPECT_TRUE(ui::WaitFor([&] { return fs::exists(marker); }, 20000)) << "the installer never ran";
  // Written through the link, the installer's bytes would have replaced this text.
  EXPECT_TRUE(ReadFile(precious) == "the user's own file") << "the download was written through the link";
}

// The system folders' libraries, kept aside for the test and put back after;
// the test starts without the diagnose tool's backups and temporaries.
class SystemLibraries {
 public:
  // Each of the four names found in either system folder is copied aside and recorded. All but
  // wintab32.dll are removed, so the tool's backups and temporaries are gone. The library itself
  // stays for the test to overwrite or remove.
  SystemLibraries() : keep_(TempFolder(L"kept-libraries")) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    system_ = folder;
    GetSystemWow64DirectoryW(folder, MAX_PATH);
    wow64_ = folder;
    for (const fs::path& dir : {system_, wow64_}) {
      for (const wchar_t* name : kNames) {
        fs::path file = dir / name;
        if (fs::exists(file)) {
          fs::path kept = keep_ / (dir.filename().wstring() + L"-" + name);
          fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
          kept_.emplace_back(file, kept);
          if (std::wstring(name) != L"wintab32.dll") fs::remove(file);
        }
      }
    }
  }
  // All four names are removed in both folders, including files that did not exist before the
  // test. Then the recorded originals are copied back. Errors are ignored so that every step is
  // tried.
  ~SystemLibraries() {
    std::error_code ec;
    for (const fs::path& dir : {system_, wow64_}) {
      for (const wchar_t* name : kNames) fs::remove(dir / name, ec);
    }
    for (const auto& [file, kept] : kept_) fs::copy_file(kept, file, fs::copy_options::overwrite_existing, ec);
    fs::remove_all(keep_, ec);
  }
  const fs::path& system() const { return system_; }
  const fs::path& wow64() const { return wow64_; }

 private:
  // The library and the backup, new and old names beside it, all handled the same way in both
  // system folders.
  static constexpr const wchar_t* kNames[] = {L"wintab32.dll", L"wintab32.dll.bak", L"wintab32.dll.new",
                                              L"wintab32.dll.old"};
  fs::path keep_, system_, wow64_;
  // Pairs of the original path and its kept copy.
  std::vector<std::pair<fs::path, fs::path>> kept_;
};

// The dialog is told apart by its list control, inside the given process.
HWND OpenDiagnoseTool(HWND window, DWORD process) {
  ui::Click(GetDlgItem(window, IDD_ABOUT_PAGE), IDC_DIAGNOSE_TOOL);
  HWND dialog = nullptr;
  EXPECT_TRUE(ui::WaitFor([&] { return (dialog = vtest::DialogOf(process, IDC_DIAGNOSE_LIST)) != nullptr; }));
  return dialog;
}

// One flag per row: true when the row's item data equals kProblemColour.
std::vector<bool> ProblemRows(HWND dialog) {
  std::vector<bool> problems;
  HWND list = GetDlgItem(dialog, IDC_DIAGNOSE_LIST);
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    problems.push_back(static_cast<COLORREF>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) ==
                       kProblemColour);
  }
  return problems;
}

TEST_F(AboutToolsTest, ScreenshotDiagnoseToolBeforeAndAfterRepair) {
  SystemLibraries libraries;
  // Without the 32-bit library, repair cannot fill the WOW64 folder, so the checks on it are
  // skipped.
  const bool have32 = fs::exists(fs::path(ui::BinFolder()) / L"Movrel.32.dll");
  // Someone else's library where ours belongs, none in the WOW64 folder.
  WriteFile(libraries.system() / L"wintab32.dll", "someone else's library");
  std::error_code ec;
  fs::remove(libraries.wow64() / L"wintab32.dll", ec);
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND dialog = OpenDiagnoseTool(window, program->id());
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, IDC_DIAGNOSE_LIST);
  // Rows in order: user settings, default settings, a missing library and a wrong library. The
  // last two are the problems set up above.
  EXPECT_EQ(ListItems(list),
            (std::vector<std::wstring>{LanguageText(L"diagnosetool_window", L"usersetting_exist"),
                                       LanguageText(L"diagnosetool_window", L"defaultsetting_exist"),
                                       LanguageText(L"diagnosetool_window", L"wintab_notexist"),
                                       LanguageText(L"diagnosetool_window", L"wintab_notright")}));
  EXPECT_EQ(ProblemRows(dialog), (std::vector<bool>{false, false, true, true}));
  // The missing user file was made from the template when the tool opened.
  EXPECT_TRUE(fs::exists(settingsFolder / L"config_user.xml"));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_DIAGNOSE_REPAIR)));
  EXPECT_TRUE(ui::ScreenshotWhenSettled(dialog, vtest::LanguageScreenshotPath(L"diagnose-before")));

  ui::Click(dialog, IDC_DIAGNOSE_REPAIR);
  // The size check comes first, so the index 2 lookup never runs on a list the tool is still
  // refilling.
  EXPECT_TRUE(ui::WaitFor([&] { return ListItems(list).size() >= 4 && !ProblemRows(dialog)[2]; }));
  // The library that was replaced is kept as the backup, unchanged.
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll.bak"), "someone else's library");
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll"),
            ReadFile(fs::path(ui::BinFolder()) / L"Movrel.64.dll"));
  // No temporary .new file is left after repair.
  EXPECT_FALSE(fs::exists(libraries.system() / L"wintab32.dll.new"));
  if (have32) {
    EXPECT_EQ(ReadFile(libraries.wow64() / L"wintab32.dll"), ReadFile(fs::path(ui::BinFolder()) / L"Movrel.32.dll"));
    EXPECT_EQ(ProblemRows(dialog), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_DIAGNOSE_REPAIR)));
  }
  EXPECT_TRUE(ui::ScreenshotWhenSettled(dialog, vtest::LanguageScreenshotPath(L"diagnose-after")));
  ui::Click(dialog, IDC_DIAGNOSE_CLOSE);
  EXPECT_TRUE(Gone(dialog));
}

// A new prefix holds Wine's own wintab32.dll in both system folders: present,
// but not ours. tests/installer/installer_test.sh runs this in one it has
// just made (ABOUT_TOOLS_FRESH_PREFIX=1); elsewhere the folders hold whatever
// earlier tests left.
TEST_F(AboutToolsTest, FreshPrefixShowsProblemRowsAndRepairFixesThem) {
  wchar_t fresh[8] = {};
  // An unset variable returns zero. Any value counts as set.
  if (GetEnvironmentVariableW(L"ABOUT_TOOLS_FRESH_PREFIX", fresh, 8) == 0) {
    GTEST_SKIP() << "runs in a fresh prefix, from tests/installer/installer_test.sh";
  }
  SystemLibraries libraries;
  // Wine's own libraries, read before the start, are what the repair's backups must hold
  // afterwards.
  const std::string wine64 = ReadFile(libraries.system() / L"wintab32.dll");
  const std::string wine32 = ReadFile(libraries.wow64() / L"wintab32.dll");
  ASSERT_FALSE(wine64.empty());
  ASSERT_FALSE(wine32.empty());
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND dialog = OpenDiagnoseTool(window, program->id());
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, IDC_DIAGNOSE_LIST);
  EXPECT_EQ(ListItems(list).back(), LanguageText(L"diagnosetool_window", L"wintab_notright"));
  // Both libraries exist, so only the last row, the wrong one, is a problem.
  EXPECT_EQ(ProblemRows(dialog), (std::vector<bool>{false, false, false, true}));
  ui::Click(dialog, IDC_DIAGNOSE_REPAIR);
  EXPECT_TRUE(ui::WaitFor([&] { return ProblemRows(dialog) == std::vector<bool>{false, false, false, false}; }));
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll.bak"), wine64);
  EXPECT_EQ(ReadFile(libraries.wow64() / L"wintab32.dll.bak"), wine32);
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll"), ReadFile(fs::path(ui::BinFolder()) / L"Movrel.64.dll"));
  EXPECT_EQ(ReadFile(libraries.wow64() / L"wintab32.dll"), ReadFile(fs::path(ui::BinFolder()) / L"Movrel.32.dll"));
  ui::Click(dialog, IDC_DIAGNOSE_CLOSE);
  EXPECT_TRUE(Gone(dialog));
}

TEST_F(AboutToolsTest, MissingSourceLeavesTheOldLibraryAndSaysSo) {
  SystemLibraries libraries;
  fs::path source = fs::path(ui::BinFolder()) / L"Movrel.64.dll";
  fs::path aside = scratch / L"Movrel.64.dll";
  fs::copy_file(source, aside, fs::copy_options::overwrite_existing);
  // Removing the 64-bit source makes the repair fail on its first library.
  fs::remove(source);
  struct PutBack {
    fs::path from, to;
    ~PutBack() {
      std::error_code ec;
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    }
  } putBack{aside, source};
  WriteFile(libraries.system() / L"wintab32.dll", "old library");
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND dialog = OpenDiagnoseTool(window, program->id());
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, IDC_DIAGNOSE_LIST);
  ui::Click(dialog, IDC_DIAGNOSE_REPAIR);
  // The expected row is the language text, a space, then the full path of the missing source.
  const std::wstring failure = LanguageText(L"diagnosetool_window", L"source_wrong") + L" " + source.wstring();
  EXPECT_TRUE(ui::WaitFor([&] {
    for (const std::wstring& item : ListItems(list)) {
      if (item == failure) return true;
    }
    return false;
  })) << "no row names the missing source";
  // The old library stays in place, no backup is made, and the last row is still a problem.
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll"), "old library");
  EXPECT_FALSE(fs::exists(libraries.system() / L"wintab32.dll.bak"));
  EXPECT_TRUE(ProblemRows(dialog)[3]);
  ui::Click(dialog, IDC_DIAGNOSE_CLOSE);
  EXPECT_TRUE(Gone(dialog));
}

// The elevated helper a settings window without administrator rights
// starts: on this prefix's system folders it mends what the tool would, and
// its exit code says what it did.
TEST_F(AboutToolsTest, TheRepairHelperMendsTheSystemFoldersAndAnswersInItsExitCode) {
  SystemLibraries libraries;
  const bool have32 = fs::exists(fs::path(ui::BinFolder()) / L"Movrel.32.dll");
  WriteFile(libraries.system() / L"wintab32.dll", "someone else's library");
  const std::wstring helper = ui::BinFolder() + L"\\CorvexRepair.exe";
  DWORD code = 0;
  {
    // The scope releases the program before the files are checked.
    ui::Program run(helper, L"");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitForExit(30000, &code));
  }
  constexpr DWORD kMark = 0x52000000;
  // The top byte carries the fixed mark 0x52, and bit 0 says the 64-bit library was written.
  EXPECT_EQ(code & 0xFF000000u, kMark) << std::hex << code;
  EXPECT_EQ(code & 1u, 1u) << "the pen page's library was written";
  // With both sources present, no bit beyond bit 0 may be set.
  if (have32) EXPECT_EQ(code, kMark | 1u) << std::hex << code << ": no step failed";
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll"), ReadFile(fs::path(ui::BinFolder()) / L"Movrel.64.dll"));
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll.bak"), "someone else's library");
  if (!have32) return;
  // Nothing left to mend: nothing is written, and the code says so.
  const std::string backup = ReadFile(libraries.system() / L"wintab32.dll.bak");
  ui::Program again(helper, L"");
  ASSERT_TRUE(again.WaitForExit(30000, &code));
  // The bare mark, with bit 0 clear, means nothing was written. The backup is unchanged as well.
  EXPECT_EQ(code, kMark);
  EXPECT_EQ(ReadFile(libraries.system() / L"wintab32.dll.bak"), backup);
}

}  // namespace
