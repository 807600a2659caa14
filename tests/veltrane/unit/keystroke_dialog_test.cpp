// The two keystroke dialogs driven as a user would: keys posted to the edit
// they are pressed in, the modifier menu, Clear, Delete, OK and Cancel.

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

// Keys as the keyboard delivers them to the window that has the focus.
// Alt and the keys pressed with it come as system keys.
struct Keys {
  HWND target;
  bool alt = false;
  void Send(UINT message, UINT key, LPARAM flags) {
    const bool system = alt || key == VK_MENU;
    const LPARAM context = alt ? (1 << 29) : 0;
    PostMessageW(target, system ? message + (WM_SYSKEYDOWN - WM_KEYDOWN) : message, key, flags | context);
  }
  Keys& Down(UINT key) {
    Send(WM_KEYDOWN, key, 1);
    if (key == VK_MENU) alt = true;
    return *this;
  }
  Keys& Up(UINT key) {
    if (key == VK_MENU) alt = false;
    Send(WM_KEYUP, key, 0xC0000001);
    return *this;
  }
  Keys& Tap(UINT key) { return Down(key).Up(key); }
  void Deliver() { fw::PumpWaitingMessages(); }
};

void Click(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  fw::PumpWaitingMessages();
}

std::wstring Title(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

class KeystrokeDialogTest : public ::testing::Test {
 protected:
  vtest::EnglishTexts english_;
};

TEST_F(KeystrokeDialogTest, KeysAreRecordedAsPressedAndShownAsWritten) {
  pages::CKeyboardSettingDlg dialog(L"{F5}", L"K3:");  // as the key's label reads
  ASSERT_TRUE(dialog.Create(nullptr));
  ShowWindow(dialog.hwnd(), SW_SHOW);
  fw::PumpWaitingMessages();
  HWND edit = GetDlgItem(dialog.hwnd(), IDC_KEY_EDIT);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"F5");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_CLEAR), L"Clear");
  EXPECT_EQ(Title(dialog.hwnd()), L"Keystroke for K3");

  Keys{edit}.Tap(VK_F5).Down(VK_CONTROL).Tap('Z').Up(VK_CONTROL).Tap(VK_RETURN).Deliver();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"F5 F5 Ctrl+Z Enter");
  EXPECT_EQ(dialog.result(), L"{F5}{F5}{CTRL}z{ENTER}");
  ASSERT_NE(dialog.hwnd(), nullptr);  // Enter was recorded, not taken as OK

  // Alt comes as a system key and opens no menu; Print Screen as its key-up.
  Keys{edit}.Down(VK_MENU).Tap(VK_F4).Up(VK_MENU).Up(VK_SNAPSHOT).Deliver();
  EXPECT_EQ(dialog.result(), L"{F5}{F5}{CTRL}z{ENTER}{ALT}{F4}{PRINT SCREEN}");

  // The Windows key, which the shell keeps, from the menu.
  Click(dialog.hwnd(), IDC_KEY_CLEAR);
  Keys{edit}.Tap(VK_F5).Deliver();
  dialog.OnMenuChoice(IDC_KEY_MODIFIERS, ID_MOD_WIN);
  Keys{edit}.Tap('E').Deliver();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"F5 Win+E");
  // The menu button names the menu again after a choice.
  auto* button = dynamic_cast<ctl::CCustomComboBox*>(fw::CWnd::FromHandle(GetDlgItem(dialog.hwnd(), IDC_KEY_MODIFIERS)));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->checkedCommand(), 32823u);

  // Delete takes the last key as shown: the chord whole.
  Click(dialog.hwnd(), IDC_KEY_DELETE);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"F5");
  Click(dialog.hwnd(), IDC_KEY_CLEAR);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"");
  // On a button, keys work the button's way and record nothing.
  Keys{GetDlgItem(dialog.hwnd(), IDC_KEY_CLEAR)}.Tap(VK_F5).Deliver();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"");
  // Nothing typed or pasted into the edit changes the keystroke.
  SendMessageW(edit, WM_CHAR, L'q', 1);
  SendMessageW(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_KEY_EDIT), L"");
  Keys{edit}.Tap(VK_PRIOR).Deliver();
  Click(dialog.hwnd(), IDC_KEY_OK);
  EXPECT_EQ(dialog.result(), L"{PAGE UP}");
  EXPECT_EQ(dialog.hwnd(), nullptr);  // OK ended it
}

TEST_F(KeystrokeDialogTest, OkIsRefusedWhileTheStringIsTooLong) {
  pages::CKeyboardSettingDlg dialog(std::wstring(1036, L'a'));
  ASSERT_TRUE(dialog.Create(nullptr));
  ShowWindow(dialog.hwnd(), SW_SHOW);
  fw::PumpWaitingMessages();
  EXPECT_EQ(Title(dialog.hwnd()), L"Keystroke");  // for no button named
  HWND ok = GetDlgItem(dialog.hwnd(), IDC_KEY_OK);
  EXPECT_TRUE(IsWindowEnabled(ok));
  Keys{GetDlgItem(dialog.hwnd(), IDC_KEY_EDIT)}.Tap(VK_F1).Deliver();  // 1040 characters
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
  HWND decrease = GetDlgItem(dialog.hwnd(), IDC_DIAL_DECREASE);
  HWND increase = GetDlgItem(dialog.hwnd(), IDC_DIAL_INCREASE);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE), L"");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_INCREASE), L"Ctrl+=");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE_LABEL), L"Anticlockwise:");

  // Shift+7 types "&" on a US layout: never recorded in a dial edit.
  Keys{decrease}.Down(VK_CONTROL).Tap(VK_OEM_MINUS).Up(VK_CONTROL).Down(VK_SHIFT).Tap('7').Up(VK_SHIFT).Deliver();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE), L"Ctrl+-");

  Keys{increase}.Tap(VK_UP).Deliver();
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_INCREASE), L"Ctrl+= Up");
  // Delete acts on the edit the keys went to last.
  Click(dialog.hwnd(), IDC_DIAL_DELETE);
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_INCREASE), L"Ctrl+=");
  EXPECT_EQ(ItemText(dialog.hwnd(), IDC_DIAL_DECREASE), L"Ctrl+-");
  Click(dialog.hwnd(), IDC_DIAL_OK);
  EXPECT_EQ(dialog.result(), L"{CTRL}-&{CTRL}=");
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
    Keys{edit}.Tap(VK_F2);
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
