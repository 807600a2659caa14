// Sketchpad: the small WinTab drawing program a person runs to see the
// tablet work. It opens a context on its window, draws the pen's strokes
// with a width that follows pressure and shows pressure, tilt and buttons.
// Built for 64-bit and 32-bit Windows, so both builds of the library are
// seen at work.
//
//   Sketchpad.exe [--log FILE] [--until-out] [--timeout MS] [--screenshot FILE.png]
//                 [--y-up] [--wide] [--position X,Y,W,H]
//
// --log         appends every WinTab message and packet to FILE, one line each
// --until-out   ends once the pen has left the tablet's range
// --timeout     ends after MS milliseconds in any case
// --screenshot  saves the window as it is on the screen before ending
// --y-up        asks for y counted from the bottom (a positive y extent)
// --wide        opens the context through WTOpenW
// --position    the window's place and size on the desktop
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/draw_protocol.h"
#include "common/messages.h"
#include "common/object_security.h"
#include "common/wintab_api.h"
#include "tools/harness/ui_driver.h"
#include "tools/sketchpad/load_failure.h"
#include "tools/wintab_client/client_log.h"
#include "tools/wintab_client/wintab_loader.h"

namespace {

constexpr wchar_t kClassName[] = L"CorvexSketchpad";
constexpr int kStatusHeight = 28;
constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT_PTR kScreenshotTimer = 2;
// How often, and how many times, the screen is checked for the finished
// drawing before the screenshot is taken anyway.
constexpr UINT kScreenshotPollMs = 50;
constexpr int kScreenshotPolls = 100;
constexpr WTPKT kPacketData =
    PK_SERIAL_NUMBER | PK_STATUS | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE | PK_ORIENTATION;

// The selected fields in the order of their bits.
#pragma pack(push, 1)
struct Packet {
  UINT status;
  UINT serial;
  DWORD buttons;
  LONG x;
  LONG y;
  UINT pressure;
  ORIENTATION orientation;
};
#pragma pack(pop)
static_assert(sizeof(Packet) == 36);

struct Options {
  std::wstring log;
  bool untilOut = false;
  DWORD timeoutMs = 0;
  std::wstring screenshot;
  bool yUp = false;
  bool wide = false;
  RECT place = {100, 100, 900, 700};
};

struct State {
  Options options;
  wintab_client::WinTabApi api;
  HCTX context = nullptr;
  FILE* log = nullptr;
  HBITMAP canvas = nullptr;
  HDC canvasDc = nullptr;
  SIZE canvasSize = {};
  bool penDown = false;
  POINT last = {};
  Packet current = {};
  UINT packets = 0;
  UINT minPressure = 0xFFFFFFFF;
  UINT maxPressure = 0;
  std::wstring message = L"move the pen over the tablet";
  bool finishing = false;
  int screenshotPolls = 0;
};

State g;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  wintab_client::LogLine(g.log, format, args);
  va_end(args);
}

bool ParseOptions(Options& options) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return false;
  bool ok = true;
  for (int i = 1; i < count && ok; ++i) {
    const std::wstring arg = args[i];
    const bool hasValue = i + 1 < count;
    if (arg == L"--log" && hasValue) {
      options.log = args[++i];
    } else if (arg == L"--until-out") {
      options.untilOut = true;
    } else if (arg == L"--timeout" && hasValue) {
      options.timeoutMs = static_cast<DWORD>(std::wcstoul(args[++i], nullptr, 10));
    } else if (arg == L"--screenshot" && hasValue) {
      options.screenshot = args[++i];
    } else if (arg == L"--y-up") {
      options.yUp = true;
    } else if (arg == L"--wide") {
      options.wide = true;
    } else if (arg == L"--position" && hasValue) {
      int x, y, w, h;
      ok = std::swscanf(args[++i], L"%d,%d,%d,%d", &x, &y, &w, &h) == 4 && w > 0 && h > 0;
      options.place = {x, y, x + w, y + h};
    } else {
      ok = false;
    }
  }
  LocalFree(args);
  return ok;
}

// A context over the whole virtual screen in screen pixels, so a packet's
// x and y are where the pen points on the desktop.
bool OpenContext(HWND window) {
  LOGCONTEXTA context = {};
  if (g.api.InfoA(WTI_DEFSYSCTX, 0, &context) != sizeof context) return false;
  std::strcpy(context.lcName, "Sketchpad");
  context.lcOptions = CXO_MESSAGES | CXO_CSRMESSAGES;
  context.lcPktData = kPacketData;
  context.lcPktMode = 0;
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  context.lcOutOrgX = left;
  context.lcOutExtX = width;
  context.lcOutOrgY = 0;
  // Pen y is published from the bottom of the desktop: a negative extent
  // turns it into rows from the top.
  context.lcOutExtY = g.options.yUp ? height : -height;
  if (g.options.wide) {
    LOGCONTEXTW wide = {};
    std::memcpy(&wide.lcOptions, &context.lcOptions, sizeof(ContextFields));
    std::wcscpy(wide.lcName, L"Sketchpad");
    g.context = g.api.OpenW(window, &wide, TRUE);
  } else {
    g.context = g.api.OpenA(window, &context, TRUE);
  }
  Log("ready context=%u data=0x%X y=%s set=%s", static_cast<unsigned>(reinterpret_cast<uintptr_t>(g.context)),
      static_cast<unsigned>(kPacketData), g.options.yUp ? "up" : "down", g.options.wide ? "wide" : "ansi");
  return g.context != nullptr;
}

