#pragma once
// A button that opens a menu of choices (despite the name, no combo box):
// it shows the text of the checked command and hands a choice to the page
// that built it.

#include <map>
#include <string>

#include "settings_app/controls/text_fit.h"
#include "settings_app/framework/controls.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/image.h"

namespace ctl {

class CCustomDialogEx;

class CCustomComboBox : public fw::CButton {
 public:
  // Loads menu menuId with its language texts; checks initialCommand; the
  // choices go to owner (page id ownerPageId).
  bool BuildMenu(UINT menuId, UINT initialCommand, UINT ownerPageId, CCustomDialogEx* owner);
  // Shows command as the current choice without telling the page.
  void SetCheckedCommand(UINT command);
  // A choice as the user makes it: checked, shown, and passed to the page.
  void Choose(UINT command);
  // Opens the menu under the button and takes the user's choice.
  void Click();

  void SetImages(UINT arrowId, UINT backgroundId);
  void SetTextColor(COLORREF color) { textColor_ = color; }
  // The static that names what this button sets: shown and hidden with it.
  void SetLabel(HWND label);

  // Where the text goes, and how a text is shown there: the font shrinks
  // to the smallest readable size, then the text breaks at a space.
  RECT TextBox() const;
  TextFit FitFor(const std::wstring& text) const;

  UINT checkedCommand() const { return checked_; }
  UINT ownerPageId() const { return ownerPageId_; }
  const std::wstring& text() const { return text_; }
  HMENU popup() const { return menu_ ? GetSubMenu(menu_.get(), 0) : nullptr; }

 protected:
  bool OnReflectedCommand(WORD code) override;
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The open menu's items, drawn in the controls' font (the system's menu
  // font is too small for Chinese, Japanese and Korean).
  bool OnMeasureItem(MEASUREITEMSTRUCT* item) override;
  bool OnDrawItem(DRAWITEMSTRUCT* item) override;

 private:
  fw::UniqueMenu menu_;
  UINT checked_ = 0;
  UINT ownerPageId_ = 0;
  CCustomDialogEx* owner_ = nullptr;
  std::wstring text_;
  HWND label_ = nullptr;
  // While the menu is open: the texts of its items by item id, and their font.
  std::map<UINT_PTR, std::wstring> shownTexts_;
  fw::UniqueFont menuFont_;
  fw::CImage arrow_;
  fw::CImage background_;
  COLORREF textColor_ = RGB(0, 0, 0);
  double fontSize_ = 16.4;
  fw::UniqueFont font_;
  double fontMadeAt_ = 0;
  // The fit of text_ in the box of fittedBox_ (recomputed when either changes).
  TextFit fitted_;
  std::wstring fittedText_;
  SIZE fittedBox_ = {-1, -1};
};

}  // namespace ctl
