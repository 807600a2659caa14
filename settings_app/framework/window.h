#pragma once
// The one base over an HWND. A window object is bound to its HWND on the
// first message the window receives (the thread-local "being created" slot),
// so WM_GETMINMAXINFO, WM_SETFONT and WM_MEASUREITEM that arrive before
// WM_NCCREATE or WM_INITDIALOG already reach the object. The common messages
// are unpacked into virtual handlers; what a handler leaves goes to Default().
// WM_COMMAND, WM_NOTIFY, WM_DRAWITEM and WM_CTLCOLOR* are offered to the
// control's own object first (reflection).

#include <windows.h>

#include <string>

namespace fw {

// The whole text of any window (a control of another object included).
std::wstring WindowText(HWND window);

// WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC.
inline bool IsCtlColorMessage(UINT message) {
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND hwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The object bound to a window of this thread, or null.
  static CWnd* FromHandle(HWND window);
  // Windows bound on this thread right now (should be 0 at exit).
  static size_t BoundCount();

  // Registers (once) a class of the given name whose procedure is ours.
  static bool RegisterClass(const wchar_t* name, UINT style = 0, HBRUSH background = nullptr,
                            HICON icon = nullptr);
  bool CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                const RECT& rect, HWND parent, UINT_PTR idOrMenu = 0);
  // Subclasses an existing control (a dialog item) and binds it.
  bool SubclassDlgItem(int id, HWND parent);
  bool SubclassWindow(HWND window);
  // Unbinds and destroys; safe to call twice.
  void DestroyWindow();

  // Thin helpers.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  void ShowWindow(int command) const { ::ShowWindow(m_hWnd, command); }
  bool IsWindowVisible() const { return ::IsWindowVisible(m_hWnd) != FALSE; }
  void EnableWindow(bool enable) const { ::EnableWindow(m_hWnd, enable ? TRUE : FALSE); }
  void SetWindowText(const std::wstring& text) const { ::SetWindowTextW(m_hWnd, text.c_str()); }
  std::wstring GetWindowText() const;
  // Nothing to do while the window is not shown: showing paints it whole.
  // (Under Wine each invalidation is a request to the server, and a window
  // being made is set up by dozens of calls that each invalidate.)
  void Invalidate(bool erase = true) const {
    if (::IsWindowVisible(m_hWnd)) ::InvalidateRect(m_hWnd, nullptr, erase);
  }
  void MoveWindow(int x, int y, int width, int height, bool repaint = true) const {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  RECT ClientRect() const;
  // The window's rectangle in its parent's client coordinates.
  RECT RectInParent() const;
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

  // Offered every queued message for this window or a descendant before it
  // is dispatched; true swallows it.
  virtual bool PreTranslateMessage(MSG* message);

 protected:
  // The dispatcher: unpacks into the handlers below.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // What the system would have done with the message being handled.
  virtual LRESULT Default();

  // Handlers: return true (or a brush) when the message was handled.
  virtual bool OnCommand(WORD id, WORD code, HWND control);
  virtual bool OnNotify(NMHDR* header, LRESULT* result);
  virtual bool OnPaint() { return false; }
  virtual bool OnEraseBkgnd(HDC) { return false; }
  virtual HBRUSH OnCtlColor(HDC, HWND, UINT) { return nullptr; }
  virtual bool OnDrawItem(DRAWITEMSTRUCT*) { return false; }
  virtual bool OnMeasureItem(MEASUREITEMSTRUCT*) { return false; }
  virtual void OnSize(UINT, int, int) {}
  virtual bool OnTimer(UINT_PTR) { return false; }
  virtual bool OnClose() { return false; }
  virtual void OnDestroy() {}
  virtual bool OnMouseMove(UINT, POINT) { return false; }
  virtual bool OnLButtonDown(UINT, POINT) { return false; }
  virtual bool OnLButtonUp(UINT, POINT) { return false; }

  // What a control does with the messages its parent reflects to it.
  virtual bool OnReflectedCommand(WORD) { return false; }
  virtual bool OnReflectedDrawItem(DRAWITEMSTRUCT*) { return false; }
  virtual HBRUSH OnReflectedCtlColor(HDC, UINT) { return nullptr; }

  // Called after WM_NCDESTROY, with the object unbound.
  virtual void PostNcDestroy() {}

  // Filled while a message is in dispatch, for Default().
  struct Current {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  Current current_{};

  enum class Kind { None, Window, Subclass, Dialog };
  Kind kind_ = Kind::None;
  bool unhandled_ = false;  // a dialog's Default() sets it: the procedure answers FALSE
  // A subclassed window's procedure before ours, which Default() calls.
  WNDPROC superProc_ = nullptr;

  friend LRESULT CALLBACK FrameworkWindowProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK FrameworkSubclassProc(HWND, UINT, WPARAM, LPARAM);
  friend INT_PTR CALLBACK FrameworkDialogProc(HWND, UINT, WPARAM, LPARAM);
  friend class CDialog;

  void Bind(HWND window, Kind kind);
  void Unbind();
  // Gives a subclassed window its own procedure back and unbinds it.
  void Unsubclass();
  LRESULT Route(UINT message, WPARAM wParam, LPARAM lParam, bool* unhandled = nullptr);
  static void SetBeingCreated(CWnd* window);
  static CWnd* TakeBeingCreated();
};

}  // namespace fw
