// Application profiles and foreground-application detection over a fake
// desktop: the whole rule table of the classification with its flags, and
// the choice of the profile a key runs.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "service/settings/app_profiles.h"
#include "tests/unit/fake_desktop.h"

namespace {

using profiles::DetectionFlags;
using profiles_test::FakeDesktop;

// Where the pen is: the fake desktop's titled windows lie elsewhere, so the
// title there is titleAtPen.
constexpr POINT kPen = {640, 360};

// Marks a row whose fake desktop has no file version to give, as in most rows, where only the
// class and the path matter.
constexpr int kNoVersion = -1;
constexpr int kKept = -1;  // the flag keeps the value it had

// One row of the classification table: the fake desktop's state goes in, and the class number and
// the three flags the call must leave come out. photoshopModern is always compared exactly, so
// every call to the classifier must write it; only the other two flags may be kept.
struct ClassifyCase {
  const char* what;
  const char* className;
  const wchar_t* path;
  int fileVersionMajor;
  const wchar_t* productVersion;
  // Classes of the other top-level windows on the fake desktop. The slide-show rule and the
  // fall-through flag refresh search these.
  std::vector<std::wstring> windows;
  // Title of the window under the pen; the rows show it mattering only once no class rule has
  // given a class.
  const char* title;
  // Compared with appclass::Number of the returned class, so a row holds the class number rather
  // than an enumerator.
  int32_t expected;
  int photoshopModern;
  int sflWindowPresent;         // kKept unless the fall-through step ran
  int istylepdfWindowPresent;
};

// A path that no path rule names, so in these rows the class alone decides, as the row giving 0
// for an unknown Qt program shows.
const wchar_t kPlainPath[] = L"C:\\Program Files\\Tools\\tool.exe";
// The install folder names the edition: this folder gives 18 and the next one 14, while the file
// version only sets photoshopModern.
const wchar_t kPhotoshop2022[] = L"C:\\Program Files\\Adobe\\Adobe Photoshop 2022\\Photoshop.exe";
const wchar_t kPhotoshopCC2019[] = L"C:\\Program Files\\Adobe\\Adobe Photoshop CC 2019\\Photoshop.exe";
const wchar_t kKrita[] = L"C:\\Program Files\\Krita (x64)\\bin\\krita.exe";
const wchar_t kWps[] = L"C:\\Users\\pat\\AppData\\Local\\Kingsoft\\WPS Office\\12.1\\office6\\wps.exe";
const wchar_t kWord[] = L"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE";
// Empty path: the fake desktop treats the process as one that cannot be opened, so no path rule
// can match.
const wchar_t kNoPath[] = L"";
const wchar_t kDotNetClass[] = L"742DEA58-ED6B-4402-BC11-20DFC6D08040";

std::vector<ClassifyCase> WindowClassCases() {
  return {
      {"sfl window", "sfl_window_class", kPlainPath, kNoVersion, L"", {}, "", 1, 0, kKept, kKept},
      {"sfl root window in other case", "SFLROOTWINDOW", kPlainPath, kNoVersion, L"", {}, "", 2, 0, kKept, kKept},
      {"WPF wrapper", "HwndWrapper", kPlainPath, kNoVersion, L"", {}, "", 12, 0, kKept, kKept},
      {"WPF wrapper with the domain suffix", "HwndWrapper[DefaultDomain;;95b1ccc0-9a9c-42d4-8864-c8809cc18128]",
       kPlainPath, kNoVersion, L"", {}, "", 9, 0, kKept, kKept},
      // Photoshop: the folder names the edition, the file version the
      // undo keys (modern above 19).
      {"Photoshop 2022 folder", "Photoshop", kPhotoshop2022, 23, L"", {}, "", 18, 1, kKept, kKept},
      {"Photoshop CC 2019 folder", "Photoshop", kPhotoshopCC2019, 20, L"", {}, "", 14, 1, kKept, kKept},
      {"Photoshop file version 19 is not modern", "Photoshop", kPhotoshopCC2019, 19, L"", {}, "", 14, 0, kKept, kKept},
      {"Photoshop CS6", "Photoshop", L"C:\\Adobe\\Adobe Photoshop CS6 (64 Bit)\\Photoshop.exe", 13, L"", {}, "", 15, 0, kKept, kKept},
      {"Photoshop 2020", "Photoshop", L"D:\\ADOBE PHOTOSHOP 2020\\Photoshop.exe", 21, L"", {}, "", 16, 1, kKept, kKept},
      {"Photoshop 2021", "Photoshop", L"D:\\Adobe Photoshop 2021\\Photoshop.exe", 22, L"", {}, "", 17, 1, kKept, kKept},
      {"Photoshop 2023", "Photoshop", L"D:\\Adobe Photoshop 2023\\Photoshop.exe", 24, L"", {}, "", 19, 1, kKept, kKept},
      {"Photoshop 2024", "Photoshop", L"D:\\Adobe Photoshop 2024\\Photoshop.exe", 25, L"", {}, "", 20, 1, kKept, kKept},
      {"Photoshop of no known folder, no version", "Photoshop", L"D:\\ps\\Photoshop.exe", kNoVersion, L"", {}, "", 13, 0, kKept, kKept},
      {"Photoshop that cannot be opened", "Photoshop", kNoPath, 30, L"", {}, "", 13, 0, kKept, kKept},
      // Qt windows by program folder, in the rule's order.
      {"Qt Harmony Premium", "QWidget", L"C:\\Toon Boom\\win64\\bin\\HarmonyPremium.exe", kNoVersion, L"", {}, "", 28, 0, kKept, kKept},
      {"Qt FireAlpaca before Krita", "Qt5QWindowIcon", L"C:\\krita\\FireAlpaca\\FireAlpaca.exe", kNoVersion, L"", {}, "", 24, 0, kKept, kKept},
      {"Qt Krita", "Qt5QWindowIcon", kKrita, kNoVersion, L"", {}, "", 3, 0, kKept, kKept},
      {"Qt, other program", "QWidget", kPlainPath, kNoVersion, L"", {}, "", 0, 0, kKept, kKept},
      {"Paintstorm", "MainWindow", L"C:\\Paintstorm Studio\\Paintstorm.exe", kNoVersion, L"", {}, "", 4, 0, kKept, kKept},
      {"MainWindow of another program", "MainWindow", kPlainPath, kNoVersion, L"", {}, "", 0, 0, kKept, kKept},
      // The program of class 742DEA58-…: product version as "%02d.%02d".
      {"product version 1.10", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"1.10", {}, "", 5, 0, kKept, kKept},
      {"product version 1.12.0.0", "742dea58-ed6b-4402-bc11-20dfc6d08040", kPlainPath, kNoVersion, L"1.12.0.0", {}, "", 34, 0, kKept, kKept},
      {"product version 1.9", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"1.9.7", {}, "", 5, 0, kKept, kKept},
      {"product version 1.1 reads as 01.01", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"1.1", {}, "", 5, 0, kKept, kKept},
      {"product version 1.100", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"1.100", {}, "", 34, 0, kKept, kKept},
      {"product version 2 without minor", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"2", {}, "", 34, 0, kKept, kKept},
      {"product version 01.10.9", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"01.10.9", {}, "", 5, 0, kKept, kKept},
      {"product version of no digits", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"beta", {}, "", 5, 0, kKept, kKept},
      {"product version past int range", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"99999999999.1", {}, "", 34, 0, kKept, kKept},
      {"no product version", "742DEA58-ED6B-4402-BC11-20DFC6D08040", kPlainPath, kNoVersion, L"", {}, "", 5, 0, kKept, kKept},
      {"store app frame", "ApplicationFrameWindow", kPlainPath, kNoVersion, L"", {}, "", 6, 0, kKept, kKept},
      {"Windows Forms r6", "WindowsForms10.Window.8.app.0.30495d1_r6_ad1", kPlainPath, kNoVersion, L"", {}, "", 7, 0, kKept, kKept},
      {"Windows Forms r12", "WindowsForms10.Window.8.app.0.bce5ad_r12_ad1", kPlainPath, kNoVersion, L"", {}, "", 8, 0, kKept, kKept},
      {"Word", "OpusApp", kWord, kNoVersion, L"", {}, "", 10, 0, kKept, kKept},
      {"WPS Office's OpusApp", "OpusApp", kWps, kNoVersion, L"", {}, "", 31, 0, kKept, kKept},
      {"Excel", "XLMAIN", kPlainPath, kNoVersion, L"", {}, "", 11, 0, kKept, kKept},
      {"Foxit Reader", "classFoxitReader", kPlainPath, kNoVersion, L"", {}, "", 21, 0, kKept, kKept},
      {"PowerPoint editing", "PPTFrameClass", kPlainPath, kNoVersion, L"", {}, "", 12, 0, kKept, kKept},
      {"slide show with PowerPoint open", "screenClass", kPlainPath, kNoVersion, L"", {L"PPTFrameClass"}, "", 23, 0, kKept, kKept},
      {"screenClass alone", "screenClass", kPlainPath, kNoVersion, L"", {L"sfl_window_class"}, "", 0, 0, kKept, kKept},
      {"PaintMan", "CameraFrameWnd", L"C:\\PaintMan\\paintman.exe", kNoVersion, L"", {}, "", 26, 0, kKept, kKept},
      {"CoreRETAS", "paintframewnd", L"C:\\CoreRETAS\\Paint.exe", kNoVersion, L"", {}, "", 25, 0, kKept, kKept},
      {"camera frame of another program", "CameraFrameWnd", kPlainPath, kNoVersion, L"", {}, "", 0, 0, kKept, kKept},
      {"Stylos", "DrawFrameWnd", L"C:\\RETAS\\Stylos\\Stylos.exe", kNoVersion, L"", {}, "", 27, 0, kKept, kKept},
      {"OneNote", "Framework::CFrame", L"C:\\Office16\\ONENOTE.EXE", kNoVersion, L"", {}, "", 6, 0, kKept, kKept},
      {"Painter Essentials", "ASIMainWndClass", L"C:\\Corel\\Painter Essentials 8\\PainterEssentials.exe", kNoVersion, L"", {}, "", 32, 0, kKept, kKept},
      {"Animate", "Adobe Animate 2024 Frame", kPlainPath, kNoVersion, L"", {}, "", 35, 0, kKept, kKept},
      {"Whiteboard", "Windows.MicrosoftWhiteboard.Host", kPlainPath, kNoVersion, L"", {}, "", 9, 0, kKept, kKept},
      {"iStylePDF", "Afx:iStylePDF:Main", kPlainPath, kNoVersion, L"", {}, "", 36, 0, kKept, kKept},
      {"NUI dialog", "NUIDialog", kPlainPath, kNoVersion, L"", {}, "", 37, 0, kKept, kKept},
      {"GTK", "gdkWindowToplevel", kPlainPath, kNoVersion, L"", {}, "", 38, 0, kKept, kKept},
  };
}

// Nothing matched the window class: the two window flags are refreshed,
// then the class name, the path and the title under the cursor get a say.
std::vector<ClassifyCase> FallThroughCases() {
  // The rows show the order that decides: the class name first (a class holding autodraw gives 22
  // even on a path that alone gives 31), then the path, then the title under the pen, where one
  // title word is checked before another. In the row of digits the last word starts at byte 47, so
  // the first 49 bytes hold only two of its letters and the result stays 0.
  return {
      {"nothing at all", "Notepad", kPlainPath, kNoVersion, L"", {}, "Untitled - Notepad", 0, 0, 0, 0},
      {"an sfl window exists", "Notepad", kPlainPath, kNoVersion, L"", {L"SFL_Window_Class"}, "", 0, 0, 1, 0},
      {"an istylepdf window exists", "Notepad", kPlainPath, kNoVersion, L"", {L"istylepdf"}, "", 0, 0, 0, 1},
      {"class with autodraw", "Chrome_AutoDraw_Host", kWps, kNoVersion, L"", {}, "gimp", 22, 0, 0, 0},
      {"WPS Office path", "Notepad", kWps, kNoVersion, L"", {}, "gimp", 31, 0, 0, 0},
      {"IllustMaster path", "Notepad", L"C:\\IllustMaster\\im.exe", kNoVersion, L"", {}, "", 33, 0, 0, 0},
      {"Illustrator path", "Notepad", L"C:\\Adobe Illustrator 2024\\Support Files\\Illustrator.exe", kNoVersion, L"", {}, "", 39, 0, 0, 0},
      {"gimp in capitals under the cursor", "Notepad", kPlainPath, kNoVersion, L"", {}, "GNU Image Manipulation Program - GIMP", 38, 0, 0, 0},
      {"krita under the cursor before gimp", "Notepad", kPlainPath, kNoVersion, L"", {}, "Krita vs GIMP", 3, 0, 0, 0},
      {"PowerPoint under the cursor", "Notepad", kPlainPath, kNoVersion, L"", {}, "PowerPoint Slide Show", 37, 0, 0, 0},
      {"gimp past the title's 49 bytes", "Notepad", kPlainPath, kNoVersion, L"",
       {}, "0123456789012345678901234567890123456789012345 gimp", 0, 0, 0, 0},
      // A decided 0 is still open to the path and the title, but the window
      // flags keep their values.
      {"Qt window of Illustrator", "QWidget", L"C:\\Adobe Illustrator\\x.exe", kNoVersion, L"", {L"istylepdf"}, "", 39, 0, kKept, kKept},
      {"slide show class, gimp under the cursor", "screenClass", kPlainPath, kNoVersion, L"", {}, "GIMP", 38, 0, kKept, kKept},
      // Program names alone give no class: only the rules above do.
      {"a drawing program's name as class", "SketchBook", kPlainPath, kNoVersion, L"", {}, "Clip Studio Paint", 0, 0, 0, 0},
      {"no foreground process path", "Notepad", kNoPath, kNoVersion, L"", {}, "", 0, 0, 0, 0},
  };
}

// Runs each row six times: from both flag states, and each time through three queries.
void RunClassifyCases(const std::vector<ClassifyCase>& cases) {
  for (const ClassifyCase& c : cases) {
    // From both states of the flags, so a flag that was kept is told from
    // one that was written.
    for (int before : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", flags before " << before);
      // A fresh desktop and cache for each flag state, so read counts and cached answers never
      // carry over from one run to the next.
      FakeDesktop desktop;
      desktop.className = c.className;
      desktop.path = c.path;
      desktop.fileVersionMajor = c.fileVersionMajor;
      desktop.productVersion = c.productVersion;
      desktop.windowClasses = c.windows;
      desktop.titleAtPen = c.title;
      // The flags are atomics, so the checks below read them with load().
      DetectionFlags flags;

      // Directly, then twice through a cache: filling it and answering
      // from it must not change a result.
      profiles::CachedDesktopQuery cached(desktop);
      // The same cached object appears twice. The first pass fills it from the desktop, the second
      // answers from what it stored, and both must match the direct query's result.
      for (profiles::IDesktopQuery* query : {static_cast<profiles::IDesktopQuery*>(&desktop),
                                             static_cast<profiles::IDesktopQuery*>(&cached),
                                             static_cast<profiles::IDesktopQuery*>(&cached)}) {
        // Reset before each query, because the previous pass may have written the flags, which
        // would make a kept flag look written.
        flags.photoshopModern = before;
        flags.sflWindowPresent = before;
        flags.istylepdfWindowPresent = before;
        // The classifier is given the pen point kPen, not the cursor; that is where the fake
        // desktop answers with titleAtPen.
        EXPECT_EQ(appclass::Number(profiles::ClassifyForegroundApp(*query, flags, kPen)), c.expected);
        EXPECT_EQ(flags.photoshopModern.load(), c.photoshopModern);
        // kKept resolves to the starting state. Only a flag that stays 0 when starting from 0 and
        // stays 1 when starting from 1 counts as kept.
        EXPECT_EQ(flags.sflWindowPresent.load(), c.sflWindowPresent == kKept ? before : c.sflWindowPresent);
        EXPECT_EQ(flags.istylepdfWindowPresent.load(),
                  c.istylepdfWindowPresent == kKept ? before : c.istylepdfWindowPresent);
      }
    }
  }
}

