// The function-code table, the menus built by position, the custom
// controls' scaling, and the monitor ID.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/custom_dialog.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/controls/scale.h"
#include "settings_app/controls/field.h"
#include "settings_app/controls/tablet_selector.h"
#include "settings_app/controls/text_button.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/window.h"
#include "settings_app/display/monitors.h"
#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

TEST(FunctionCodes, TheTableTurnsCommandsIntoCodesAndBack) {
  size_t count = 0;
  const ctl::FunctionCommand* commands = ctl::FunctionCommands(&count);
  ASSERT_EQ(count, 24u);
  std::set<UINT> seen;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(seen.insert(commands[i].command).second) << commands[i].command;
    EXPECT_EQ(ctl::FunctionCodeOf(commands[i].command), commands[i].code);
    EXPECT_EQ(ctl::CommandOfFunctionCode(commands[i].code), commands[i].command);
  }
  struct Case {
    UINT command;
    int32_t code;
  };
  for (const Case& c : {Case{32783, 5}, Case{32786, 7}, Case{32818, 50}, Case{32830, 23},
                        Case{32807, 40}, Case{32799, 100}, Case{32798, 99}, Case{32800, 0},
                        Case{32789, 0}, Case{0, 0}}) {
    EXPECT_EQ(ctl::FunctionCodeOf(c.command), c.code) << c.command;
  }
  EXPECT_EQ(ctl::CommandOfFunctionCode(7), 32786u);  // the function menu's keystroke, not the dial's
  EXPECT_EQ(ctl::CommandOfFunctionCode(0), 0u);
  EXPECT_EQ(ctl::CommandOfFunctionCode(45), 0u);
}

TEST(FunctionMenu, TextsAndIdsAreReplacedByPosition) {
  vtest::EnglishTexts english;
  HMENU menu = ctl::BuildFunctionMenu(IDR_FUNCTION_MENU);
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_EQ(GetMenuItemCount(popup), 8);
  wchar_t text[64];
  GetMenuStringW(popup, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Mouse");
  EXPECT_EQ(GetMenuItemID(popup, 6), 32798u);
  EXPECT_EQ(GetMenuItemID(popup, 7), 32799u);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(popup, 2), 3), 32830u);
  EXPECT_EQ(ctl::MenuItemText(popup, 32783), L"Forward button");
  EXPECT_EQ(ctl::MenuItemText(popup, 32807), L"Run program...");
  DestroyMenu(menu);

  struct Case {
    UINT menu;
    int position;
    UINT command;
    const wchar_t* key;
  };
  const Case cases[] = {{IDR_SCREEN_MENU, 1, 32800, L"part..."},   {IDR_WORK_AREA_MENU, 0, 32816, L"all"},
                        {IDR_DIAL_MENU, 3, 32818, L"keyboard..."}, {IDR_DIAL_MENU, 6, 32799, L"default_value"},
                        {IDR_MODIFIER_MENU, 0, 32823, L"addspecialkeys"},
                        {IDR_ROTATION_MENU, 0, 32824, L"selectrotate"}};
  for (const Case& c : cases) {
    HMENU built = ctl::BuildFunctionMenu(c.menu);
    ASSERT_NE(built, nullptr) << c.menu;
    HMENU items = GetSubMenu(built, 0);
    EXPECT_EQ(GetMenuItemID(items, c.position), c.command) << c.menu;
    GetMenuStringW(items, c.position, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), res::LoadText(L"MENU", c.key)) << c.menu;
    DestroyMenu(built);
  }
  // Items that keep their resource texts.
  HMENU modifiers = ctl::BuildFunctionMenu(IDR_MODIFIER_MENU);
  EXPECT_EQ(ctl::MenuItemText(modifiers, 32821), L"Ctrl");
  DestroyMenu(modifiers);
  HMENU orientation = ctl::BuildFunctionMenu(IDR_ORIENTATION_MENU);
  EXPECT_EQ(ctl::MenuItemText(orientation, 32833), L"90°");
  DestroyMenu(orientation);
}

