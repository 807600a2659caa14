/*
 * Helpers that drive a separate GUI program from a test. They start it with an adjusted
 * environment and retry failed starts, find its top-level window by owning process and class, and
 * imitate control input by posting the notifications a user's action produces. They also read
 * control text and copy the window's screen area to a PNG file. WaitFor's polling underlies the
 * waits for the main window and for the window to drain its message queue.
 */
#include "tools/harness/ui_driver.h"

#include <objidl.h>
#include <gdiplus.h>

#include <functional>
#include <memory>

#include "common/messages.h"
#include "settings_app/resources/resource_ids.h"

namespace ui {

namespace {

struct Finder {
  DWORD process;
  HWND found;
};

// EnumWindows callback: returning FALSE stops the walk at the first top-level window that belongs
// to the process and has the settings window class; found stays null when none does.
BOOL CALLBACK FindOwned(HWND window, LPARAM data) {
  auto* finder = reinterpret_cast<Finder*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (owner == finder->process && wcscmp(name, corvex::kSettingsWindowClass) == 0) {
    finder->found = window;
    return FALSE;
  }
  return TRUE;
}

// The encoder list is one block of size bytes whose ImageCodecInfo entries point into the same
// buffer, so the buffer must outlive the search; GDI+ must already be started.
bool PngEncoder(CLSID* clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  if (size == 0) return false;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// What the screen shows in the rectangle, as 32-bit pixels.
std::vector<DWORD> ScreenPixels(const RECT& rect) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  std::vector<DWORD> pixels;
  if (width <= 0 || height <= 0) return pixels;
  HDC screen = GetDC(nullptr);
  BITMAPINFO info = {};
  // A negative height makes the DIB top-down, so row 0 is the rectangle's top and pixels holds
  // width*height values in row order, e.g. 5000 for a 100x50 rectangle.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GDI may batch the copy; flushing ensures the bits are written before they are read.
    GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    pixels.assign(p, p + static_cast<size_t>(width) * height);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
  }
  ReleaseDC(nullptr, screen);
  return pixels;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  // The condition is tried before the deadline is checked, so it runs at least once even with a
  // zero timeout; later tries come every 20 ms.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(20);
  }
}

std::vector<wchar_t> EnvironmentBlock(const std::vector<std::wstring>& overrides) {
  std::vector<wchar_t> block;
  LPWCH current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring text(entry);
    bool replaced = false;
    for (const std::wstring& ours : overrides) {
      // The name keeps its '=', so "PATH=x" replaces "PATH=..." or "path=..." (case is ignored)
      // but not "PATHEXT=...".
      std::wstring name = ours.substr(0, ours.find(L'=') + 1);
      if (_wcsnicmp(text.c_str(), name.c_str(), name.size()) == 0) replaced = true;
    }
    // Each kept entry is copied with its terminating null; the overrides follow, and a final extra
    // null ends the block as CreateProcessW expects.
    if (!replaced) block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
  }
  FreeEnvironmentStringsW(current);
  for (const std::wstring& ours : overrides) block.insert(block.end(), ours.c_str(), ours.c_str() + ours.size() + 1);
  block.push_back(L'\0');
  return block;
}

bool StartProcess(const wchar_t* exe, wchar_t* commandLine, BOOL inheritHandles, DWORD flags, void* environment,
                  const wchar_t* folder, STARTUPINFOW& startup, PROCESS_INFORMATION& process, DWORD& error) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(exe, commandLine, nullptr, nullptr, inheritHandles, flags, environment, folder, &startup,
                       &process)) {
      return true;
    }
    error = GetLastError();
    // At most three attempts, 200 ms apart; error holds the latest failure's code.
    if (attempt == 2) return false;
    Sleep(200);
  }
}

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

Program::Program(const std::wstring& exe, const std::wstring& arguments,
                 const std::vector<std::wstring>& environment) {
  std::vector<wchar_t> block = EnvironmentBlock(environment);
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  // The program runs in its own folder, so relative paths it uses resolve next to the executable.
  std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION info = {};
  DWORD error = 0;
  // The flag is needed because the block holds wide characters; on failure process_ stays null and
  // started() is false.
  if (StartProcess(exe.c_str(), commandLine.data(), FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(), folder.c_str(),
                   startup, info, error)) {
    // Only the process handle is kept for waits and termination, so the thread handle is closed at
    // once.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
  }
}

Program::~Program() {
  Terminate();
  if (process_ != nullptr) CloseHandle(process_);
}

bool Program::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const {
  if (process_ == nullptr || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  if (exitCode != nullptr) GetExitCodeProcess(process_, exitCode);
  return true;
}

bool Program::Running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void Program::Terminate() {
  if (!Running()) return;
  TerminateProcess(process_, 1);
  // The wait, up to 10 seconds, lets the process finish ending before the handle is closed.
  WaitForSingleObject(process_, 10000);
}

HWND Program::MainWindow() const {
  Finder finder = {id_, nullptr};
  EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&finder));
  return finder.found;
}