TEST(ClassifyForegroundApp, WindowClassRules) { RunClassifyCases(WindowClassCases()); }

TEST(ClassifyForegroundApp, WhenNoWindowClassRuleDecides) { RunClassifyCases(FallThroughCases()); }

// With no foreground window, the class name and path belong to nothing, so no class or path rule
// can apply. The fall-through step still runs: the other window's class sets sflWindowPresent to
// 1, and the title under the pen gives the same class as the title rows.
TEST(ClassifyForegroundApp, NoForegroundWindowLooksOnlyAtTheDesktop) {
  FakeDesktop desktop;
  desktop.foreground = nullptr;
  desktop.className = "Photoshop";  // belongs to the absent window only
  desktop.path = kPhotoshop2022;
  desktop.windowClasses = {L"sfl_window_class"};
  desktop.titleAtPen = "gimp";
  DetectionFlags flags;
  EXPECT_EQ(profiles::ClassifyForegroundApp(desktop, flags, kPen), AppClass::Gtk);
  EXPECT_EQ(flags.sflWindowPresent.load(), 1);
}

// --- The cache of the foreground process -----------------------------------

// What the cache asks the desktop while the foreground changes. Each step
// sets the foreground's owner and path, then asks for the path and, when it
// was read, both versions of that path.
struct CacheStep {
  const char* what;
  // nullptr leaves no foreground window, so the expected path is empty whatever `path` holds.
  HWND window;
  // Owner of the window. The cache treats a change of owner as a new process even when the window
  // handle is the same.
  DWORD processId;
  const wchar_t* path;  // empty: cannot be opened
  int pathReads;        // of the desktop, counted from the start
  int versionReads;     // file and product version each
};