// A hidden top-level window to hold the child pages under test.
class Host {
 public:
  Host() : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  ~Host() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// A page that records the choices its menu button passes on.
class RecordingPage : public ctl::CCustomDialogEx {
 public:
  RecordingPage() : ctl::CCustomDialogEx(IDD_HOTKEY_PAGE) {}
  void OnMenuChoice(UINT control, UINT command) override {
    lastControl = control;
    lastCommand = command;
  }
  UINT lastControl = 0;
  UINT lastCommand = 0;
};

TEST(CustomComboBox, ShowsTheCheckedCommandAndPassesChoicesOn) {
  vtest::EnglishTexts english;
  Host host;
  RecordingPage page;
  ASSERT_TRUE(page.Create(host.get()));
  HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 0, 0, 80, 20, page.hwnd(),
                                reinterpret_cast<HMENU>(33002), nullptr, nullptr);
  ctl::CCustomComboBox combo;
  ASSERT_TRUE(combo.SubclassWindow(button));
  ASSERT_TRUE(combo.BuildMenu(IDR_FUNCTION_MENU, 32799, IDD_HOTKEY_PAGE, &page));
  EXPECT_EQ(combo.text(), L"Default");
  EXPECT_EQ(combo.ownerPageId(), static_cast<UINT>(IDD_HOTKEY_PAGE));
  EXPECT_EQ(page.lastCommand, 0u);  // building tells the page nothing

  combo.Choose(32783);
  EXPECT_EQ(page.lastControl, 33002u);
  EXPECT_EQ(page.lastCommand, 32783u);
  EXPECT_EQ(ctl::FunctionCodeOf(page.lastCommand), 5);
  EXPECT_EQ(combo.text(), L"Forward button");
  EXPECT_EQ(GetMenuState(combo.popup(), 32783, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(combo.popup(), 32799, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // Showing a stored code 7 checks the keystroke item without a choice.
  combo.SetCheckedCommand(ctl::CommandOfFunctionCode(7));
  EXPECT_EQ(combo.text(), L"Keystroke...");
  EXPECT_EQ(page.lastCommand, 32783u);
  page.DestroyWindow();
  EXPECT_EQ(fw::CWnd::BoundCount(), 0u);
}

// A page that counts the notices of its defaults button.
class CountingPage : public ctl::CCustomDialogEx {
 public:
  CountingPage() : ctl::CCustomDialogEx(IDD_HOTKEY_PAGE) {}
  int clicks = 0;
  int doubleClicks = 0;

 protected:
  bool OnCommand(WORD id, WORD code, HWND control) override {
    if (id == IDC_HOTKEY_DEFAULTS && code == BN_CLICKED) ++clicks;
    if (id == IDC_HOTKEY_DEFAULTS && code == BN_DOUBLECLICKED) ++doubleClicks;
    return ctl::CCustomDialogEx::OnCommand(id, code, control);
  }
};

// The pages' text button: drawn as a field of ours on the page, with a
// teal edge when the keyboard's focus is on it, and a button underneath.
TEST(TextButton, DrawsItsFieldOverThePageAndCountsEachClick) {
  Host host;
  CountingPage page;
  ASSERT_TRUE(page.Create(host.get()));
  ctl::CTextButton button;
  ASSERT_TRUE(button.SubclassDlgItem(IDC_HOTKEY_DEFAULTS, page.hwnd()));
  button.SetWindowText(L"Restore defaults");
  constexpr int kWidth = 120, kHeight = 28;
  ::MoveWindow(button, 10, 10, kWidth, kHeight, FALSE);

  auto render = [&] {
    fw::WindowDC screen(nullptr);
    auto buffer = std::make_unique<fw::BackBuffer>(screen.dc(), kWidth, kHeight);
    SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(buffer->dc()), PRF_CLIENT);
    return buffer;
  };
  // The buffer holds rows top-down, 0x00RRGGBB.
  auto pixel = [&](const fw::BackBuffer& buffer, int x, int y) {
    const uint32_t value = buffer.pixels()[y * kWidth + x];
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  };
  {
    auto drawn = render();
    ASSERT_TRUE(drawn->ok());
    EXPECT_EQ(pixel(*drawn, kWidth / 2, 0), ctl::field::kBorder);
    EXPECT_EQ(pixel(*drawn, 4, kHeight / 2), ctl::field::kFace);
    EXPECT_NE(pixel(*drawn, 0, 0), ctl::field::kFace) << "the page shows at the rounded corner";
  }
  SendMessageW(button, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  SetFocus(button);
  ASSERT_EQ(GetFocus(), button.hwnd());
  EXPECT_EQ(pixel(*render(), kWidth / 2, 0), ctl::field::kFocusBorder);

  // A quick second click is a second click, as on the system's buttons,
  // not a double click the page would ignore.
  const LPARAM inside = MAKELPARAM(kWidth / 2, kHeight / 2);
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
    SendMessageW(button, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, inside);
  }
  EXPECT_EQ(page.clicks, 2);
  EXPECT_EQ(page.doubleClicks, 0);
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(page.clicks, 3);
  page.DestroyWindow();
}

// The tablet selector keeps its own list and answers a drop-down list's
// messages; only a user's choice is told to the parent, once per change.
class TabletSelectorTest : public ::testing::Test {
 protected:
  static LRESULT CALLBACK Parent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) told.push_back(HIWORD(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
  }
  void SetUp() override {
    WNDCLASSW parentClass = {};
    parentClass.lpfnWndProc = Parent;
    parentClass.lpszClassName = L"SelectorTestParent";
    RegisterClassW(&parentClass);
    parent_ = CreateWindowExW(0, L"SelectorTestParent", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr,
                              nullptr);
    HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 0, 0, 150, 24, parent_,
                                  reinterpret_cast<HMENU>(IDC_TABLET_SELECTOR), nullptr, nullptr);
    ASSERT_TRUE(selector_.SubclassWindow(button));
    selector_.SetPlaceholder(L"No tablet");
    told.clear();
  }
  void TearDown() override { DestroyWindow(parent_); }
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(selector_, message, wParam, lParam);
  }
  LRESULT Add(const wchar_t* name, int at = -1) {
    return at < 0 ? Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name))
                  : Send(CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name));
  }
  std::wstring Text(int index) {
    wchar_t text[64] = {};
    if (Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)) >= 64) return L"(too long)";
    Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
  }
  std::wstring WindowText() {
    wchar_t text[64] = {};
    GetWindowTextW(selector_, text, 64);
    return text;
  }
  static inline std::vector<WORD> told;
  HWND parent_ = nullptr;
  ctl::CTabletSelector selector_;
};

