#pragma once
// The look shared by the function page's small modal dialogs (keystrokes,
// applications, programs): a calm light face, a teal title strip with the
// dialog's name, and the controls' font at the screen's scale.

#include <string>

#include "settings_app/controls/custom_dialog.h"
#include "settings_app/framework/handles.h"

namespace pages {

class CFunctionDialog : public ctl::CCustomDialogEx {
 public:
  // referenceWidth x referenceHeight: the window on the 1440 x 900 screen;
  // titleStripId: the static drawn as the title strip.
  CFunctionDialog(UINT templateId, int referenceWidth, int referenceHeight, int titleStripId);

 protected:
  BOOL OnInitDialog() override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
  bool OnDrawItem(DRAWITEMSTRUCT* item) override;
  // Sets a control's text from the language file.
  void SetItemText(int id, const wchar_t* section, const wchar_t* key) const;
  // The name shown in the title strip.
  void SetTitle(const std::wstring& title);

 private:
  int titleStripId_;
  std::wstring title_;
  fw::UniqueFont font_;
  fw::UniqueFont titleFont_;
  fw::UniqueBrush face_;
  fw::UniqueBrush field_;
};

}  // namespace pages