TEST(CachedDesktopQuery, ReadsAProcessOnceWhileItOwnsTheForeground) {
  const HWND front = FakeDesktop::kForeground;
  const wchar_t* kOther = L"C:\\Other\\other.exe";
  // Steps 1 and 2 read once, because the same window and process hit the cache. A new process
  // reads its path and versions (2, 2), and so does the return to the first process (3, 3), so
  // only one process is held at a time. With no window the path is still asked for (4) but comes
  // back empty, so no versions are read, and the first process is then read anew (5, 4). An
  // unopened process reads its path but no versions. A failed read is not stored, so the next step
  // asks again (7).
  const CacheStep steps[] = {
      {"first look", front, 10, kPhotoshop2022, 1, 1},
      {"same window, same process", front, 10, kPhotoshop2022, 1, 1},
      {"same window, another process", front, 11, kOther, 2, 2},
      {"back to the first process", front, 10, kPhotoshop2022, 3, 3},
      {"no foreground window", nullptr, 0, kNoPath, 4, 3},
      {"the first process again", front, 10, kPhotoshop2022, 5, 4},
      {"a process that cannot be opened", front, 12, kNoPath, 6, 4},
      {"still unopened: asked again", front, 12, kNoPath, 7, 4},
  };
  FakeDesktop desktop;
  desktop.fileVersionMajor = 23;
  desktop.productVersion = L"1.12";
  profiles::CachedDesktopQuery cached(desktop);
  for (const CacheStep& step : steps) {
    SCOPED_TRACE(step.what);
    desktop.foreground = step.window;
    desktop.processId = step.processId;
    desktop.path = step.path;
    // Sized kPathChars. ProcessPath returns the length it wrote, or 0 when there is no path.
    wchar_t path[profiles::kPathChars];
    const size_t length = cached.ProcessPath(cached.ForegroundWindow(), path);
    EXPECT_EQ(std::wstring(path, length), std::wstring(step.window ? step.path : L""));
    // Versions are asked for only when a path was read, which is why the steps with no path leave
    // versionReads unchanged.
    if (length != 0) {
      uint32_t versionMS = 0;
      EXPECT_TRUE(cached.FileVersionMS(path, versionMS));
      // FileVersionMS holds the major number in its high 16 bits, so 23 comes back as versionMS >>
      // 16.
      EXPECT_EQ(versionMS >> 16, 23u);
      EXPECT_EQ(cached.ProductVersion(path), L"1.12");
    }
    // Counts are cumulative over all the steps and are read from the fake desktop behind the
    // cache.
    EXPECT_EQ(desktop.pathReads, step.pathReads);
    EXPECT_EQ(desktop.fileVersionReads, step.versionReads);
    EXPECT_EQ(desktop.productVersionReads, step.versionReads);
  }
}