TEST_F(TabletSelectorTest, AnswersTheListMessagesAndKeepsTheChosenTablet) {
  EXPECT_EQ(WindowText(), L"No tablet");  // what a screen reader says of an empty field
  EXPECT_EQ(Add(L"Corvex Studio M"), 0);
  EXPECT_EQ(Add(L"Corvex Pro L"), 1);
  // Places run from -1 (the end) to the count: one past is refused.
  EXPECT_EQ(Add(L"Corvex Display 13", 3), CB_ERR);
  EXPECT_EQ(Send(CB_INSERTSTRING, static_cast<WPARAM>(-2), reinterpret_cast<LPARAM>(L"Corvex Display 13")), CB_ERR);
  EXPECT_EQ(Send(CB_GETCOUNT), 2);
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Send(CB_SETCURSEL, 1), 1);
  EXPECT_EQ(WindowText(), L"Corvex Pro L");
  // A name put before the chosen one leaves the same tablet chosen.
  EXPECT_EQ(Add(L"Corvex Display 13", 0), 0);
  EXPECT_EQ(Send(CB_GETCURSEL), 2);
  EXPECT_EQ(Text(2), L"Corvex Pro L");
  EXPECT_EQ(Send(CB_GETLBTEXTLEN, 2), 12);
  EXPECT_EQ(Send(CB_GETLBTEXTLEN, 3), CB_ERR);
  EXPECT_EQ(Send(CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(L"")), CB_ERR);
  EXPECT_EQ(Send(CB_DELETESTRING, 3), CB_ERR);
  EXPECT_EQ(Send(CB_DELETESTRING, 0), 2);
  EXPECT_EQ(Send(CB_GETCURSEL), 1);
  EXPECT_EQ(Send(CB_DELETESTRING, 1), 1);  // the chosen one: none is chosen then
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Add(L"Corvex Intuo S", 1), 1);  // at the count: the end
  EXPECT_EQ(Text(1), L"Corvex Intuo S");
  EXPECT_EQ(Send(CB_DELETESTRING, 1), 1);
  EXPECT_EQ(Send(CB_SETCURSEL, 0), 0);
  EXPECT_EQ(Send(CB_SETCURSEL, 1), CB_ERR);
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(WindowText(), L"");
  Send(CB_RESETCONTENT);
  EXPECT_EQ(Send(CB_GETCOUNT), 0);
  EXPECT_EQ(WindowText(), L"No tablet");
  // The program's own choices tell the parent nothing.
  EXPECT_TRUE(told.empty());

  // The flag of the extended interface reads back as set.
  EXPECT_EQ(Send(CB_GETEXTENDEDUI), FALSE);
  Send(CB_SETEXTENDEDUI, TRUE);
  EXPECT_EQ(Send(CB_GETEXTENDEDUI), TRUE);
  EXPECT_EQ(Send(CB_GETDROPPEDSTATE), FALSE);
}

