// The dialogs the pages open, run modally over an owner as the settings
// window runs them: each with a frame of its own says what it is in a title
// bar, sits centred on the window that opened it, and closes on Escape
// pressed as the keyboard gives it.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "settings_app/document/device_entry.h"
#include "settings_app/pages/function/keystroke_dialog.h"
#include "settings_app/pages/map/area_editors.h"
#include "settings_app/pages/map/monitor_dlg.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

// What runs next inside the modal loop; taken out before it runs, so that
// it may set the step after it.
std::function<void()> g_next;
void CALLBACK RunInModal(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  std::function<void()> step = std::move(g_next);
  g_next = nullptr;
  if (step) step();
}

// The shown dialog of this thread other than the owner.
HWND ShownDialog(HWND owner) {
  struct Found {
    HWND owner;
    HWND window = nullptr;
  } found{owner};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        wchar_t name[16] = {};
        GetClassNameW(w, name, 16);
        if (w != f->owner && std::wstring(name) == L"#32770" && IsWindowVisible(w)) {
          f->window = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

app::MonitorTables OneMonitor() {
  app::MonitorTables t;
  t.count = 1;
  t.physical[0].rect = t.logical[0].rect = {0, 0, 1920, 1080};
  t.physical[1].rect = t.logical[1].rect = {0, 0, 1920, 1080};
  t.physical[1].monitorId = t.logical[1].monitorId = 101u;
  return t;
}

struct Seen {
  bool shown = false;
  bool caption = false;
  std::wstring title;
  RECT dialog{};
  bool closedByEscape = false;
};

class DialogFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Away from the screen's centre, so that a dialog centred on the
    // screen or left at the owner's corner is told apart.
    owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 60, 40, 700, 560, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    g_next = nullptr;
    DestroyWindow(owner_);
  }

  // Runs the dialog; inside, looks at it, then presses Escape where the
  // keyboard focus is. A dialog that stays open is closed with `fallback`.
  Seen Run(fw::CDialog& dialog, int fallback) {
    Seen seen;
    HWND shown = nullptr;
    // Still open a moment after Escape: Escape did nothing.
    auto afterEscape = [&] {
      if (shown == nullptr || !IsWindow(shown) || !IsWindowVisible(shown)) return;
      seen.closedByEscape = false;
      PostMessageW(shown, WM_COMMAND, MAKEWPARAM(fallback, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(shown, fallback)));
    };
    auto look = [&] {
      shown = ShownDialog(owner_);
      if (shown == nullptr) return;
      seen.shown = true;
      const LONG style = GetWindowLongW(shown, GWL_STYLE);
      seen.caption = (style & WS_CAPTION) == WS_CAPTION;
      wchar_t title[100] = {};
      GetWindowTextW(shown, title, 100);
      seen.title = title;
      GetWindowRect(shown, &seen.dialog);
      HWND focus = GetFocus();
      HWND target = focus != nullptr && (focus == shown || IsChild(shown, focus)) ? focus : shown;
      PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
      seen.closedByEscape = true;
      g_next = afterEscape;
      SetTimer(nullptr, 0, 300, RunInModal);
    };
    g_next = look;
    SetTimer(nullptr, 0, 50, RunInModal);
    dialog.DoModal(owner_);
    g_next = nullptr;
    return seen;
  }

  void ExpectCentredOnOwner(const Seen& seen) {
    RECT owner{};
    GetWindowRect(owner_, &owner);
    const int ownerX = (owner.left + owner.right) / 2;
    const int ownerY = (owner.top + owner.bottom) / 2;
    EXPECT_NEAR((seen.dialog.left + seen.dialog.right) / 2, ownerX, 1);
    EXPECT_NEAR((seen.dialog.top + seen.dialog.bottom) / 2, ownerY, 1);
  }

  vtest::EnglishTexts english_;
  HWND owner_ = nullptr;
};

TEST_F(DialogFrames, TheEditorsAndTheColourDialogHaveATitleSitCentredAndCloseOnEscape) {
  DeviceEntry tablet;
  tablet.caps.maxX = 20000;
  tablet.caps.maxY = 12000;
  tablet.workMode.workAreaRight = 20000;
  tablet.workMode.workAreaBottom = 12000;
  corvex::ScreenMapRecord screen{};
  screen.screenMapRight = 1920;
  screen.screenMapBottom = 1080;

  struct Case {
    const char* name;
    std::function<std::unique_ptr<fw::CDialog>()> make;
    const wchar_t* title;
    int cancel;
    bool closesOnEscape;  // the keystroke dialog records Escape as a key
  };
  const Case cases[] = {
      {"screen area",
       [&] {
         auto editor = std::make_unique<mapping::CScreenSettingDlg>();
         editor->Prepare(screen, OneMonitor());
         return std::unique_ptr<fw::CDialog>(std::move(editor));
       },
       L"Screen area", IDC_SCREEN_CANCEL, true},
      {"tablet area",
       [&] {
         auto editor = std::make_unique<mapping::CWorkAreaSettingDlg>();
         editor->Prepare(tablet, nullptr);
         return std::unique_ptr<fw::CDialog>(std::move(editor));
       },
       L"Tablet area", IDC_WORK_CANCEL, true},
      {"display colour",
       [&] {
         auto colour = std::make_unique<mapping::CMonitorSettingDlg>();
         colour->Prepare(nullptr, RECT{0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", nullptr);
         return std::unique_ptr<fw::CDialog>(std::move(colour));
       },
       L"Display colour", IDC_MONITOR_CLOSE, true},
      {"keystroke",
       [&] { return std::unique_ptr<fw::CDialog>(std::make_unique<pages::CKeyboardSettingDlg>(L"")); }, nullptr,
       IDC_KEY_CANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<fw::CDialog> dialog = c.make();
    const Seen seen = Run(*dialog, c.cancel);
    ASSERT_TRUE(seen.shown);
    if (c.title != nullptr) {
      EXPECT_TRUE(seen.caption) << "no title bar";
      EXPECT_EQ(seen.title, c.title);
    }
    ExpectCentredOnOwner(seen);
    EXPECT_EQ(seen.closedByEscape, c.closesOnEscape);
  }
}

}  // namespace
