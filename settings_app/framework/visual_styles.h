#pragma once
// The system's controls in the look of the desktop: version 6 of the common
// controls, for the windows made while a VisualStylesScope lives.
//
// The program's own manifest does not ask for that version, so a window of
// only our own drawing (owner-drawn buttons and texts, the opening window)
// is made without loading the common controls' library: under Wine the load
// and its registrations cost the window's start about a tenth. Whatever
// makes system-drawn controls, a dialog from a template, a message box or a
// file dialog, does it inside a scope, which activates the context of the
// program's second manifest (resource 2) that asks for version 6.

#include <windows.h>

namespace fw {

class VisualStylesScope {
 public:
  VisualStylesScope();
  ~VisualStylesScope();
  VisualStylesScope(const VisualStylesScope&) = delete;
  VisualStylesScope& operator=(const VisualStylesScope&) = delete;

  // False when the program has no such manifest or the system refused it:
  // the controls are then made in the system's default look.
  bool active() const { return active_; }

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

// MessageBoxW inside a scope.
int StyledMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

}  // namespace fw
