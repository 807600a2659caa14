/*
 * Binds window handles to CWnd objects and routes their messages to the objects' virtual handlers.
 * The bindings live in a per-thread map. A window of a class from RegisterClass is bound on its
 * first message to the object CreateEx marked as being created, and an existing window is bound
 * when SubclassWindow replaces its procedure. Every message then goes through Route, which saves
 * the outer message for nesting and calls WindowProc, whose handlers fall back to Default: the
 * default procedure, the replaced procedure, or an unhandled mark for dialogs. A binding ends at
 * WM_NCDESTROY, on Unsubclass, or when the object is destroyed.
 */
#include "settings_app/framework/window.h"

#include <unordered_map>
#include <utility>

namespace fw {

namespace {

// One map per GUI thread; windows are only ever touched from their own.
thread_local std::unordered_map<HWND, CWnd*> boundWindows;
// The object whose CreateEx is running. The new window's first message claims it, because that
// message arrives before CreateWindowExW returns a handle.
thread_local CWnd* beingCreated = nullptr;
// Windows whose object went while a later subclass sat above ours: our
// procedure stays in their chain and passes their messages to the one it
// replaced, until the window is gone.
thread_local std::unordered_map<HWND, WNDPROC> orphanedProcs;

}  // namespace

LRESULT CALLBACK FrameworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FrameworkSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

CWnd::~CWnd() {
  if (m_hWnd == nullptr) return;
  // Saved because Unsubclass and Unbind clear m_hWnd and kind_.
  HWND window = m_hWnd;
  Kind kind = kind_;
  // Unhook first: the window must not reach a half-destroyed object.
  if (kind == Kind::Subclass) {
    Unsubclass();
    return;
  }
  // Unbound before DestroyWindow, so the destroy messages no longer find this object, and neither
  // its handlers nor PostNcDestroy run from here.
  Unbind();
  ::DestroyWindow(window);
}

CWnd* CWnd::FromHandle(HWND window) {
  auto it = boundWindows.find(window);
  return it == boundWindows.end() ? nullptr : it->second;
}

size_t CWnd::BoundCount() { return boundWindows.size(); }

void CWnd::SetBeingCreated(CWnd* window) { beingCreated = window; }
// exchange clears the pointer as it is taken, so only one window binds to the object.
CWnd* CWnd::TakeBeingCreated() { return std::exchange(beingCreated, nullptr); }

void CWnd::Bind(HWND window, Kind kind) {
  m_hWnd = window;
  kind_ = kind;
  boundWindows[window] = this;
}

void CWnd::Unbind() {
  if (m_hWnd != nullptr) boundWindows.erase(m_hWnd);
  m_hWnd = nullptr;
  kind_ = Kind::None;
}

bool CWnd::RegisterClass(const wchar_t* name, UINT style, HBRUSH background, HICON icon) {
  WNDCLASSEXW existing = {sizeof existing};
  // A class already registered in this module counts as success, and its existing settings are
  // kept.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &existing)) return true;
  WNDCLASSEXW windowClass = {sizeof windowClass};
  windowClass.style = style;
  windowClass.lpfnWndProc = FrameworkWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background;
  windowClass.hIcon = icon;
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0;
}

bool CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                    const RECT& rect, HWND parent, UINT_PTR idOrMenu) {
  // FrameworkWindowProc binds this object to the window on the first message the window receives,
  // before CreateWindowExW returns.
  SetBeingCreated(this);
  HWND window = CreateWindowExW(exStyle, className, title, style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent,
                                reinterpret_cast<HMENU>(idOrMenu), GetModuleHandleW(nullptr), nullptr);
  // Still set when no message reached FrameworkWindowProc, as with a class not registered through
  // RegisterClass. It is cleared so that a later window does not take this object.
  if (beingCreated == this) SetBeingCreated(nullptr);
  // True only when the window made is the one bound to this object.
  return window != nullptr && m_hWnd == window;
}

bool CWnd::SubclassDlgItem(int id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, id)); }

