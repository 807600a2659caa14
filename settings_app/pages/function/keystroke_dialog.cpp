#include "settings_app/pages/function/keystroke_dialog.h"

#include "common/key_names.h"

#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

namespace {

constexpr KeystrokeDialogIds kKeyboardIds = {
    IDD_KEYBOARD,   {IDC_KEY_EDIT, 0}, IDC_KEY_CLEAR, IDC_KEY_DELETE,     IDC_KEY_MODIFIERS,
    IDC_KEY_CANCEL, IDC_KEY_OK,        IDC_KEY_TITLE, L"keyboard_setting", IDC_KEY_TIP,
    IDC_KEY_CAPTION, {0, 0}};

constexpr KeystrokeDialogIds kDialKeyboardIds = {
    IDD_DIAL_KEYBOARD, {IDC_DIAL_DECREASE, IDC_DIAL_INCREASE}, IDC_DIAL_CLEAR, IDC_DIAL_DELETE,
    IDC_DIAL_MODIFIERS, IDC_DIAL_CANCEL, IDC_DIAL_OK, IDC_TITLE_STRIP, L"dialkeyboard_setting",
    IDC_DIAL_TIP, IDC_DIAL_CAPTION, {IDC_DIAL_DECREASE_LABEL, IDC_DIAL_INCREASE_LABEL}};


}  // namespace

std::optional<std::wstring> AskKeystroke(HWND parent, const std::wstring& current, const std::wstring& button) {
  CKeyboardSettingDlg dialog(current, button);
  if (dialog.DoModal(parent) != IDOK) return std::nullopt;
  return dialog.result();
}

std::optional<std::wstring> AskDialKeystroke(HWND parent, const std::wstring& current, const std::wstring& button) {
  CDialKeyboardSettingDlg dialog(current, button);
  if (dialog.DoModal(parent) != IDOK) return std::nullopt;
  return dialog.result();
}

std::wstring KeystrokeTitle(const std::wstring& label) {
  // A button's label ends in a colon where it stands beside the button.
  std::wstring button = label;
  while (!button.empty() && (button.back() == L':' || button.back() == L'\xFF1A' || button.back() == L' ')) {
    button.pop_back();
  }
  if (button.empty()) return res::LoadText(L"keyboard_setting", L"keyboard");
  std::wstring title = res::LoadText(L"keyboard_setting", L"keystroke_for", L"%s");
  const size_t at = title.find(L"%s");
  if (at == std::wstring::npos) return title + L" " + button;
  return title.replace(at, 2, button);
}

wchar_t LayoutCharacter(UINT virtualKey, bool shift) {
  BYTE keys[256] = {};
  if (shift) keys[VK_SHIFT] = 0x80;
  wchar_t typed[4] = {};
  // Flag 4 leaves a dead key's state alone: the key is looked at, not typed.
  const int count = ToUnicodeEx(virtualKey, MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC), keys, typed, 4, 4,
                                GetKeyboardLayout(0));
  if (count == 1 && typed[0] >= L' ') return typed[0];
  if (count < 0) {
    // A dead key: the accent it stands for.
    const UINT mapped = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_CHAR) & 0xFFFF;
    return mapped >= L' ' ? static_cast<wchar_t>(mapped) : 0;
  }
  return 0;
}

CKeyboardSettingDlg::CKeyboardSettingDlg(const std::wstring& keystroke, const std::wstring& button)
    : CKeystrokeDialog(kKeyboardIds, keystroke::CaptureState::Single(keystroke), button) {}

CDialKeyboardSettingDlg::CDialKeyboardSettingDlg(const std::wstring& keystrokes, const std::wstring& button)
    : CKeystrokeDialog(kDialKeyboardIds, keystroke::CaptureState::Dial(keystrokes), button) {}

CKeystrokeDialog::CKeystrokeDialog(const KeystrokeDialogIds& ids, keystroke::CaptureState state, std::wstring button)
    : CFunctionDialog(ids.templateId, ids.edits[1] != 0 ? 520 : 420, ids.edits[1] != 0 ? 392 : 318,
                      ids.titleStrip),
      ids_(ids),
      state_(std::move(state)),
      button_(std::move(button)) {}

