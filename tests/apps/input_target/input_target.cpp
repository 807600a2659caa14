// InputTarget.exe: a window of ours for the service to inject into. It comes
// to the foreground over a given area of the screen with one push button in
// its middle, and writes one line to its log for everything it receives:
//
//   ready window=0,0,1920,1080 button=860,490,1060,590 foreground=1
//   keydown vk=0x11 scan=29 ext=0        (also keyup, syskeydown, syskeyup)
//   char 0x73
//   lbuttondown 959,539                  screen position of the event
//   lbuttonup 959,539                    (also r..., m...)
//   wheel 120
//   clicked                              the button was clicked
//   display erasemode                    text sent to its "MsgDisplay" window
//
// While the left button is down over it, it draws the path of the cursor, so
// a screenshot shows where the pen went.
//
// InputTarget.exe <log file> [<left> <top> <right> <bottom>] [--display]
// The display window (class "MsgDisplay", as the settings application's
// on-screen display) is made only with --display. It ends when its window
// is closed.

#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kButtonId = 100;
HANDLE g_log = INVALID_HANDLE_VALUE;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (length < 0) return;
  if (length > static_cast<int>(sizeof line) - 2) length = sizeof line - 2;
  line[length++] = '\n';
  // One write per line: a reader never sees half of one.
  DWORD written = 0;
  WriteFile(g_log, line, static_cast<DWORD>(length), &written, nullptr);
}

std::string Utf8(const wchar_t* text, size_t length) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
  return out;
}

// The strokes drawn so far, each a list of client points.
std::vector<std::vector<POINT>> g_strokes;

void DrawStroke(HDC dc, const std::vector<POINT>& stroke) {
  if (stroke.size() < 2) return;
  HPEN pen = CreatePen(PS_SOLID, 5, RGB(20, 60, 200));
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, stroke.data(), static_cast<int>(stroke.size()));
  SelectObject(dc, old);
  DeleteObject(pen);
}

LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_LBUTTONDOWN:
      g_strokes.push_back({at});
      return 0;
    case WM_MOUSEMOVE:
      if ((wParam & MK_LBUTTON) != 0 && !g_strokes.empty()) {
        g_strokes.back().push_back(at);
        HDC dc = GetDC(window);
        const std::vector<POINT>& stroke = g_strokes.back();
        DrawStroke(dc, {stroke[stroke.size() - 2], stroke.back()});
        ReleaseDC(window, dc);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      for (const auto& stroke : g_strokes) DrawStroke(dc, stroke);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) Log("clicked");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK DisplayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const auto* text = static_cast<const wchar_t*>(data->lpData);
    const size_t units = data->cbData / sizeof(wchar_t);
    // The text comes with its terminating zero.
    const size_t length = text != nullptr ? wcsnlen(text, units) : 0;
    Log("display %s", Utf8(text, length).c_str());
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Every key and mouse message of this thread, whichever of its windows has
// the focus or lies under the cursor.
void LogInput(const MSG& msg) {
  const char* key = nullptr;
  switch (msg.message) {
    case WM_KEYDOWN: key = "keydown"; break;
    case WM_KEYUP: key = "keyup"; break;
    case WM_SYSKEYDOWN: key = "syskeydown"; break;
    case WM_SYSKEYUP: key = "syskeyup"; break;
    default: break;
  }
  if (key != nullptr) {
    Log("%s vk=0x%02X scan=%u ext=%u", key, static_cast<unsigned>(msg.wParam),
        static_cast<unsigned>((msg.lParam >> 16) & 0xFF), static_cast<unsigned>((msg.lParam >> 24) & 1));
    return;
  }
  const char* button = nullptr;
  switch (msg.message) {
    case WM_LBUTTONDOWN: button = "lbuttondown"; break;
    case WM_LBUTTONUP: button = "lbuttonup"; break;
    case WM_RBUTTONDOWN: button = "rbuttondown"; break;
    case WM_RBUTTONUP: button = "rbuttonup"; break;
    case WM_MBUTTONDOWN: button = "mbuttondown"; break;
    case WM_MBUTTONUP: button = "mbuttonup"; break;
    default: break;
  }
  if (button != nullptr) {
    Log("%s %ld,%ld", button, static_cast<long>(msg.pt.x), static_cast<long>(msg.pt.y));
  } else if (msg.message == WM_CHAR) {
    Log("char 0x%02X", static_cast<unsigned>(msg.wParam));
  } else if (msg.message == WM_MOUSEWHEEL) {
    Log("wheel %d", static_cast<int>(static_cast<short>(HIWORD(msg.wParam))));
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  g_log = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_log == INVALID_HANDLE_VALUE) return 1;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  bool display = false;
  int position = 0;
  LONG* edges[] = {&area.left, &area.top, &area.right, &area.bottom};
  for (int i = 2; i < argc; ++i) {
    if (wcscmp(argv[i], L"--display") == 0) {
      display = true;
    } else if (position < 4) {
      *edges[position++] = wcstol(argv[i], nullptr, 10);
    }
  }

  WNDCLASSW target{};
  target.lpfnWndProc = TargetProc;
  target.hInstance = instance;
  target.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  target.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  target.lpszClassName = L"CorvexInputTarget";
  RegisterClassW(&target);
  const int width = area.right - area.left, height = area.bottom - area.top;
  HWND window = CreateWindowExW(WS_EX_TOPMOST, target.lpszClassName, L"Corvex input target",
                                WS_POPUP | WS_VISIBLE, area.left, area.top, width, height, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  const RECT button{width / 2 - 100, height / 2 - 50, width / 2 + 100, height / 2 + 50};
  CreateWindowW(L"BUTTON", L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, button.left, button.top,
                button.right - button.left, button.bottom - button.top, window,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
  if (display) {
    WNDCLASSW displayClass{};
    displayClass.lpfnWndProc = DisplayProc;
    displayClass.hInstance = instance;
    displayClass.lpszClassName = L"MsgDisplay";
    RegisterClassW(&displayClass);
    CreateWindowExW(WS_EX_TOOLWINDOW, displayClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                    nullptr, instance, nullptr);
  }
  SetForegroundWindow(window);
  SetFocus(window);
  UpdateWindow(window);
  Log("ready window=%ld,%ld,%ld,%ld button=%ld,%ld,%ld,%ld foreground=%d", area.left, area.top, area.right,
      area.bottom, area.left + button.left, area.top + button.top, area.left + button.right,
      area.top + button.bottom, GetForegroundWindow() == window ? 1 : 0);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    LogInput(msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CloseHandle(g_log);
  return 0;
}
