// Application detection and the profile choice against real processes:
// our own stand-in programs, copied under the names and folders the rules
// test, are started, brought to the foreground and classified through the
// real Win32 desktop.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "service/settings/app_profiles.h"
#include "tools/harness/service_harness.h"

namespace {

using e2e::WaitFor;

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Creates every folder of the path's directory part.
bool MakeFolders(const std::wstring& file) {
  for (size_t slash = file.find(L'\\', 3); slash != std::wstring::npos;
       slash = file.find(L'\\', slash + 1)) {
    const std::wstring folder = file.substr(0, slash);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return true;
}

// A scratch folder for the copies, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"doskary-classify-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() { Remove(path_); }
  const std::wstring& path() const { return path_; }

 private:
  static void Remove(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Remove(child);
        else DeleteFileW(child.c_str());
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
  }
  std::wstring path_;
};

// One stand-in program, copied to `exePath` and running until destroyed.
class TargetProgram {
 public:
  TargetProgram(const std::wstring& build, const std::wstring& exePath, const std::wstring& args)
      : exePath_(exePath) {
    if (!MakeFolders(exePath) ||
        !CopyFileW((ProgramFolder() + L"\\" + build).c_str(), exePath.c_str(), FALSE)) {
      ADD_FAILURE() << "cannot copy " << e2e::Narrow(build) << " to " << e2e::Narrow(exePath);
      return;
    }
    std::wstring commandLine = L"\"" + exePath + L"\" " + args;
    STARTUPINFOW startup = {sizeof startup};
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
      ADD_FAILURE() << "cannot start " << e2e::Narrow(exePath) << ": " << GetLastError();
      process_ = {};
    }
  }