BOOL CKeystrokeDialog::OnInitDialog() {
  CFunctionDialog::OnInitDialog();
  SetTitle(KeystrokeTitle(button_));
  SetItemText(ids_.tip, ids_.section, L"tipschords");
  SetItemText(ids_.caption, ids_.section, L"keyboard");
  SetItemText(ids_.clear, ids_.section, L"clear");
  SetItemText(ids_.remove, ids_.section, L"delete");
  SetItemText(ids_.cancel, L"main_window", L"cancel");
  SetItemText(ids_.ok, L"main_window", L"ok");
  if (ids_.labels[0] != 0) SetItemText(ids_.labels[0], ids_.section, L"decrease:");
  if (ids_.labels[1] != 0) SetItemText(ids_.labels[1], ids_.section, L"increase:");
  modifiers_.SubclassDlgItem(ids_.modifiers, m_hWnd);
  modifiers_.BuildMenu(IDR_MODIFIER_MENU, keystroke::kModifierCaption, templateId(), this);
  modifiers_.SetImages(IDB_MENU_ARROW, IDB_MENU_FIELD);
  const int slots = state_.dial() ? 2 : 1;
  for (int slot = 0; slot < slots; ++slot) {
    // The edits show what is recorded; they are never typed into.
    ::SendMessageW(GetDlgItem(ids_.edits[slot]), EM_SETREADONLY, TRUE, 0);
    Show(slot);
  }
  HWND first = GetDlgItem(ids_.edits[state_.active()]);
  ::SetFocus(first);
  ShowActive();
  return FALSE;  // the focus is set
}

int CKeystrokeDialog::SlotOf(HWND window) const {
  if (window == nullptr) return -1;
  for (int slot = 0; slot < 2; ++slot) {
    if (ids_.edits[slot] != 0 && window == GetDlgItem(ids_.edits[slot])) return slot;
  }
  return -1;
}

void CKeystrokeDialog::Show(int slot) {
  HWND edit = GetDlgItem(ids_.edits[slot]);
  const std::wstring text = corvex::KeystrokeText(state_.text(slot));
  if (fw::WindowText(edit) != text) ::SetWindowTextW(edit, text.c_str());
  ::SendMessageW(edit, EM_SETSEL, text.size(), text.size());
  ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void CKeystrokeDialog::ShowActive() {
  Show(state_.active());
  UpdateOk();
}

void CKeystrokeDialog::UpdateOk() { ::EnableWindow(GetDlgItem(ids_.ok), state_.Fits() ? TRUE : FALSE); }

bool CKeystrokeDialog::PreTranslateMessage(MSG* message) {
  const UINT kind = message->message;
  if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN && kind != WM_KEYUP && kind != WM_SYSKEYUP && kind != WM_CHAR &&
      kind != WM_SYSCHAR && kind != WM_DEADCHAR && kind != WM_SYSDEADCHAR) {
    return false;
  }
  // Keys are recorded when they are meant for an edit (the one with the
  // focus), and that edit becomes the active one; on the buttons they work
  // as on any dialog.
  const int slot = SlotOf(message->hwnd);
  if (slot < 0) return false;
  if (slot != state_.active()) {
    state_.ForgetHeldKeys();
    state_.SetActive(slot);
  }
  const bool down = kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN;
  if (down || kind == WM_KEYUP || kind == WM_SYSKEYUP) {
    // Bit 30: the key was down already, a held key repeating.
    const bool repeat = down && (message->lParam & (1 << 30)) != 0;
    state_.OnKey(static_cast<UINT>(message->wParam), down, repeat, LayoutCharacter);
    ShowActive();
  }
  // Nothing reaches the edit, nor the dialog's keyboard handling (Enter,
  // Esc, Alt for a menu): every key is the keystroke's.
  return true;
}

void CKeystrokeDialog::OnMenuChoice(UINT control, UINT command) {
  if (static_cast<int>(control) != ids_.modifiers) return;
  state_.OnModifier(command);
  // The button names the menu again, not the modifier just added.
  modifiers_.SetCheckedCommand(keystroke::kModifierCaption);
  ShowActive();
  ::SetFocus(GetDlgItem(ids_.edits[state_.active()]));
}

bool CKeystrokeDialog::OnCommand(WORD id, WORD code, HWND control) {
  const int slot = SlotOf(control);
  if (slot >= 0) {
    if (code == EN_SETFOCUS) {
      state_.ForgetHeldKeys();
      state_.SetActive(slot);
      ShowActive();
      return true;
    }
    if (code == EN_KILLFOCUS) {
      // The releases go to the window that has the focus now.
      state_.ForgetHeldKeys();
      return true;
    }
    return false;
  }
  if (id == ids_.clear && code == BN_CLICKED) {
    state_.Clear();
  } else if (id == ids_.remove && code == BN_CLICKED) {
    state_.Delete();
  } else if (id == ids_.ok && code == BN_CLICKED) {
    OnOK();
    return true;
  } else if (id == ids_.cancel && code == BN_CLICKED) {
    OnCancel();
    return true;
  } else {
    return CFunctionDialog::OnCommand(id, code, control);
  }
  ShowActive();
  ::SetFocus(GetDlgItem(ids_.edits[state_.active()]));
  return true;
}

HBRUSH CKeystrokeDialog::OnCtlColor(HDC dc, HWND control, UINT type) {
  // The edits are read-only only so that nothing is typed into them: they
  // look like fields to record in.
  if (SlotOf(control) >= 0) type = CTLCOLOR_EDIT;
  return CFunctionDialog::OnCtlColor(dc, control, type);
}

void CKeystrokeDialog::OnOK() {
  if (!state_.Fits()) return;
  EndDialog(IDOK);
}

}  // namespace pages