HWND Program::WaitForMainWindow(DWORD timeoutMs) const {
  HWND window = nullptr;
  // Stops early when the process has ended, returning null instead of waiting out the timeout.
  WaitFor([&] { return (window = MainWindow()) != nullptr || !Running(); }, timeoutMs);
  return window;
}

void Click(HWND parent, int buttonId) {
  // lParam carries the button's handle, as the notification of a real click does.
  PostMessageW(parent, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(parent, buttonId)));
}

void ChooseComboItem(HWND parent, int comboId, int index) {
  HWND combo = GetDlgItem(parent, comboId);
  // The selection is sent, so it is in place before the posted notification is handled.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  PostMessageW(parent, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

std::vector<std::wstring> ComboItems(HWND combo) {
  std::vector<std::wstring> items;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    if (length < 0) continue;
    // One extra character for the null that CB_GETLBTEXT writes, trimmed afterwards; an item whose
    // length query returns a negative error is skipped.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    items.push_back(text);
  }
  return items;
}

std::wstring Text(HWND window) {
  wchar_t text[512] = {};
  DWORD_PTR copied = 0;
  // The 5 second timeout means a window that does not answer yields an empty string instead of
  // blocking; at most 511 characters fit.
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, &copied);
  return text;
}

bool Visible(HWND window) { return window != nullptr && IsWindowVisible(window); }

bool Settle(HWND window, DWORD timeoutMs) {
  // A sent message overtakes posted ones, so a marker is posted instead: a
  // flag of the window's tablet selector that nothing else touches (the
  // extended interface of a drop-down list), which reads back changed once
  // everything posted before it has been handled.
  HWND combo = GetDlgItem(window, IDC_TABLET_SELECTOR);
  if (combo == nullptr) return false;
  // The marker is the opposite of the current state, so the read-back can match only after the
  // posted change ran; each call leaves the setting flipped.
  const BOOL marker = SendMessageW(combo, CB_GETEXTENDEDUI, 0, 0) ? FALSE : TRUE;
  PostMessageW(combo, CB_SETEXTENDEDUI, static_cast<WPARAM>(marker), 0);
  return WaitFor([&] { return (SendMessageW(combo, CB_GETEXTENDEDUI, 0, 0) != 0) == (marker != FALSE); },
              timeoutMs);
}

// "#32768" is the system class of popup menus; the first such window found is returned.
HWND OpenMenu() { return FindWindowW(L"#32768", nullptr); }

void PickMenuItem(HWND menu, int position) {
  // Position plus one Down presses, e.g. three for position 2, then Enter picks the highlighted
  // item.
  for (int i = 0; i <= position; ++i) {
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYUP, VK_DOWN, 0);
  }
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(menu, WM_KEYUP, VK_RETURN, 0);
}

bool Screenshot(HWND window, const std::wstring& path, bool cursor) {
  RECT rect = {};
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  // GDI+ is started and shut down on each call; the Bitmap lives in an inner scope so it is
  // destroyed before GdiplusShutdown.
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  bool saved = false;
  {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    POINT at{};
    ICONINFO arrow{};
    HCURSOR shape = LoadCursorW(nullptr, IDC_ARROW);
    if (cursor && GetCursorPos(&at) && GetIconInfo(shape, &arrow)) {
      // The arrow is offset by its hotspot so the hotspot, not the corner, lands on the cursor
      // position relative to the window.
      DrawIconEx(memory, at.x - rect.left - static_cast<int>(arrow.xHotspot),
                 at.y - rect.top - static_cast<int>(arrow.yHotspot), shape, 0, 0, 0, nullptr, DI_NORMAL);
      // GetIconInfo hands back bitmaps that the caller must delete.
      if (arrow.hbmMask != nullptr) DeleteObject(arrow.hbmMask);
      if (arrow.hbmColor != nullptr) DeleteObject(arrow.hbmColor);
    }
    // The bitmap is deselected from the memory DC before GDI+ wraps it.
    SelectObject(memory, old);
    {
      Gdiplus::Bitmap image(bitmap, nullptr);
      CLSID png;
      saved = PngEncoder(&png) && image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }
  Gdiplus::GdiplusShutdown(token);
  return saved;
}

bool ScreenshotWhenSettled(HWND window, const std::wstring& path, bool cursor, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::vector<DWORD> before;
  for (;;) {
    RECT rect = {};
    if (!GetWindowRect(window, &rect)) return false;
    std::vector<DWORD> now = ScreenPixels(rect);
    // before starts empty, so at least two captures 100 ms apart are taken; any change in size or
    // content restarts the comparison from the newer capture.
    if (!now.empty() && now == before) return Screenshot(window, path, cursor);
    if (GetTickCount64() >= deadline) return false;
    before = std::move(now);
    Sleep(100);
  }
}

}  // namespace ui
