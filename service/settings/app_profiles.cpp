#include "service/settings/app_profiles.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace profiles {
namespace {

// Class names, paths and titles are folded to lower case in ASCII only:
// every text the rules look for is ASCII, and a fold that depends on the
// locale could turn a non-ASCII letter into one of them.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

template <typename Char>
void LowerInPlace(Char* text) {
  for (; *text != 0; ++text) *text = LowerAscii(*text);
}

// `lower` is already folded; `name` is written as the program registers it.
bool NameIs(const char* lower, const char* name) {
  for (; *lower != 0 && *name != 0; ++lower, ++name) {
    if (*lower != LowerAscii(*name)) return false;
  }
  return *lower == *name;
}

// What one classification reads from the desktop. The executable path costs
// a process open and a module read, so it is read once and only when a rule
// asks for it.
class Foreground {
 public:
  explicit Foreground(IDesktopQuery& desktop) : desktop_(desktop), window_(desktop.ForegroundWindow()) {
    desktop_.ClassName(window_, className_);
    className_[kClassNameBytes - 1] = 0;
    LowerInPlace(className_);
  }

  bool ClassIs(const char* name) const { return NameIs(className_, name); }
  bool ClassContains(const char* lowerText) const { return std::strstr(className_, lowerText) != nullptr; }

  // The path as the process reports it; empty when it cannot be read.
  const wchar_t* Path() {
    Read();
    return path_;
  }
  bool PathContains(const wchar_t* lowerText) {
    Read();
    return std::wcsstr(lowerPath_, lowerText) != nullptr;
  }

 private:
  void Read() {
    if (pathRead_) return;
    pathRead_ = true;
    if (desktop_.ProcessPath(window_, path_) == 0) path_[0] = 0;
    path_[kPathChars - 1] = 0;
    std::wcscpy(lowerPath_, path_);
    LowerInPlace(lowerPath_);
  }