POINT ScreenPoint(const Packet& p) {
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return {p.x, g.options.yUp ? top + height - p.y : top + p.y};
}

void MakeCanvas(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  HDC screen = GetDC(window);
  g.canvasDc = CreateCompatibleDC(screen);
  g.canvasSize = {client.right, client.bottom};
  g.canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
  SelectObject(g.canvasDc, g.canvas);
  ReleaseDC(window, screen);
  PatBlt(g.canvasDc, 0, 0, client.right, client.bottom, WHITENESS);
}

void Draw(HWND window, const Packet& p) {
  POINT at = ScreenPoint(p);
  ScreenToClient(window, &at);
  const bool tip = (p.buttons & 1) != 0;
  if (tip && g.penDown) {
    const int width = 1 + static_cast<int>(p.pressure * 15 / corvex::kDrawPressureMax);
    HPEN pen = CreatePen(PS_SOLID, width, RGB(20, 40, 140));
    HGDIOBJ old = SelectObject(g.canvasDc, pen);
    MoveToEx(g.canvasDc, g.last.x, g.last.y, nullptr);
    LineTo(g.canvasDc, at.x, at.y);
    SelectObject(g.canvasDc, old);
    DeleteObject(pen);
  }
  g.penDown = tip;
  g.last = at;
  InvalidateRect(window, nullptr, FALSE);
}

void TakePackets(HWND window) {
  Packet packets[32];
  for (int n; (n = g.api.PacketsGet(g.context, 32, packets)) > 0;) {
    for (int i = 0; i < n; ++i) {
      const Packet& p = packets[i];
      Log("packet serial=%u status=%u buttons=%lu x=%ld y=%ld pressure=%u azimuth=%d altitude=%d",
          p.serial, p.status, static_cast<unsigned long>(p.buttons), static_cast<long>(p.x),
          static_cast<long>(p.y), p.pressure, p.orientation.orAzimuth, p.orientation.orAltitude);
      ++g.packets;
      g.minPressure = std::min(g.minPressure, p.pressure);
      g.maxPressure = std::max(g.maxPressure, p.pressure);
      g.current = p;
      Draw(window, p);
    }
  }
}

std::wstring StatusText() {
  wchar_t text[256];
  const Packet& p = g.current;
  std::wstring buttons;
  if (p.buttons & 1) buttons += L" tip";
  if (p.buttons & 2) buttons += L" lower";
  if (p.buttons & 4) buttons += L" upper";
  if (buttons.empty()) buttons = L" none";
  std::swprintf(text, 256, L"pressure %u / %u    azimuth %.1f\u00B0  altitude %.1f\u00B0    buttons:%ls    packets %u",
                p.pressure, corvex::kDrawPressureMax, p.orientation.orAzimuth / 10.0,
                p.orientation.orAltitude / 10.0, buttons.c_str(), g.packets);
  return g.packets == 0 ? g.message : text;
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  BitBlt(dc, 0, kStatusHeight, g.canvasSize.cx, g.canvasSize.cy - kStatusHeight, g.canvasDc, 0,
         kStatusHeight, SRCCOPY);
  RECT bar = {0, 0, g.canvasSize.cx, kStatusHeight};
  FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  const std::wstring text = StatusText();
  RECT textArea = {8, 0, g.canvasSize.cx, kStatusHeight};
  DrawTextW(dc, text.c_str(), -1, &textArea, DT_SINGLELINE | DT_VCENTER);
  EndPaint(window, &paint);
}

// The canvas's rows below the status bar, as 32-bit pixels without alpha,
// from a device context: the window's drawing, or the screen where the
// window is.
std::vector<DWORD> CanvasPixels(HDC source, int x, int y) {
  const int width = g.canvasSize.cx, height = g.canvasSize.cy - kStatusHeight;
  std::vector<DWORD> pixels;
  if (width <= 0 || height <= 0) return pixels;
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return pixels;
  HDC memory = CreateCompatibleDC(source);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
  GdiFlush();
  const DWORD* p = static_cast<const DWORD*>(bits);
  pixels.assign(p, p + static_cast<size_t>(width) * height);
  for (DWORD& pixel : pixels) pixel &= 0x00FFFFFF;
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return pixels;
}

