// The two keystroke dialogs driven as a user would: keys posted to the
// focused edit, the modifier menu, Clear, Delete, OK and Cancel.

#include "settings_app/pages/function/keystroke_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "settings_app/framework/app.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[2048] = {};
  GetDlgItemTextW(dialog, id, text, 2048);
  return text;
}

// Gives a control of the dialog the keyboard focus and waits until it has
// it: a dialog that is not yet the active window can leave the focus where
// it was, and keys meant for an edit then reach the dialog (Enter ends it).
// Other test programs share the desktop and can take the focus away; the
// control asked for last gets it back before each key.
HWND focusWanted = nullptr;

void Focus(HWND control) {
  focusWanted = control;
  SetForegroundWindow(GetAncestor(control, GA_ROOT));
  for (int attempt = 0; attempt < 100 && GetFocus() != control; ++attempt) {
    SetFocus(control);
    fw::PumpWaitingMessages();
    if (GetFocus() != control) Sleep(20);
  }
  ASSERT_EQ(GetFocus(), control);
}

// A key as the keyboard delivers it to the focused window: down and up,
// or, for a key that types, the character the layout gives for it (the
// message loop would translate a posted key-down by the real keyboard's
// state, which a test does not set).
void PressKey(UINT key, wchar_t typed = 0) {
  if (focusWanted != nullptr && IsWindow(focusWanted) && GetFocus() != focusWanted) Focus(focusWanted);
  HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr);
  if (typed != 0) {
    PostMessageW(focus, WM_CHAR, typed, 1);
  } else {
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  }
  fw::PumpWaitingMessages();
}

void Click(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  fw::PumpWaitingMessages();
}

class KeystrokeDialogTest : public ::testing::Test {
 protected:
  vtest::EnglishTexts english_;
};

TEST_F(KeystrokeDialogTest, CapturedKeysBecomeTokensAndTypedKeysText) {
  pages::CKeyboardSettingDlg dialog(L"{F5}");
  ASSERT_TRUE(dialog.Create(nullptr));
  ShowWindow(dialog.hwnd(), SW_SHOW);
  Focus(GetDlgItem(dialog.hwnd(), IDC_KEY_EDIT));
  fw::PumpWaitingMessages();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"{F5}");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_CLEAR), L"Clear");

  PressKey(VK_F5);
  PressKey(VK_CONTROL);  // modifiers come from the menu only
  PressKey(VK_RETURN);   // recorded, the dialog stays open
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"{F5}{F5}{ENTER}");
  ASSERT_NE(dialog.hwnd(), nullptr);

  dialog.OnMenuChoice(IDC_KEY_MODIFIERS, 32821);
  PressKey('C', L'c');
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"{F5}{F5}{ENTER}{CTRL}c");
  EXPECT_EQ(dialog.result(), L"{F5}{F5}{ENTER}{CTRL}c");
  // The menu button names the menu again after a choice.
  auto* button = dynamic_cast<ctl::CCustomComboBox*>(fw::CWnd::FromHandle(GetDlgItem(dialog.hwnd(), IDC_KEY_MODIFIERS)));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->checkedCommand(), 32823u);

  Click(dialog.hwnd(), IDC_KEY_DELETE);
  Click(dialog.hwnd(), IDC_KEY_DELETE);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"{F5}{F5}{ENTER}");
  Click(dialog.hwnd(), IDC_KEY_CLEAR);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"");
  // On a button, keys work the button's way and record nothing.
  Focus(GetDlgItem(dialog.hwnd(), IDC_KEY_CLEAR));
  PressKey(VK_F5);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"");
  Focus(GetDlgItem(dialog.hwnd(), IDC_KEY_EDIT));
  PressKey(VK_PRIOR);
  Click(dialog.hwnd(), IDC_KEY_OK);
  EXPECT_EQ(dialog.result(), L"{PAGE UP}");
  EXPECT_EQ(dialog.hwnd(), nullptr);  // OK ended it
}

TEST_F(KeystrokeDialogTest, OkIsRefusedWhileTheStringIsTooLong) {
  pages::CKeyboardSettingDlg dialog(std::wstring(1036, L'a'));
  ASSERT_TRUE(dialog.Create(nullptr));
  ShowWindow(dialog.hwnd(), SW_SHOW);
  Focus(GetDlgItem(dialog.hwnd(), IDC_KEY_EDIT));
  fw::PumpWaitingMessages();
  HWND ok = GetDlgItem(dialog.hwnd(), IDC_KEY_OK);
  EXPECT_TRUE(IsWindowEnabled(ok));
  PressKey(VK_F1);  // 1040 characters
  EXPECT_FALSE(IsWindowEnabled(ok));
  Click(dialog.hwnd(), IDC_KEY_OK);  // Wine clicks disabled buttons too
  EXPECT_NE(dialog.hwnd(), nullptr);
  Click(dialog.hwnd(), IDC_KEY_DELETE);
  EXPECT_TRUE(IsWindowEnabled(ok));
  Click(dialog.hwnd(), IDC_KEY_CANCEL);
  EXPECT_EQ(dialog.hwnd(), nullptr);
}

