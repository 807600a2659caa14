#pragma once
// The two keystroke dialogs: one string (keys, on-screen keys, touch, pen
// buttons) or a dial pair, one string per turning direction. Every key
// pressed in an edit is recorded as people press it; the edits show the
// strings as people write them ("Ctrl+Z"), never the stored form.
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
// after OK, nothing after Cancel. button names what the keystroke is for,
// in the title.
std::optional<std::wstring> AskKeystroke(HWND parent, const std::wstring& current,
                                         const std::wstring& button = {});
// The same for a dial pair ("decrease&increase").
std::optional<std::wstring> AskDialKeystroke(HWND parent, const std::wstring& current,
                                             const std::wstring& button = {});

// The dialog's title: the keystroke and the button it is for.
std::wstring KeystrokeTitle(const std::wstring& button);

// The character a key types on the keyboard layout in use.
wchar_t LayoutCharacter(UINT virtualKey, bool shift);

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
  CKeystrokeDialog(const KeystrokeDialogIds& ids, keystroke::CaptureState state, std::wstring button = {});

  // The string OK returns; valid after IDOK.
  std::wstring result() const { return state_.Result(); }
  const keystroke::CaptureState& state() const { return state_; }
  const KeystrokeDialogIds& ids() const { return ids_; }

  bool PreTranslateMessage(MSG* message) override;
  void OnMenuChoice(UINT control, UINT command) override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
  void OnOK() override;

 private:
  // The slot whose edit is window, -1 for other windows.
  int SlotOf(HWND window) const;
  // Shows the active string in its edit as people write it, with the caret
  // at the end, and enables OK while the result fits the record.
  void ShowActive();
  void Show(int slot);
  void UpdateOk();

  KeystrokeDialogIds ids_;
  keystroke::CaptureState state_;
  std::wstring button_;
  ctl::CCustomComboBox modifiers_;
};

class CKeyboardSettingDlg : public CKeystrokeDialog {
 public:
  explicit CKeyboardSettingDlg(const std::wstring& keystroke, const std::wstring& button = {});
};

class CDialKeyboardSettingDlg : public CKeystrokeDialog {
 public:
  explicit CDialKeyboardSettingDlg(const std::wstring& keystrokes, const std::wstring& button = {});
};

}  // namespace pages
