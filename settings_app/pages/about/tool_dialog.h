#pragma once
// What the about page's two tool dialogs share: a dark title strip that
// carries the frameless dialog's name, a light body,
// and a flat button drawn in the suite's colours.

#include <string>

#include "settings_app/framework/controls.h"
#include "settings_app/framework/dialog.h"
#include "settings_app/framework/handles.h"

namespace tools {

constexpr COLORREF kInk = RGB(39, 49, 61);
constexpr COLORREF kPage = RGB(250, 251, 253);
constexpr COLORREF kTeal = RGB(31, 138, 143);
constexpr COLORREF kProblem = RGB(200, 40, 40);
constexpr COLORREF kGood = RGB(39, 49, 61);

class CToolDialog : public fw::CDialogEx {
 public:
  explicit CToolDialog(UINT templateId) : fw::CDialogEx(templateId) {}

 protected:
  // Sets the strip's text; call from OnInitDialog.
  void SetUpTitle(const std::wstring& title);
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

 private:
  fw::UniqueBrush ink_;
  fw::UniqueBrush page_;
  fw::UniqueFont titleFont_;
};

// An owner-drawn button: teal with white text, grey when disabled.
class CFlatButton : public fw::CButton {
 public:
  void SetText(const std::wstring& text);

 protected:
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
  bool OnEraseBkgnd(HDC) override { return true; }
};

// A plain push button that shows the shield of a step that asks for
// administrator rights before its text. Owner-drawn: the system's own
// shield needs the common controls' version 6, which the program does not
// load.
class CShieldButton : public fw::CButton {
 public:
  void Attach(int id, HWND parent);

 protected:
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
};

}  // namespace tools
