#pragma once
// The tablet selector: an owner-drawn button in the look of the window
// around it (a white rounded field on the skin, the controls' font, our
// arrow) that opens a menu of the tablets, like the pages' other choices.
//
// It keeps its own list instead of being a system combo box: under Wine a
// combo box's list is a window of the desktop, and every change of font,
// size or item height moved it twice at a round of server requests each,
// which cost the window's start about a tenth. Whoever talks to it as to a
// drop-down list still can: it answers the combo box messages that read and
// choose the tablets (CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL,
// CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_INSERTSTRING, CB_ADDSTRING,
// CB_DELETESTRING, CB_RESETCONTENT, CB_SHOWDROPDOWN, CB_GETDROPPEDSTATE,
// CB_GETEXTENDEDUI, CB_SETEXTENDEDUI), and tells its parent of a user's
// choice with CBN_SELCHANGE. Its window text is the chosen name, which is
// what a screen reader reads for a button.

#include <string>
#include <vector>

#include "settings_app/framework/controls.h"
#include "settings_app/framework/image.h"

namespace ctl {

class CTabletSelector : public fw::CButton {
 public:
  // Loads the arrow; call once the control is attached.
  void SetArrowImage(UINT imageId);
  // Where the chosen name is written: clear of the rounded edge on the left
  // and of the arrow, with a gap, on the right.
  RECT TextBox() const;
  // The arrow's square at the right end, a little inside the field.
  RECT ArrowPlace() const;
  std::wstring CurrentText() const;
  // What the field says while it lists no tablet, in a muted colour.
  void SetPlaceholder(const std::wstring& text);
  const std::wstring& placeholder() const { return placeholder_; }

  int GetCount() const { return static_cast<int>(names_.size()); }
  int GetCurSel() const { return chosen_; }
  // Chooses index (-1: none); CB_ERR, choosing none, for an index out of
  // the list. The parent is not told, as for a combo box.
  int SetCurSel(int index);
  void ResetContent();
  // index -1 appends; the index the name got, or CB_ERR.
  int InsertString(int index, const std::wstring& text);
  std::wstring GetLBText(int index) const;

  // Opens the menu of tablets under the field; a different choice is made
  // current and the parent told.
  void OpenList();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnReflectedCommand(WORD code) override;
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;

 private:
  void Paint(HDC dc);
  int ArrowSize() const;
  // The choice as a user makes it: current, shown, and the parent told.
  void Choose(int index);
  void ShowChoice();
  bool OnKey(UINT key);

  std::vector<std::wstring> names_;
  int chosen_ = -1;
  bool extendedUi_ = false;
  bool open_ = false;
  fw::CImage arrow_;
  std::wstring placeholder_;
  std::wstring shownText_;  // the window text, as last set
};

}  // namespace ctl
