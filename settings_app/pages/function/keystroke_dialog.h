#pragma once
// The two keystroke dialogs: one string (keys, on-screen keys, touch, pen
// buttons) or a dial pair, one string per turning direction. Keys that an
// edit would act on are recorded as tokens; everything else is typed.
//
// Callers use the two functions; the classes are here for the tests.

#include <optional>
#include <string>

#include "settings_app/controls/custom_combo.h"
#include "settings_app/framework/handles.h"
#include "settings_app/pages/function/function_dialog.h"
#include "settings_app/pages/function/keystroke_capture.h"

namespace pages {

// Runs the keystroke dialog over parent, starting from current: the string
// after OK, nothing after Cancel.
std::optional<std::wstring> AskKeystroke(HWND parent, const std::wstring& current);
// The same for a dial pair ("decrease&increase").
std::optional<std::wstring> AskDialKeystroke(HWND parent, const std::wstring& current);

// The controls one of the two dialogs has.
struct KeystrokeDialogIds {
  UINT templateId;
  int edits[2];  // the second is 0 in the one-string dialog
  int clear;
  int remove;
  int modifiers;
  int cancel;
  int ok;
  int titleStrip;
  const wchar_t* section;  // of the language file
  int tip;
  int caption;
  int labels[2];  // of the dial edits
};

class CKeystrokeDialog : public CFunctionDialog {
 public:
  CKeystrokeDialog(const KeystrokeDialogIds& ids, keystroke::CaptureState state);

  // The string OK returns; valid after IDOK.
  std::wstring result() const { return state_.Result(); }
  const keystroke::CaptureState& state() const { return state_; }
  const KeystrokeDialogIds& ids() const { return ids_; }

  bool PreTranslateMessage(MSG* message) override;
  void OnMenuChoice(UINT control, UINT command) override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  void OnOK() override;

 private:
  // The slot whose edit is window, -1 for other windows.
  int SlotOf(HWND window) const;
  // Shows the active string in its edit with the caret at the end, and
  // enables OK while the result fits the record.
  void ShowActive();
  void UpdateOk();

  KeystrokeDialogIds ids_;
  keystroke::CaptureState state_;
  ctl::CCustomComboBox modifiers_;
  bool showing_ = false;  // the dialog itself is setting an edit's text
};

class CKeyboardSettingDlg : public CKeystrokeDialog {
 public:
  explicit CKeyboardSettingDlg(const std::wstring& keystroke);
};

class CDialKeyboardSettingDlg : public CKeystrokeDialog {
 public:
  explicit CDialKeyboardSettingDlg(const std::wstring& keystrokes);
};

}  // namespace pages