// The window's procedure is replaced, not chained through the common
// controls' SetWindowSubclass: that one looks its chain up in a window
// property on every message, which under Wine is a request to its server,
// hundreds of them while the window is made. The object is found in the
// thread's own map instead.
bool CWnd::SubclassWindow(HWND window) {
  // Refused when this object already holds a window or the window already has an object.
  if (window == nullptr || m_hWnd != nullptr || FromHandle(window) != nullptr) return false;
  // A window still carrying an orphaned procedure of ours is refused, so our procedure never sits
  // twice in its chain.
  if (orphanedProcs.count(window) != 0) return false;
  // Bound before the procedure is swapped, so a message arriving through the new procedure finds
  // the object.
  Bind(window, Kind::Subclass);
  superProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrameworkSubclassProc)));
  // SetWindowLongPtrW returns 0 on failure, and then the binding is undone.
  if (superProc_ == nullptr) {
    Unbind();
    return false;
  }
  return true;
}

void CWnd::Unsubclass() {
  HWND window = m_hWnd;
  // When our procedure is still on top, the one it replaced goes back.
  if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(FrameworkSubclassProc)) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
  } else {
    // Another subclass replaced ours since: putting ours back would cut
    // it out of the chain.
    orphanedProcs[window] = superProc_;
  }
  superProc_ = nullptr;
  Unbind();
}

void CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return;
  // A subclassed window is released before it is destroyed, so its destroy messages go down the
  // chain and never reach this object.
  if (kind_ == Kind::Subclass) {
    HWND window = m_hWnd;
    Unsubclass();
    ::DestroyWindow(window);
    return;
  }
  ::DestroyWindow(m_hWnd);  // WM_NCDESTROY unbinds
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra character for the terminator GetWindowTextW writes; the string is then cut to the
  // characters copied, which is empty on failure.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

std::wstring CWnd::GetWindowText() const { return WindowText(m_hWnd); }

RECT CWnd::ClientRect() const {
  RECT rect = {};
  GetClientRect(m_hWnd, &rect);
  return rect;
}

RECT CWnd::RectInParent() const {
  RECT rect = {};
  GetWindowRect(m_hWnd, &rect);
  // Mapping two points moves both corners of the rectangle from screen coordinates to the parent's
  // client coordinates.
  MapWindowPoints(nullptr, GetParent(m_hWnd), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool CWnd::PreTranslateMessage(MSG*) { return false; }

bool CWnd::OnCommand(WORD, WORD, HWND) { return false; }
bool CWnd::OnNotify(NMHDR*, LRESULT*) { return false; }

// Dialog messages are not passed on from here; unhandled_ is reported through Route's unhandled
// flag instead.
LRESULT CWnd::Default() {
  switch (kind_) {
    case Kind::Window:
      return DefWindowProcW(m_hWnd, current_.message, current_.wParam, current_.lParam);
    case Kind::Subclass:
      return CallWindowProcW(superProc_, m_hWnd, current_.message, current_.wParam, current_.lParam);
    case Kind::Dialog:
      unhandled_ = true;
      return 0;
    case Kind::None:
      break;
  }
  return 0;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsCtlColorMessage(message)) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    // type is the offset from WM_CTLCOLORMSGBOX, which is the CTLCOLOR_ value of the message.
    UINT type = message - WM_CTLCOLORMSGBOX;
    // A bound child may supply its own brush first; a window's own control-colour message is not
    // reflected back to it.
    if (control != m_hWnd) {
      if (CWnd* child = FromHandle(control)) {
        if (HBRUSH brush = child->OnReflectedCtlColor(dc, type)) return reinterpret_cast<LRESULT>(brush);
      }
    }
    if (HBRUSH brush = OnCtlColor(dc, control, type)) return reinterpret_cast<LRESULT>(brush);
    return Default();
  }
  switch (message) {
    case WM_COMMAND: {
      HWND control = reinterpret_cast<HWND>(lParam);
      if (control != nullptr && control != m_hWnd) {
        // The notification is first reflected to the bound control, and if the control takes it,
        // the parent's OnCommand is not called.
        if (CWnd* child = FromHandle(control); child && child->OnReflectedCommand(HIWORD(wParam))) {
          return 0;
        }
      }
      if (OnCommand(LOWORD(wParam), HIWORD(wParam), control)) return 0;
      return Default();
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (OnNotify(reinterpret_cast<NMHDR*>(lParam), &result)) return result;
      return Default();
    }
    case WM_PAINT:
      return OnPaint() ? 0 : Default();
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<HDC>(wParam)) ? 1 : Default();
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      // For menus, hwndItem holds a menu handle rather than a window, so no child is looked up.
      if (item->CtlType != ODT_MENU) {
        if (CWnd* child = FromHandle(item->hwndItem); child && child->OnReflectedDrawItem(item)) {
          return TRUE;
        }
      }
      return OnDrawItem(item) ? TRUE : Default();
    }
    case WM_MEASUREITEM:
      return OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) ? TRUE : Default();
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return Default();
    case WM_TIMER:
      return OnTimer(wParam) ? 0 : Default();
    case WM_CLOSE:
      return OnClose() ? 0 : Default();
    case WM_DESTROY:
      OnDestroy();
      return Default();
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      // Coordinates are signed 16-bit values, which are negative left of or above the client area
      // when the mouse is captured.
      POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      UINT keys = static_cast<UINT>(wParam);
      bool handled = message == WM_MOUSEMOVE     ? OnMouseMove(keys, point)
                     : message == WM_LBUTTONDOWN ? OnLButtonDown(keys, point)
                                                 : OnLButtonUp(keys, point);
      return handled ? 0 : Default();
    }
    default:
      return Default();
  }
}