TEST_F(TabletSelectorTest, ArrowKeysChooseAndTellTheParentOfEachChange) {
  for (const wchar_t* name : {L"A", L"B", L"C"}) Add(name);
  EXPECT_NE(Send(WM_GETDLGCODE) & DLGC_WANTARROWS, 0) << "the dialog would take the arrows for moving on";
  struct Step {
    UINT key;
    int chosen;
    bool told;
  };
  const Step steps[] = {
      {VK_DOWN, 0, true},  {VK_DOWN, 1, true}, {VK_END, 2, true}, {VK_RIGHT, 2, false},
      {VK_DOWN, 2, false}, {VK_UP, 1, true},   {VK_HOME, 0, true}, {VK_LEFT, 0, false},
  };
  for (const Step& step : steps) {
    told.clear();
    Send(WM_KEYDOWN, step.key);
    EXPECT_EQ(Send(CB_GETCURSEL), step.chosen) << step.key;
    EXPECT_EQ(told, step.told ? std::vector<WORD>{CBN_SELCHANGE} : std::vector<WORD>{}) << step.key;
  }
  EXPECT_EQ(WindowText(), L"A");
}

// The list's menu runs a loop of its own, in which a tablet can come or go
// (the window reloads its list on a plug): a pick from a list that changed
// meanwhile would choose whatever now sits at that place.
TEST_F(TabletSelectorTest, APickFromAListThatChangedWhileOpenIsNotTaken) {
  for (const wchar_t* name : {L"A", L"B"}) Add(name);
  Send(CB_SETCURSEL, 0);
  static HWND selector;
  selector = selector_;
  // Within the menu's loop: "A" goes, "C" comes, and the second item is
  // picked; a later timer ends the menu should the keys not reach it.
  SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SendMessageW(selector, CB_DELETESTRING, 0, 0);
    SendMessageW(selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"C"));
    HWND menu = FindWindowW(L"#32768", nullptr);
    for (UINT key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
  });
  const UINT_PTR stop = SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
  selector_.OpenList();
  KillTimer(nullptr, stop);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Text(0), L"B");
}

TEST(Scaling, SizesFollowTheScreenFromTheReference) {
  struct Case {
    unsigned refW, refH, screenW, screenH;
    LONG width, height;
  };
  const Case cases[] = {{600, 534, 1440, 900, 600, 534},   {600, 534, 2880, 1800, 1200, 1068},
                        {756, 570, 2880, 1800, 1512, 1140}, {756, 570, 1440, 900, 756, 570},
                        {756, 570, 1920, 1080, 1008, 684},  {556, 400, 1366, 768, 527, 341}};
  for (const Case& c : cases) {
    SIZE size = ctl::ScaledSize(c.refW, c.refH, c.screenW, c.screenH);
    EXPECT_EQ(size.cx, c.width) << c.screenW;
    EXPECT_EQ(size.cy, c.height) << c.screenH;
  }
  EXPECT_EQ(ctl::MainWindowSize(2880, 1800).cx, 1512);
  RECT scaled = ctl::ScaleRect({10, 20, 31, 41}, 2.0, 1.5);
  EXPECT_EQ(scaled.left, 20);
  EXPECT_EQ(scaled.top, 30);
  EXPECT_EQ(scaled.right, 62);
  EXPECT_EQ(scaled.bottom, 61);
  ctl::Scale scale = ctl::Scale::For(2880, 1350);
  EXPECT_DOUBLE_EQ(scale.Font(20.0), 30.0);  // the smaller factor

  // The kept screen size is the system's, each side on its axis, and is
  // asked again after a display change.
  for (int pass = 0; pass < 2; ++pass) {
    const SIZE screen = ctl::ScreenSize();
    EXPECT_EQ(screen.cx, GetSystemMetrics(SM_CXSCREEN)) << "pass " << pass;
    EXPECT_EQ(screen.cy, GetSystemMetrics(SM_CYSCREEN)) << "pass " << pass;
    EXPECT_DOUBLE_EQ(ctl::Scale::Screen().sx, screen.cx / double(ctl::kReferenceWidth));
    ctl::ScreenChanged();
  }
}