// A file other than the cached executable is always read.
TEST(CachedDesktopQuery, OtherFilesAreNotAnsweredFromTheCache) {
  FakeDesktop desktop;
  desktop.path = kPhotoshop2022;
  desktop.fileVersionMajor = 23;
  profiles::CachedDesktopQuery cached(desktop);
  wchar_t path[profiles::kPathChars];
  // The executable's path must be read first; it is the only file the cache may answer for.
  ASSERT_NE(cached.ProcessPath(FakeDesktop::kForeground, path), 0u);
  uint32_t versionMS = 0;
  EXPECT_TRUE(cached.FileVersionMS(path, versionMS));
  // Both calls for the other file reach the desktop. With the one read made for the executable,
  // fileVersionReads ends at 3.
  EXPECT_FALSE(cached.FileVersionMS(kKrita, versionMS));
  EXPECT_FALSE(cached.FileVersionMS(kKrita, versionMS));
  EXPECT_EQ(desktop.fileVersionReads, 3);
}

// --- ActiveProfile ----------------------------------------------------------

const wchar_t kPaint[] = L"C:\\Program Files\\Paint\\Paint.exe";

// Builds a profile that stores `path`. wcsncpy zero-fills up to 259 characters, and a longer path
// is cut at 259.
std::unique_ptr<AppProfile> Profile(const wchar_t* path) {
  auto profile = std::make_unique<AppProfile>();
  wcsncpy(profile->applicationPath, path, 259);
  return profile;
}