LRESULT CWnd::Route(UINT message, WPARAM wParam, LPARAM lParam, bool* unhandled) {
  // Messages nest (a handler's SendMessage comes back here): keep the outer one.
  Current outer = current_;
  bool outerUnhandled = unhandled_;
  current_ = {message, wParam, lParam};
  unhandled_ = false;
  LRESULT result = 0;
  try {
    result = WindowProc(message, wParam, lParam);
  } catch (...) {
    // No exception may unwind into the system's code.
    result = 0;
  }
  // Tells the caller whether Default marked the message unhandled, as it does for dialogs.
  if (unhandled != nullptr) *unhandled = unhandled_;
  current_ = outer;
  unhandled_ = outerUnhandled;
  return result;
}

LRESULT CALLBACK FrameworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandle(window);
  if (object == nullptr) {
    object = CWnd::TakeBeingCreated();
    // A message for a window that has no object, with no object being created, goes to the default
    // procedure.
    if (object == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    object->Bind(window, CWnd::Kind::Window);
  }
  LRESULT result = object->Route(message, wParam, lParam);
  // WM_NCDESTROY is the window's last message; it reaches the object first, then the binding ends
  // and PostNcDestroy runs.
  if (message == WM_NCDESTROY) {
    object->Unbind();
    object->PostNcDestroy();
  }
  return result;
}

LRESULT CALLBACK FrameworkSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandle(window);
  // No object, or an object that is not a subclass: the window is either orphaned or unknown.
  if (object == nullptr || object->kind_ != CWnd::Kind::Subclass) {
    auto orphan = orphanedProcs.find(window);
    if (orphan == orphanedProcs.end()) return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC next = orphan->second;
    // The orphan entry ends with the window's last message.
    if (message == WM_NCDESTROY) orphanedProcs.erase(orphan);
    return CallWindowProcW(next, window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    const WNDPROC next = object->superProc_;
    // Unsubclassed before passing the message on, so the object is unbound once the window is
    // gone; next is saved first because Unsubclass clears superProc_.
    object->Unsubclass();
    return CallWindowProcW(next, window, message, wParam, lParam);
  }
  return object->Route(message, wParam, lParam);
}

}  // namespace fw