int TextWidth(const std::wstring& text, double size) {
  fw::UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
  fw::UniqueFont font(ctl::CreateControlFont(size));
  fw::SelectScope select(dc.get(), font.get());
  SIZE extent = {};
  GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
  return extent.cx;
}

TEST(Scaling, TheFittingFontIsTheLargestAtWhichTheWidestTextFits) {
  const std::wstring shortName = L"Corvex S";
  const std::wstring longName = L"Corvex Studio M";
  const int room = TextWidth(longName, 12.0);  // just enough for the long name at 12
  ASSERT_GT(TextWidth(longName, 14.0), room) << "the font does not grow with its size";

  EXPECT_EQ(ctl::FittingFontSize({shortName}, room, 14.0, 11.0), 14.0);
  const double fitted = ctl::FittingFontSize({shortName, longName}, room, 14.0, 11.0);
  EXPECT_LT(fitted, 14.0);
  EXPECT_LE(TextWidth(longName, fitted), room);
  EXPECT_GT(TextWidth(longName, fitted + 0.5), room) << "a larger size would have fitted too";
  // Nothing fits a field this narrow: the smallest size, never a smaller one.
  EXPECT_EQ(ctl::FittingFontSize({longName}, 5, 14.0, 11.0), 11.0);
  EXPECT_EQ(ctl::FittingFontSize({}, 5, 14.0, 11.0), 14.0);
}

TEST(Scaling, APageGrowsToItsReferenceSizeAndItsControlsInProportion) {
  Host host;
  RecordingPage page;  // reference 600 x 534
  ASSERT_TRUE(page.Create(host.get()));
  const SIZE expected = ctl::ScaledSize(600, 534, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  RECT window = {};
  GetWindowRect(page.hwnd(), &window);
  EXPECT_EQ(window.right - window.left, expected.cx);
  EXPECT_EQ(window.bottom - window.top, expected.cy);
  // The template's restore button sits at (175, 180) of a 278 x 200 dialog-unit page.
  HWND button = GetDlgItem(page.hwnd(), IDC_HOTKEY_DEFAULTS);
  RECT rect = {};
  GetWindowRect(button, &rect);
  MapWindowPoints(nullptr, page.hwnd(), reinterpret_cast<POINT*>(&rect), 2);
  RECT client = page.ClientRect();
  EXPECT_NEAR(double(rect.left) / client.right, 175.0 / 278.0, 0.02);
  EXPECT_NEAR(double(rect.top) / client.bottom, 180.0 / 200.0, 0.02);
  page.DestroyWindow();
}

TEST(MonitorId, SumsTheModelPartOfTheDeviceId) {
  struct Case {
    const wchar_t* id;
    uint32_t sum;
  };
  const Case cases[] = {
      {L"MONITOR\\ABC1234\\{4d36e96e}\\0001", L'A' + L'B' + L'C' + L'1' + L'2' + L'3' + L'4'},
      {L"MONITOR\\X\\", L'X'},
      {L"MONITOR\\", 0},           // shorter than nine units
      {L"MONITOR\\ABC1234", 0},    // no backslash after the model
      {L"MONITOR\\\\\\", L'\\'},   // the part is the backslash at index 8
      {L"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(app::MonitorIdFromDeviceId(c.id), c.sum) << c.id;
  EXPECT_EQ(app::MonitorIdFromDeviceId(nullptr), 0u);
}

TEST(MonitorTables, EntryZeroHoldsTheDesktopAndTheUnionOfTheModes) {
  app::MonitorTables tables;
  app::EnumerateMonitors(tables);
  ASSERT_GE(tables.count, 1);
  ASSERT_LE(tables.count, 9);
  EXPECT_EQ(tables.logical[0].rect.right - tables.logical[0].rect.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  const RECT& all = tables.physical[0].rect;
  EXPECT_LE(all.left, 0);
  EXPECT_LE(all.top, 0);
  for (int k = 1; k <= tables.count; ++k) {
    EXPECT_GE(tables.physical[k].rect.left, all.left);
    EXPECT_LE(tables.physical[k].rect.right, all.right);
    EXPECT_NE(tables.logical[k].deviceName[0], L'\0');
  }
}

}  // namespace
