// The controls the window draws itself show where the keyboard is: a page
// tab and a menu button drawn focused differ from the same control drawn
// without the focus, by a ring in the focus colour. A menu button's menu
// is read at the controls' size.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "settings_app/controls/custom_button.h"
#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/custom_dialog.h"
#include "settings_app/controls/field.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/controls/scale.h"
#include "settings_app/controls/text_fit.h"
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

std::function<void()> g_inMenu;
void CALLBACK RunInMenu(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  std::function<void()> step = std::move(g_inMenu);
  g_inMenu = nullptr;
  if (step) step();
}

// The menu a menu button opens is read in the controls' font, not the
// system's small menu font (Chinese was hard to read in it); once it closes
// its items are text items again.
TEST(MenuButtonMenu, ShowsItsItemsAtAReadableSizeAndLeavesTheMenuAsBuilt) {
  vtest::LanguageScope restore;
  res::SetLanguageFile(vtest::BinFolder() + L"\\language\\Chinesesimplified.ini");
  vtest::Host host;
  Page page;
  ASSERT_TRUE(page.Create(host.get()));
  page.ShowWindow(SW_SHOW);
  HWND made = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 160, 40, page.hwnd(),
                              reinterpret_cast<HMENU>(5100), nullptr, nullptr);
  ctl::CCustomComboBox menu;
  ASSERT_TRUE(menu.SubclassWindow(made));
  ASSERT_TRUE(menu.BuildMenu(IDR_FUNCTION_MENU, 0, IDD_HOTKEY_PAGE, &page));
  HMENU popup = menu.popup();
  const std::wstring before = ctl::MenuItemText(popup, ID_FN_RCLICK);
  ASSERT_FALSE(before.empty());

  // The tallest band of rows with ink in the open menu: its glyphs' height.
  int tallestInk = 0;
  int looks = 0;
  std::function<void()> look;
  look = [&] {
    HWND window = FindWindowW(L"#32768", nullptr);
    while (window != nullptr && !IsWindowVisible(window)) window = FindWindowExW(nullptr, window, L"#32768", nullptr);
    RECT place{};
    if (window != nullptr && GetWindowRect(window, &place)) {
      const int w = place.right - place.left;
      const int h = place.bottom - place.top;
      fw::WindowDC screen(nullptr);
      fw::BackBuffer buffer(screen.dc(), w, h);
      if (buffer.ok()) {
        BitBlt(buffer.dc(), 0, 0, w, h, screen.dc(), place.left, place.top, SRCCOPY);
        int run = 0;
        // Inside the frame, past the check margin.
        for (int y = 3; y < h - 3; ++y) {
          bool ink = false;
          for (int x = w / 8; x < w - w / 4 && !ink; ++x) ink = (buffer.pixels()[y * w + x] & 0xFF) < 0x60;
          run = ink ? run + 1 : 0;
          tallestInk = std::max(tallestInk, run);
        }
      }
    }
    // Not drawn yet: a look again a moment later.
    if (tallestInk < 3 && ++looks < 20) {
      g_inMenu = look;
      SetTimer(nullptr, 0, 100, RunInMenu);
      return;
    }
    EndMenu();
  };
  g_inMenu = look;
  SetTimer(nullptr, 0, 200, RunInMenu);
  menu.Click();
  g_inMenu = nullptr;
  // A readable line's characters are at least this tall.
  fw::UniqueFont readable(ctl::CreateControlFont(ctl::kSmallestReadableSize));
  LOGFONTW logical = {};
  GetObjectW(readable.get(), sizeof logical, &logical);
  EXPECT_GE(tallestInk, std::abs(logical.lfHeight) * 3 / 4) << "the menu's characters are too small to read";

  // Closed: the items are text again, as the page reads them.
  EXPECT_EQ(ctl::MenuItemText(popup, ID_FN_RCLICK), before);
  MENUITEMINFOW info = {sizeof info};
  info.fMask = MIIM_FTYPE;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 0, TRUE, &info));
  EXPECT_EQ(info.fType & MFT_OWNERDRAW, 0u);
  page.DestroyWindow();
}

}  // namespace
