#pragma once
// Application profiles and foreground-application detection.
//
// Two questions about the program the user works in: which of a tablet's
// profiles its keys, dial and touch run now (the one whose path is the
// foreground executable, else profile 0), and which application class the
// foreground program falls in, so the pen path can work around the input
// quirks of particular drawing and office programs.
//
// The rules are plain code over IDesktopQuery, so a fake desktop drives
// them in tests; SystemDesktopQuery() is the real desktop.

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/core/app_class.h"
#include "service/core/shared_pen_state.h"
#include "service/core/tablet_settings.h"

namespace profiles {

// Buffer sizes of what is read from the desktop: a class name is cut to 259
// bytes, a title under the cursor to 49, a path to 259 characters.
constexpr size_t kPathChars = MAX_PATH;
constexpr size_t kClassNameBytes = 260;
constexpr size_t kTitleBytes = 50;

// The desktop as detection and the profile choice see it (foreground window,
// its class name and process path, version resources, windows by class, the
// window at a point of the screen). Every text comes back in a caller's buffer,
// NUL-terminated and cut to fit, so asking costs no allocation.
class IDesktopQuery {
 public:
  virtual ~IDesktopQuery() = default;

  // The foreground window; null when there is none.
  virtual HWND ForegroundWindow() = 0;
  // The id of the process that owns the window; 0 when there is none.
  virtual DWORD WindowProcessId(HWND window) = 0;
  // The window's class name as ANSI text; its length, 0 when it has none.
  virtual size_t ClassName(HWND window, char (&name)[kClassNameBytes]) = 0;
  // The executable path of the window's process; its length, 0 when the
  // process cannot be opened or its path not read.
  virtual size_t ProcessPath(HWND window, wchar_t (&path)[kPathChars]) = 0;
  // The most significant word of the file's fixed file version (major in the
  // high 16 bits); false when the file has no readable version resource.
  virtual bool FileVersionMS(const wchar_t* path, uint32_t& versionMS) = 0;
  // The "ProductVersion" text of the file's version resource, or empty.
  virtual std::wstring ProductVersion(const wchar_t* path) = 0;
  // A top-level window of this class exists (any process, shown or not).
  virtual bool WindowOfClassExists(const wchar_t* className) = 0;
  // The title of the window at the point of the screen as ANSI text; its
  // length.
  virtual size_t TitleAt(POINT point, char (&title)[kTitleBytes]) = 0;
};

// The real one (Win32), process-wide and without state, so any thread may
// ask it. A thread that asks again and again (a tablet thread) puts a
// CachedDesktopQuery of its own in front of it.
IDesktopQuery& SystemDesktopQuery();

// Remembers the executable path and the version resource of the last
// foreground process it was asked about, so that classifying again while
// the same program is in front opens no process and reads no file: a
// classification runs on the 26 pen reports around every status change.
// Not shared between threads.
class CachedDesktopQuery final : public IDesktopQuery {
 public:
  explicit CachedDesktopQuery(IDesktopQuery& desktop) : desktop_(desktop) {}

  HWND ForegroundWindow() override { return desktop_.ForegroundWindow(); }
  DWORD WindowProcessId(HWND window) override { return desktop_.WindowProcessId(window); }
  size_t ClassName(HWND window, char (&name)[kClassNameBytes]) override {
    return desktop_.ClassName(window, name);
  }
  size_t ProcessPath(HWND window, wchar_t (&path)[kPathChars]) override;
  bool FileVersionMS(const wchar_t* path, uint32_t& versionMS) override;
  std::wstring ProductVersion(const wchar_t* path) override;
  bool WindowOfClassExists(const wchar_t* className) override {
    return desktop_.WindowOfClassExists(className);
  }
  size_t TitleAt(POINT point, char (&title)[kTitleBytes]) override { return desktop_.TitleAt(point, title); }

 private:
  bool Holds(const wchar_t* path) const;

  IDesktopQuery& desktop_;
  // The process last read; a window of 0 means nothing is held. A failed
  // read is not kept: it is tried again.
  HWND window_ = nullptr;
  DWORD processId_ = 0;
  size_t pathLength_ = 0;
  wchar_t path_[kPathChars] = {};
  bool fileVersionRead_ = false;
  bool hasFileVersion_ = false;
  uint32_t fileVersionMS_ = 0;
  bool productVersionRead_ = false;
  std::wstring productVersion_;
};

// The profile a key, dial or touch event runs now (profile 0 with one
// profile or none matching); null when the tablet has no profile at all.
AppProfile* ActiveProfile(TabletSettings& settings, IDesktopQuery& desktop);
// The application class of the foreground program; updates flags. The
// title rule looks at the window under the pen, at penPoint: the cursor may
// be elsewhere (mouse mode, another tablet, the mouse), and asking for it is
// a call into the display driver, which tablet threads do not make.
AppClass ClassifyForegroundApp(IDesktopQuery& desktop, DetectionFlags& flags, POINT penPoint);

// The Win32 reads behind SystemDesktopQuery.
//
// Length of the executable path of the window's process, 0 (and an empty
// path) when the process cannot be opened or its module name not read; each
// failure writes one line to the debug output.
size_t ForegroundProcessPath(HWND window, wchar_t (&path)[kPathChars]);
// The "ProductVersion" text of the file's version resource in its first
// listed language, or empty.
std::wstring FileProductVersion(const wchar_t* path);

}  // namespace profiles
