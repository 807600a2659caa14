// The controls the window draws itself show where the keyboard is: a page
// tab and a menu button drawn focused differ from the same control drawn
// without the focus, by a ring in the focus colour.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "settings_app/controls/custom_button.h"
#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/custom_dialog.h"
#include "settings_app/controls/field.h"
#include "settings_app/framework/handles.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

class Page : public ctl::CCustomDialogEx {
 public:
  Page() : ctl::CCustomDialogEx(IDD_HOTKEY_PAGE) {}
};

int FocusPixels(HWND button) {
  RECT client{};
  GetClientRect(button, &client);
  fw::WindowDC screen(nullptr);
  fw::BackBuffer buffer(screen.dc(), client.right, client.bottom);
  if (!buffer.ok()) return -1;
  SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(buffer.dc()), PRF_CLIENT);
  const COLORREF ring = ctl::field::kFocusBorder;
  const uint32_t wanted = (GetRValue(ring) << 16) | (GetGValue(ring) << 8) | GetBValue(ring);
  int count = 0;
  for (int i = 0; i < client.right * client.bottom; ++i) count += (buffer.pixels()[i] & 0xFFFFFF) == wanted;
  return count;
}

TEST(KeyboardFocus, ATabAndAMenuButtonShowWhereTheKeyboardIs) {
  vtest::EnglishTexts english;
  vtest::Host host;
  Page page;
  ASSERT_TRUE(page.Create(host.get()));
  page.ShowWindow(SW_SHOW);
  ctl::CCustomButton tab;
  ctl::CCustomComboBox menu;
  struct Case {
    const char* name;
    std::function<HWND(HWND)> make;
  };
  const Case cases[] = {
      {"page tab",
       [&](HWND made) {
         tab.SubclassWindow(made);
         tab.SetImages(IDB_TAB_PEN, IDB_TAB_PEN_SELECTED, IDB_MAIN_SKIN, ctl::CCustomButton::kImageAndText);
         tab.SetText(L"Pen", 40, RGB(39, 49, 61), RGB(255, 255, 255));
         return tab.hwnd();
       }},
      {"menu button",
       [&](HWND made) {
         menu.SubclassWindow(made);
         menu.BuildMenu(IDR_FUNCTION_MENU, 0, IDD_HOTKEY_PAGE, &page);
         menu.SetImages(IDB_MENU_ARROW, IDB_MENU_FIELD);
         return menu.hwnd();
       }},
  };
  int id = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND made = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 10, 10, 160,
                                40, page.hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(++id)), nullptr,
                                nullptr);
    HWND button = c.make(made);
    ASSERT_NE(button, nullptr);
    const int unfocused = FocusPixels(button);
    ASSERT_GE(unfocused, 0);
    SetFocus(button);
    ASSERT_EQ(GetFocus(), button);
    // The keyboard in use (Wine keeps no hidden cues to test the mouse's case).
    SendMessageW(button, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    EXPECT_GT(FocusPixels(button), unfocused + 40) << "no ring in the focus colour";
    SetFocus(nullptr);
    DestroyWindow(button);
  }
  page.DestroyWindow();
}

}  // namespace