  IDesktopQuery& desktop_;
  HWND window_;
  char className_[kClassNameBytes] = {};
  bool pathRead_ = false;
  wchar_t path_[kPathChars] = {};
  wchar_t lowerPath_[kPathChars] = {};
};

// Leading blanks, a sign and decimal digits, as a C runtime would read
// them; saturates instead of overflowing.
int32_t LeadingNumber(const wchar_t* text) {
  while (*text == L' ' || *text == L'\t') ++text;
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  int64_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10 + (*text - L'0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// The program of class "742DEA58-…" changed its input handling after
// product version 1.10. The version is compared as "%02d.%02d" text, so 1.9
// is below it and 1.100 above.
AppClass ClassByProductVersion(const std::wstring& version) {
  const int32_t major = LeadingNumber(version.c_str());
  const size_t dot = version.find(L'.');
  const int32_t minor = dot == std::wstring::npos ? 0 : LeadingNumber(version.c_str() + dot + 1);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d", static_cast<int>(major), static_cast<int>(minor));
  return std::strncmp(text, "01.10", 6) > 0 ? AppClass::GuidAppAbove110 : AppClass::GuidAppUpTo110;
}

AppClass ClassifyPhotoshop(IDesktopQuery& desktop, Foreground& foreground, DetectionFlags& flags) {
  uint32_t versionMS = 0;
  if (desktop.FileVersionMS(foreground.Path(), versionMS) && (versionMS >> 16) > 19) {
    flags.photoshopModern.store(1);
  }
  // Up to 2019 the folder is "Adobe Photoshop CC 2019", which no year of
  // the list matches.
  static const struct {
    const wchar_t* folder;
    AppClass appClass;
  } kEditions[] = {
      {L"photoshop cs6", AppClass::PhotoshopCs6},  {L"photoshop 2020", AppClass::Photoshop2020}, {L"photoshop 2021", AppClass::Photoshop2021},
      {L"photoshop 2022", AppClass::Photoshop2022}, {L"photoshop 2023", AppClass::Photoshop2023}, {L"photoshop cc", AppClass::PhotoshopCc},
      {L"photoshop 2024", AppClass::Photoshop2024},
  };
  for (const auto& edition : kEditions) {
    if (foreground.PathContains(edition.folder)) return edition.appClass;
  }
  return AppClass::Photoshop;
}

// The window class decides, sometimes with the path or the desktop; None when
// nothing matched. Only when no rule applies at all are the two window
// flags refreshed.
AppClass ClassifyByWindowClass(IDesktopQuery& desktop, Foreground& fg, DetectionFlags& flags) {
  if (fg.ClassIs("sfl_window_class")) return AppClass::SflWindow;
  if (fg.ClassIs("sflRootWindow")) return AppClass::SflRoot;
  if (fg.ClassIs("HwndWrapper")) return AppClass::WpfOrPowerPoint;
  if (fg.ClassIs("Photoshop")) return ClassifyPhotoshop(desktop, fg, flags);
  if (fg.ClassIs("QWidget") || fg.ClassIs("Qt5QWindowIcon")) {
    if (fg.PathContains(L"harmonypremium")) return AppClass::HarmonyPremium;
    if (fg.PathContains(L"firealpaca")) return AppClass::FireAlpaca;
    if (fg.PathContains(L"krita")) return AppClass::Krita;
    return AppClass::None;
  }
  if (fg.ClassIs("MainWindow")) return fg.PathContains(L"paintstorm") ? AppClass::Paintstorm : AppClass::None;
  if (fg.ClassIs("742DEA58-ED6B-4402-BC11-20DFC6D08040")) {
    return ClassByProductVersion(desktop.ProductVersion(fg.Path()));
  }
  if (fg.ClassIs("ApplicationFrameWindow")) return AppClass::StoreAppFrame;
  if (fg.ClassIs("WindowsForms10.Window.8.app.0.30495d1_r6_ad1")) return AppClass::WinFormsA;
  if (fg.ClassIs("WindowsForms10.Window.8.app.0.bce5ad_r12_ad1")) return AppClass::WinFormsB;
  if (fg.ClassIs("hwndwrapper[defaultdomain;;95b1ccc0-9a9c-42d4-8864-c8809cc18128]")) return AppClass::WpfDomain;
  if (fg.ClassIs("OpusApp")) return fg.PathContains(L"wps office") ? AppClass::WpsOffice : AppClass::Word;
  if (fg.ClassIs("XLMAIN")) return AppClass::Excel;
  if (fg.ClassIs("classFoxitReader")) return AppClass::FoxitReader;
  if (fg.ClassIs("PPTFrameClass")) return AppClass::WpfOrPowerPoint;
  if (fg.ClassIs("screenClass")) return desktop.WindowOfClassExists(L"PPTFrameClass") ? AppClass::PowerPointShow : AppClass::None;
  if (fg.ClassIs("CameraFrameWnd") || fg.ClassIs("paintframewnd")) {
    if (fg.PathContains(L"paintman")) return AppClass::PaintMan;
    if (fg.PathContains(L"coreretas")) return AppClass::CoreRetas;
    return AppClass::None;
  }
  if (fg.ClassIs("DrawFrameWnd")) return fg.PathContains(L"stylos") ? AppClass::Stylos : AppClass::None;
  if (fg.ClassIs("Framework::CFrame")) return fg.PathContains(L"onenote") ? AppClass::StoreAppFrame : AppClass::None;
  if (fg.ClassIs("ASIMainWndClass")) return fg.PathContains(L"painter essentials") ? AppClass::PainterEssentials : AppClass::None;
  if (fg.ClassContains("adobe animate")) return AppClass::AdobeAnimate;
  if (fg.ClassContains("microsoftwhiteboard")) return AppClass::WpfDomain;
  if (fg.ClassContains("istylepdf")) return AppClass::IStylePdf;
  if (fg.ClassContains("nuidialog")) return AppClass::NuiDialog;
  if (fg.ClassContains("gdkwindowtoplevel")) return AppClass::Gtk;

  flags.sflWindowPresent.store(desktop.WindowOfClassExists(L"sfl_window_class") ? 1 : 0);
  flags.istylepdfWindowPresent.store(desktop.WindowOfClassExists(L"istylepdf") ? 1 : 0);
  return AppClass::None;
}

}  // namespace

// A window is the same program as long as the same process owns it: an
// executable's path cannot change while its process runs.
size_t CachedDesktopQuery::ProcessPath(HWND window, wchar_t (&path)[kPathChars]) {
  const DWORD processId = desktop_.WindowProcessId(window);
  if (window_ != nullptr && window == window_ && processId == processId_) {
    std::wmemcpy(path, path_, kPathChars);
    return pathLength_;
  }
  window_ = nullptr;
  const size_t length = desktop_.ProcessPath(window, path);
  if (length == 0 || length >= kPathChars || processId == 0) return length;
  window_ = window;
  processId_ = processId;
  pathLength_ = length;
  std::wmemcpy(path_, path, kPathChars);
  fileVersionRead_ = false;
  productVersionRead_ = false;
  return length;
}

bool CachedDesktopQuery::Holds(const wchar_t* path) const {
  return window_ != nullptr && path != nullptr && std::wcscmp(path, path_) == 0;
}

bool CachedDesktopQuery::FileVersionMS(const wchar_t* path, uint32_t& versionMS) {
  if (!Holds(path)) return desktop_.FileVersionMS(path, versionMS);
  if (!fileVersionRead_) {
    hasFileVersion_ = desktop_.FileVersionMS(path, fileVersionMS_);
    fileVersionRead_ = true;
  }
  if (hasFileVersion_) versionMS = fileVersionMS_;
  return hasFileVersion_;
}

std::wstring CachedDesktopQuery::ProductVersion(const wchar_t* path) {
  if (!Holds(path)) return desktop_.ProductVersion(path);
  if (!productVersionRead_) {
    productVersion_ = desktop_.ProductVersion(path);
    productVersionRead_ = true;
  }
  return productVersion_;
}

AppProfile* ActiveProfile(TabletSettings& settings, IDesktopQuery& desktop) {
  if (settings.apps.empty()) return nullptr;
  AppProfile* const fallback = settings.apps.front().get();
  if (settings.apps.size() <= 1) return fallback;

  wchar_t path[kPathChars] = {};
  const size_t length = desktop.ProcessPath(desktop.ForegroundWindow(), path);
  // A process we cannot read is no program of a profile, not even of one
  // whose path was left empty.
  if (length == 0 || length >= kPathChars) return fallback;

  for (size_t i = 1; i < settings.apps.size(); ++i) {
    AppProfile& profile = *settings.apps[i];
    const size_t stored = wcsnlen(profile.applicationPath, kPathChars);
    // Paths are equal as the file system sees them: ignoring case, ordinal,
    // so no locale rule can make two different paths equal.
    if (CompareStringOrdinal(path, static_cast<int>(length), profile.applicationPath,
                             static_cast<int>(stored), TRUE) == CSTR_EQUAL) {
      return &profile;
    }
  }
  return fallback;
}

AppClass ClassifyForegroundApp(IDesktopQuery& desktop, DetectionFlags& flags, POINT penPoint) {
  flags.photoshopModern.store(0);
  Foreground foreground(desktop);

  const AppClass result = ClassifyByWindowClass(desktop, foreground, flags);
  if (result != AppClass::None) return result;

  if (foreground.ClassContains("autodraw")) return AppClass::AutoDraw;

  if (foreground.PathContains(L"wps office")) return AppClass::WpsOffice;
  if (foreground.PathContains(L"illustmaster")) return AppClass::IllustMaster;
  if (foreground.PathContains(L"illustrator")) return AppClass::Illustrator;

  char title[kTitleBytes] = {};
  desktop.TitleAt(penPoint, title);
  title[kTitleBytes - 1] = 0;
  LowerInPlace(title);
  if (std::strstr(title, "krita") != nullptr) return AppClass::Krita;
  if (std::strstr(title, "powerpoint") != nullptr) return AppClass::NuiDialog;
  if (std::strstr(title, "gimp") != nullptr) return AppClass::Gtk;
  return AppClass::None;
}

}  // namespace profiles