// One row: the stored paths of the profiles, the path of the program in front, and the index
// ActiveProfile must return.
struct ProfileCase {
  const char* what;
  std::vector<const wchar_t*> profilePaths;  // profile 0 first
  const wchar_t* foregroundPath;             // empty: cannot be opened
  int expected;                              // index, -1 for none
};

// The rows pin these rules. Profile 0 is the fallback whenever no other path matches. Matching
// ignores case, accented letters included, but compares character by character: a soft hyphen, a
// sharp s against "ss", a prefix or a longer path all differ. Of two equal paths the lower index
// wins. An empty stored path never matches, not even the empty path of a process that cannot be
// read.
TEST(ActiveProfile, ChoosesByTheForegroundExecutable) {
  const ProfileCase cases[] = {
      {"no profile", {}, kPaint, -1},
      {"only the default", {kPaint}, kPaint, 0},
      {"equal path", {L"", L"C:\\Other.exe", kPaint}, kPaint, 2},
      {"path differing in case", {L"", L"c:\\PROGRAM FILES\\paint\\PAINT.EXE"}, kPaint, 1},
      {"non-ASCII letters differing in case", {L"", L"C:\\\u00DCBER\\\u00C9T\u00C9.EXE"}, L"c:\\\u00FCber\\\u00E9t\u00E9.exe", 1},
      // Other files, though a linguistic comparison (lstrcmpiW) calls
      // them equal: an ignored soft hyphen, sharp s against "ss".
      {"a soft hyphen more", {L"", L"C:\\Program Files\\Paint\\Pa\u00ADint.exe"}, kPaint, 0},
      {"sharp s against ss", {L"", L"C:\\Stra\u00DFe\\Paint.exe"}, L"C:\\Strasse\\Paint.exe", 0},
      {"profile path a prefix of it", {L"", L"C:\\Program Files\\Paint\\Paint"}, kPaint, 0},
      {"profile path longer", {L"", L"C:\\Program Files\\Paint\\Paint.exe.old"}, kPaint, 0},
      {"two profiles, same path", {L"", kPaint, kPaint}, kPaint, 1},
      {"default profile's own path is no match", {kPaint, L"C:\\Other.exe"}, kPaint, 0},
      {"process cannot be opened", {L"", L"C:\\Other.exe"}, L"", 0},
      // An empty stored path is no program: a process we cannot read must
      // not choose the profile the user left without one.
      {"unreadable process, profile without path", {L"", L"C:\\Other.exe", L""}, L"", 0},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TabletSettings settings;
    // Profiles are appended in the row's order, so the row's indexes are the indexes in
    // settings.apps.
    for (const wchar_t* path : c.profilePaths) settings.apps.push_back(Profile(path));
    FakeDesktop desktop;
    desktop.path = c.foregroundPath;
    AppProfile* chosen = profiles::ActiveProfile(settings, desktop);
    // -1 is used only for the row with no profiles: with nothing to fall back on, the result is
    // nullptr.
    if (c.expected < 0) {
      EXPECT_EQ(chosen, nullptr);
    } else {
      EXPECT_EQ(chosen, settings.apps[static_cast<size_t>(c.expected)].get());
    }
  }
}