// True once the screen shows the whole drawing: what a window paints
// reaches the screen only after its thread goes back to waiting for
// messages, so a copy taken straight after the last paint misses the end
// of the stroke.
bool ScreenShowsCanvas(HWND window) {
  POINT origin = {0, kStatusHeight};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  const std::vector<DWORD> shown = CanvasPixels(screen, origin.x, origin.y);
  ReleaseDC(nullptr, screen);
  return !shown.empty() && shown == CanvasPixels(g.canvasDc, 0, kStatusHeight);
}

void End(HWND window) {
  Log("summary packets=%u pressure=%u..%u", g.packets, g.packets == 0 ? 0 : g.minPressure,
      g.maxPressure);
  DestroyWindow(window);
}

// With a screenshot to take, the end waits (on a timer, so this thread keeps
// handing its painting to the screen) until the screen shows the drawing.
void Finish(HWND window) {
  if (g.finishing) return;
  g.finishing = true;
  KillTimer(window, kTimeoutTimer);
  if (g.options.screenshot.empty()) {
    End(window);
    return;
  }
  InvalidateRect(window, nullptr, FALSE);
  SetTimer(window, kScreenshotTimer, kScreenshotPollMs, nullptr);
}

void TakeScreenshot(HWND window) {
  const bool shown = ScreenShowsCanvas(window);
  if (!shown && ++g.screenshotPolls < kScreenshotPolls) return;
  KillTimer(window, kScreenshotTimer);
  if (!ui::Screenshot(window, g.options.screenshot)) {
    Log("screenshot failed");
  } else if (!shown) {
    Log("screenshot saved, but the screen never showed the whole drawing");
  } else {
    Log("screenshot saved");
  }
  End(window);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WT_DEFBASE && message <= WT_CSRCHANGE) {
    Log("message %s %lu 0x%lX", wintab_client::MessageName(message), static_cast<unsigned long>(wParam),
        static_cast<unsigned long>(lParam));
    if (message == WT_PACKET) TakePackets(window);
    if (message == WT_PROXIMITY && LOWORD(lParam) == 0) {
      TakePackets(window);
      g.penDown = false;
      if (g.options.untilOut) Finish(window);
    }
    return 0;
  }
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_TIMER:
      if (wParam == kTimeoutTimer) Finish(window);
      if (wParam == kScreenshotTimer) TakeScreenshot(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

std::wstring SystemText(DWORD error) {
  wchar_t text[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                 nullptr);
  return text;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  if (!ParseOptions(g.options)) {
    MessageBoxW(nullptr,
                L"Sketchpad [--log FILE] [--until-out] [--timeout MS] [--screenshot FILE.png] "
                L"[--y-up] [--wide] [--position X,Y,W,H]",
                L"Sketchpad", MB_OK);
    return 2;
  }
  if (!g.options.log.empty()) g.log = _wfopen(g.options.log.c_str(), L"a");

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_CROSS));
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);
  const RECT& place = g.options.place;
  HWND window = CreateWindowExW(0, kClassName, L"Corvex Sketchpad",
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                place.left, place.top, place.right - place.left,
                                place.bottom - place.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  MakeCanvas(window);

  DWORD error = ERROR_SUCCESS;
  sketchpad::LoadFailure failure;
  failure.serviceBefore = FindWindowW(corvex::kServiceWindowClass, L"") != nullptr;
  if (!g.api.Load(error)) {
    failure.error = error;
    failure.serviceAfter = FindWindowW(corvex::kServiceWindowClass, L"") != nullptr;
    // The library asks the service to make way only for a caller with more
    // rights than the service, by the same test.
    failure.elevated = corvex::ProcessElevation(GetCurrentProcess()) == 1;
    failure.errorText = SystemText(error);
    const std::wstring problem = sketchpad::DescribeLoadFailure(failure);
    Log("load failed %lu: %s", static_cast<unsigned long>(error), Narrow(problem).c_str());
    // On the canvas, where the drawing would be: too long for the status bar.
    RECT area = {16, kStatusHeight + 16, g.canvasSize.cx - 16, g.canvasSize.cy - 16};
    SelectObject(g.canvasDc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(g.canvasDc, problem.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX);
    g.message = L"WinTab is not available";
  } else if (!OpenContext(window)) {
    g.message = L"WinTab answered, but no context could be opened";
  }
  ShowWindow(window, show == 0 ? SW_SHOWNORMAL : show);
  UpdateWindow(window);
  if (g.options.timeoutMs != 0) SetTimer(window, kTimeoutTimer, g.options.timeoutMs, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (g.context != nullptr) g.api.Close(g.context);
  if (g.log != nullptr) std::fclose(g.log);
  return 0;
}
