// Cost of application detection and of the profile choice on the tablet
// thread: a classification runs on every pen status change and the 25
// samples after it, the profile choice on every key, dial and touch event.
//
// Measured against the real desktop (through the per-thread cache of the
// foreground process, as the service asks), with a window of this program in the
// foreground under the class names that take the longest ways through the
// rules: one that matches nothing (process path, two window searches and
// the title under the cursor) and Photoshop (process path and the version
// resource). The rules alone are measured over a desktop that answers at
// once.
//
//   detection_bench.exe [calls]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "service/settings/app_profiles.h"

namespace {

// Answers every question at once with the same values: the rules alone.
class ConstantDesktop final : public profiles::IDesktopQuery {
 public:
  HWND ForegroundWindow() override { return reinterpret_cast<HWND>(1); }
  DWORD WindowProcessId(HWND) override { return 1; }
  size_t ClassName(HWND, char (&name)[profiles::kClassNameBytes]) override {
    strcpy(name, "Notepad");
    return 7;
  }
  size_t ProcessPath(HWND, wchar_t (&path)[profiles::kPathChars]) override {
    wcscpy(path, L"C:\\Windows\\System32\\notepad.exe");
    return wcslen(path);
  }
  bool FileVersionMS(const wchar_t*, uint32_t&) override { return false; }
  std::wstring ProductVersion(const wchar_t*) override { return {}; }
  bool WindowOfClassExists(const wchar_t*) override { return false; }
  size_t TitleAt(POINT, char (&title)[profiles::kTitleBytes]) override {
    strcpy(title, "Untitled - Notepad");
    return 18;
  }
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A shown window of this program under `className`, in the foreground with
// the cursor on it; null when it does not get there within five seconds.
HWND ForegroundWindowOfClass(const wchar_t* className) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, className, L"Bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  SetForegroundWindow(window);
  SetCursorPos(250, 200);
  const ULONGLONG deadline = GetTickCount64() + 5000;
  while (GetForegroundWindow() != window && GetTickCount64() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  if (GetForegroundWindow() == window) return window;
  DestroyWindow(window);
  return nullptr;
}

template <typename Call>
double NanosecondsPerCall(int calls, Call call) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < calls; ++i) call();
  QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) * 1e9 /
         static_cast<double>(frequency.QuadPart) / calls;
}

// Where the time of a classification goes: each question on its own, the
// process path and a version resource as read without the cache.
void PerQuery(int calls, HWND window) {
  profiles::IDesktopQuery& desktop = profiles::SystemDesktopQuery();
  char name[profiles::kClassNameBytes];
  wchar_t path[profiles::kPathChars];
  char title[profiles::kTitleBytes];
  profiles::ForegroundProcessPath(window, path);
  const struct {
    const char* what;
    double ns;
  } rows[] = {
      {"foreground window", NanosecondsPerCall(calls, [&] { desktop.ForegroundWindow(); })},
      {"owner process", NanosecondsPerCall(calls, [&] { desktop.WindowProcessId(window); })},
      {"class name", NanosecondsPerCall(calls, [&] { desktop.ClassName(window, name); })},
      {"process path, uncached", NanosecondsPerCall(calls, [&] { profiles::ForegroundProcessPath(window, path); })},
      {"product version, uncached", NanosecondsPerCall(calls, [&] { profiles::FileProductVersion(path); })},
      {"window of a class", NanosecondsPerCall(calls, [&] { desktop.WindowOfClassExists(L"istylepdf"); })},
      {"title at a point", NanosecondsPerCall(calls, [&] { desktop.TitleAt({100, 100}, title); })},
  };
  for (const auto& row : rows) std::printf("  %-32s %10.0f ns\n", row.what, row.ns);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: detection_bench [calls]\n");
    return 2;
  }
  profiles::DetectionFlags flags;
  volatile int32_t sink = 0;

  ConstantDesktop constant;
  std::printf("rules alone, nothing matches:      %10.0f ns per classification\n",
              NanosecondsPerCall(calls * 50, [&] {
                sink = appclass::Number(profiles::ClassifyForegroundApp(constant, flags, {100, 100}));
              }));

  int failures = 0;
  for (const wchar_t* className : {L"BenchNothingMatches", L"Photoshop"}) {
    HWND window = ForegroundWindowOfClass(className);
    if (window == nullptr) {
      std::fprintf(stderr, "%ls never became the foreground window\n", className);
      ++failures;
      continue;
    }
    profiles::CachedDesktopQuery cached(profiles::SystemDesktopQuery());
    std::printf("real desktop, class %-20ls %10.0f ns per classification\n", className,
                NanosecondsPerCall(calls, [&] {
                  sink = appclass::Number(profiles::ClassifyForegroundApp(cached, flags, {100, 100}));
                }));
    if (className[0] == L'B') PerQuery(calls, window);
    DestroyWindow(window);
  }

  // Three profiles, none of them the foreground program: the whole list is
  // compared.
  HWND window = ForegroundWindowOfClass(L"BenchProfiles");
  if (window == nullptr) return 1;
  TabletSettings settings;
  for (const wchar_t* path : {L"", L"C:\\Program Files\\Krita\\bin\\krita.exe",
                              L"C:\\Program Files\\Adobe\\Adobe Photoshop 2024\\Photoshop.exe"}) {
    auto profile = std::make_unique<AppProfile>();
    wcscpy(profile->applicationPath, path);
    settings.apps.push_back(std::move(profile));
  }
  AppProfile* volatile chosen = nullptr;
  profiles::CachedDesktopQuery cached(profiles::SystemDesktopQuery());
  std::printf("real desktop, profile choice of 3: %10.0f ns per key event\n",
              NanosecondsPerCall(calls, [&] {
                chosen = profiles::ActiveProfile(settings, cached);
              }));
  DestroyWindow(window);
  (void)sink;
  (void)chosen;
  return failures == 0 ? 0 : 1;
}