// With one profile there is nothing to choose, so that profile is returned and the foreground path
// is never read (pathReads stays 0).
TEST(ActiveProfile, OneProfileNeverLooksAtTheForeground) {
  TabletSettings settings;
  settings.apps.push_back(Profile(kPaint));
  FakeDesktop desktop;
  desktop.path = kPaint;
  EXPECT_EQ(profiles::ActiveProfile(settings, desktop), settings.apps[0].get());
  EXPECT_EQ(desktop.pathReads, 0);
}

// A stored path that fills its whole array without a terminator is read to
// the array's end and no further.
TEST(ActiveProfile, UnterminatedStoredPathStaysInItsArray) {
  TabletSettings settings;
  settings.apps.push_back(Profile(L""));
  settings.apps.push_back(Profile(L""));
  // All 260 characters become 'A', so no terminator is left. The foreground path of 259 'a'
  // characters equals the first 259 stored ones when case is ignored, and only the array's last
  // character makes them differ, so the default profile 0 is chosen.
  wmemset(settings.apps[1]->applicationPath, L'A', 260);
  FakeDesktop desktop;
  desktop.path = std::wstring(259, L'a');
  EXPECT_EQ(profiles::ActiveProfile(settings, desktop), settings.apps[0].get());
}

}  // namespace