TEST_F(KeystrokeDialogTest, TheDialDialogEditsEachDirectionAndRefusesAmpersands) {
  pages::CDialKeyboardSettingDlg dialog(L"{CTRL}=");  // an old string without "&"
  ASSERT_TRUE(dialog.Create(nullptr));
  ShowWindow(dialog.hwnd(), SW_SHOW);
  fw::PumpWaitingMessages();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE), L"");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_INCREASE), L"{CTRL}=");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE_LABEL), L"Anticlockwise:");

  Focus(GetDlgItem(dialog.hwnd(), IDC_DIAL_DECREASE));
  fw::PumpWaitingMessages();
  dialog.OnMenuChoice(IDC_DIAL_MODIFIERS, 32821);
  PressKey('7', L'&');  // Shift+7 on a US layout: never typed
  PressKey(VK_OEM_MINUS, L'-');
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE), L"{CTRL}-");

  // A paste holding "&" keeps the rest.
  SetDlgItemTextW(dialog.hwnd(), IDC_DIAL_INCREASE, L"{CTRL}&+");
  fw::PumpWaitingMessages();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_INCREASE), L"{CTRL}+");

  Focus(GetDlgItem(dialog.hwnd(), IDC_DIAL_INCREASE));
  fw::PumpWaitingMessages();
  PressKey(VK_UP);
  // The menu button takes the focus; the increase edit stays the active one.
  Focus(GetDlgItem(dialog.hwnd(), IDC_DIAL_MODIFIERS));
  Click(dialog.hwnd(), IDC_DIAL_DELETE);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_INCREASE), L"{CTRL}+");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE), L"{CTRL}-");
  Click(dialog.hwnd(), IDC_DIAL_OK);
  EXPECT_EQ(dialog.result(), L"{CTRL}-&{CTRL}+");
}

// The open keystroke dialog of this thread, or null.
HWND OpenKeystrokeDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        if (!IsWindowVisible(window) ||
            (GetDlgItem(window, IDC_KEY_OK) == nullptr && GetDlgItem(window, IDC_DIAL_OK) == nullptr)) {
          return TRUE;
        }
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Drives the modal dialog from a timer, as the page would see it. The
// dialog is looked for among the thread's windows, not taken as the active
// one: a test program beside this one can hold the activation, and a tick
// that found nothing would leave the dialog open for ever.
struct ModalScript {
  static ModalScript* current;
  bool pressOk = false;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = OpenKeystrokeDialog();
    if (dialog == nullptr) return;  // not shown yet: the next tick
    KillTimer(nullptr, timer);
    HWND edit = GetDlgItem(dialog, IDC_KEY_EDIT);
    if (edit == nullptr) edit = GetDlgItem(dialog, IDC_DIAL_INCREASE);
    Focus(edit);
    PostMessageW(edit, WM_KEYDOWN, VK_F2, 1);
    const int ok = GetDlgItem(dialog, IDC_KEY_OK) ? IDC_KEY_OK : IDC_DIAL_OK;
    const int cancel = GetDlgItem(dialog, IDC_KEY_CANCEL) ? IDC_KEY_CANCEL : IDC_DIAL_CANCEL;
    const int id = current->pressOk ? ok : cancel;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }
};
ModalScript* ModalScript::current = nullptr;

TEST_F(KeystrokeDialogTest, TheCallerGetsTheStringAfterOkAndNothingAfterCancel) {
  struct Case {
    bool dial;
    bool ok;
    std::optional<std::wstring> expected;
  };
  const Case cases[] = {
      {false, true, L"x{F2}"},
      {false, false, std::nullopt},
      {true, true, L"&x{F2}"},
      {true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    ModalScript script;
    script.pressOk = c.ok;
    ModalScript::current = &script;
    SetTimer(nullptr, 0, 50, &ModalScript::Tick);
    std::optional<std::wstring> got = c.dial ? pages::AskDialKeystroke(nullptr, L"x") : pages::AskKeystroke(nullptr, L"x");
    EXPECT_EQ(got, c.expected) << c.dial << c.ok;
  }
  ModalScript::current = nullptr;
}

}  // namespace
