#include "settings_app/pages/function/keystroke_dialog.h"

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

std::optional<std::wstring> AskKeystroke(HWND parent, const std::wstring& current) {
  CKeyboardSettingDlg dialog(current);
  if (dialog.DoModal(parent) != IDOK) return std::nullopt;
  return dialog.result();
}

std::optional<std::wstring> AskDialKeystroke(HWND parent, const std::wstring& current) {
  CDialKeyboardSettingDlg dialog(current);
  if (dialog.DoModal(parent) != IDOK) return std::nullopt;
  return dialog.result();
}

CKeyboardSettingDlg::CKeyboardSettingDlg(const std::wstring& keystroke)
    : CKeystrokeDialog(kKeyboardIds, keystroke::CaptureState::Single(keystroke)) {}

CDialKeyboardSettingDlg::CDialKeyboardSettingDlg(const std::wstring& keystrokes)
    : CKeystrokeDialog(kDialKeyboardIds, keystroke::CaptureState::Dial(keystrokes)) {}

CKeystrokeDialog::CKeystrokeDialog(const KeystrokeDialogIds& ids, keystroke::CaptureState state)
    : CFunctionDialog(ids.templateId, ids.edits[1] != 0 ? 520 : 420, ids.edits[1] != 0 ? 392 : 318,
                      ids.titleStrip),
      ids_(ids),
      state_(std::move(state)) {}

BOOL CKeystrokeDialog::OnInitDialog() {
  CFunctionDialog::OnInitDialog();
  SetTitle(res::LoadText(L"MENU", L"keyboard"));
  SetItemText(ids_.tip, ids_.section, L"tipsinfo");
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
    HWND edit = GetDlgItem(ids_.edits[slot]);
    // No one side may fill the record alone; the pair is checked by OK.
    ::SendMessageW(edit, EM_SETLIMITTEXT, keystroke::kMaxKeystrokeLength, 0);
    showing_ = true;
    ::SetWindowTextW(edit, state_.text(slot).c_str());
    showing_ = false;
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

void CKeystrokeDialog::ShowActive() {
  HWND edit = GetDlgItem(ids_.edits[state_.active()]);
  const std::wstring& text = state_.text(state_.active());
  if (fw::WindowText(edit) != text) {
    showing_ = true;
    ::SetWindowTextW(edit, text.c_str());
    showing_ = false;
  }
  ::SendMessageW(edit, EM_SETSEL, text.size(), text.size());
  ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  UpdateOk();
}

void CKeystrokeDialog::UpdateOk() { ::EnableWindow(GetDlgItem(ids_.ok), state_.Fits() ? TRUE : FALSE); }

bool CKeystrokeDialog::PreTranslateMessage(MSG* message) {
  const UINT kind = message->message;
  if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN && kind != WM_KEYUP && kind != WM_SYSKEYUP && kind != WM_CHAR) {
    return false;
  }
  // Keys are recorded while an edit has the focus, and that edit becomes the
  // active one; on the buttons they work as on any dialog.
  const int focused = SlotOf(GetFocus());
  if (focused < 0) return false;
  state_.SetActive(focused);
  const UINT key = static_cast<UINT>(message->wParam);
  switch (kind) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!state_.OnKeyDown(key)) return false;
      ShowActive();
      ::SetFocus(GetDlgItem(ids_.edits[state_.active()]));
      return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return keystroke::CapturedKeyToken(key) != nullptr;
    case WM_CHAR:
      // The service splits a dial pair at its first "&".
      return state_.dial() && message->wParam == L'&';
    default:
      return false;
  }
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
      state_.SetActive(slot);
      ShowActive();
      return true;
    }
    if (code == EN_CHANGE && !showing_) {
      const std::wstring typed = fw::WindowText(control);
      const std::wstring& kept = state_.SetText(slot, typed);
      if (kept != typed) {
        // An "&" pasted into a dial edit: shown without it.
        showing_ = true;
        ::SetWindowTextW(control, kept.c_str());
        showing_ = false;
        ::SendMessageW(control, EM_SETSEL, kept.size(), kept.size());
      }
      UpdateOk();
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

void CKeystrokeDialog::OnOK() {
  if (!state_.Fits()) return;
  EndDialog(IDOK);
}

}  // namespace pages