  ~TargetProgram() {
    if (process_.hProcess != nullptr) {
      // The stand-in keeps nothing, and Wine takes seconds over an orderly
      // exit of a program with windows.
      TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    DeleteFileW(exePath_.c_str());
  }

  // Its visible top-level window, once there is one.
  HWND Window() const {
    struct Search {
      DWORD processId;
      HWND found;
    } search{process_.dwProcessId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          auto* s = reinterpret_cast<Search*>(context);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner != s->processId || !IsWindowVisible(window)) return TRUE;
          s->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  bool Running() const {
    return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }

  // Gives its window the foreground and waits until it has it, with the
  // cursor resting on it so the window under the cursor is ours too.
  // Wine honours SetForegroundWindow from any process (there is no
  // foreground lock), but the switch happens only once the window's own
  // thread handles it: the call returns before GetForegroundWindow changes.
  bool BringForward() {
    if (!WaitFor([this] { return Window() != nullptr || !Running(); }, 15000) || !Running()) {
      return false;
    }
    HWND window = Window();
    RECT frame;
    GetWindowRect(window, &frame);
    SetCursorPos((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    if (!SetForegroundWindow(window)) return false;
    return WaitFor([window] { return GetForegroundWindow() == window; }, 10000);
  }

  const std::wstring& path() const { return exePath_; }

 private:
  std::wstring exePath_;
  PROCESS_INFORMATION process_ = {};
};

struct DesktopCase {
  const char* what;
  const wchar_t* build;    // which stand-in: its version resource
  const wchar_t* exe;      // path under the scratch folder
  const wchar_t* args;
  int32_t expectedClass;
  int32_t photoshopModern;
  int32_t sflWindowPresent;
  int expectedProfile;     // index into Profiles
};

const wchar_t kNoVersion[] = L"ClassifyTarget.exe";
const wchar_t kVersion19[] = L"ClassifyTargetV19.exe";  // file 19.0, product 1.10.2
const wchar_t kVersion20[] = L"ClassifyTargetV20.exe";  // file 20.1, product 1.12

const wchar_t kPhotoshop2022[] = L"\\Adobe\\Adobe Photoshop 2022\\Photoshop.exe";
const wchar_t kKrita[] = L"\\krita\\bin\\krita.exe";

// Profile 0 the default; 1 names the Photoshop 2022 copy in capitals; 2 a
// prefix of the WPS copy; 3 the Krita copy as it is.
class Profiles {
 public:
  explicit Profiles(const std::wstring& scratch) {
    for (const std::wstring& path : {std::wstring(), Upper(scratch + kPhotoshop2022),
                                     scratch + L"\\Kingsoft\\WPS Office\\wps", scratch + kKrita}) {
      auto profile = std::make_unique<AppProfile>();
      wcsncpy(profile->applicationPath, path.c_str(), 259);
      settings_.apps.push_back(std::move(profile));
    }
  }
  // Index of the profile chosen now.
  int Active() {
    AppProfile* chosen = profiles::ActiveProfile(settings_, profiles::SystemDesktopQuery());
    for (size_t i = 0; i < settings_.apps.size(); ++i) {
      if (settings_.apps[i].get() == chosen) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  TabletSettings settings_;
};

// The pen is where the cursor was put, over the stand-in program.
int32_t Classify(profiles::DetectionFlags& flags) {
  POINT pen{0, 0};
  GetCursorPos(&pen);
  return appclass::Number(profiles::ClassifyForegroundApp(profiles::SystemDesktopQuery(), flags, pen));
}

TEST(DesktopDetection, StandInProgramsAreClassifiedAndChooseTheirProfile) {
  const DesktopCase cases[] = {
      {"Photoshop 2022", kVersion20, kPhotoshop2022, L"--class Photoshop --title Canvas", 18, 1, 0, 1},
      {"Photoshop CC 2019", kVersion19, L"\\Adobe\\Adobe Photoshop CC 2019\\Photoshop.exe",
       L"--class Photoshop --title Canvas", 14, 0, 0, 0},
      {"Photoshop without a version", kNoVersion, L"\\Photo\\Photoshop.exe",
       L"--class Photoshop --title Canvas", 13, 0, 0, 0},
      // What an unelevated service sees of an elevated program: no path,
      // so no version and no profile, although profile 1 names the file.
      {"Photoshop that cannot be opened", kVersion20, kPhotoshop2022,
       L"--class Photoshop --title Canvas --deny-open", 13, 0, 0, 0},
      {"product version 1.12", kVersion20, L"\\Sketch\\sketch.exe",
       L"--class 742DEA58-ED6B-4402-BC11-20DFC6D08040 --title Canvas", 34, 0, 0, 0},
      {"product version 1.10", kVersion19, L"\\Sketch\\sketch.exe",
       L"--class 742DEA58-ED6B-4402-BC11-20DFC6D08040 --title Canvas", 5, 0, 0, 0},
      {"no product version", kNoVersion, L"\\Sketch\\sketch.exe",
       L"--class 742DEA58-ED6B-4402-BC11-20DFC6D08040 --title Canvas --background", 5, 0, 0, 0},
      {"WPS Office", kNoVersion, L"\\Kingsoft\\WPS Office\\wps.exe",
       L"--class OpusApp --title Document", 31, 0, 0, 0},
      {"Word", kNoVersion, L"\\Microsoft Office\\WINWORD.EXE",
       L"--class OpusApp --title Document --background", 10, 0, 0, 0},
      {"Krita", kNoVersion, kKrita, L"--class Qt5QWindowIcon --title Canvas", 3, 0, 0, 3},
      {"slide show while PowerPoint runs", kNoVersion, L"\\Office\\POWERPNT.EXE",
       L"--class screenClass --title Show --also PPTFrameClass", 23, 0, 0, 0},
      {"gimp under the cursor, an sfl window open", kNoVersion, L"\\Tools\\viewer.exe",
       L"--class PlainViewer --title \"GNU Image Manipulation Program - GIMP\" --also sfl_window_class",
       38, 0, 1, 0},
  };

  ScratchFolder scratch;
  Profiles profiles(scratch.path());
  for (const DesktopCase& c : cases) {
    SCOPED_TRACE(c.what);
    TargetProgram target(c.build, scratch.path() + c.exe, c.args);
    ASSERT_TRUE(target.BringForward()) << "the stand-in never became the foreground window";

    profiles::DetectionFlags flags;
    flags.photoshopModern = 1;  // cleared by every classification
    EXPECT_EQ(Classify(flags), c.expectedClass);
    EXPECT_EQ(flags.photoshopModern.load(), c.photoshopModern);
    EXPECT_EQ(flags.sflWindowPresent.load(), c.sflWindowPresent);
    EXPECT_EQ(profiles.Active(), c.expectedProfile);
  }
}

// Both programs keep running; only the foreground changes.
TEST(DesktopDetection, ProfileAndClassFollowTheForeground) {
  ScratchFolder scratch;
  Profiles profiles(scratch.path());
  TargetProgram photoshop(kVersion20, scratch.path() + kPhotoshop2022,
                          L"--class Photoshop --title Canvas --background");
  TargetProgram krita(kNoVersion, scratch.path() + kKrita,
                      L"--class Qt5QWindowIcon --title Canvas --background");
  profiles::DetectionFlags flags;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_TRUE(photoshop.BringForward());
    EXPECT_EQ(Classify(flags), 18);
    EXPECT_EQ(flags.photoshopModern.load(), 1);
    EXPECT_EQ(profiles.Active(), 1);

    ASSERT_TRUE(krita.BringForward());
    EXPECT_EQ(Classify(flags), 3);
    EXPECT_EQ(flags.photoshopModern.load(), 0);
    EXPECT_EQ(profiles.Active(), 3);
  }
}

}  // namespace
