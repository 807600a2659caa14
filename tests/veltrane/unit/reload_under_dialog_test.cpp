// The settings window itself, in this process, under the checking heap:
// each event that reads tablets again or drops them (arrival, removal,
// display change, another program's change of the profile count, a
// reconnect, a restart of the service) arrives while each kind of the
// user's loops is open (a dialog, a mapping editor, a menu, a drag). The
// records stay alive under the loop, the reads come once it has closed, one
// per tablet, and what the loop chose is applied only to the settings it
// was opened on, the user told otherwise.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/framework/modal.h"
#include "settings_app/main/veltrane_dlg.h"
#include "settings_app/pages/map/map_geometry.h"
#include "settings_app/pages/map/map_page.h"
#include "settings_app/pages/pen/pen_page.h"
#include "settings_app/pages/user_notice.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/support/checked_heap.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

constexpr uint64_t kShown = 0x61;
constexpr uint64_t kOther = 0x62;

std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltraneReloadTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

void Pump(DWORD ms) {
  const ULONGLONG until = GetTickCount64() + ms;
  do {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  } while (GetTickCount64() < until);
}

template <class Page>
Page* FindPage(HWND window) {
  Page* found = nullptr;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr && found == nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    found = dynamic_cast<Page*>(fw::CWnd::FromHandle(child));
  }
  return found;
}

std::function<void()> g_inLoop;
void CALLBACK RunInLoop(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_inLoop) g_inLoop();
}

enum class Event { kArrival, kRemoval, kDisplays, kProfiles, kReconnect, kRestart };
enum class Loop { kKeystrokeDialog, kWorkAreaEditor, kScreenMenu, kCurveDrag };

const char* NameOf(Event event) {
  switch (event) {
    case Event::kArrival: return "another tablet arrives (3)";
    case Event::kRemoval: return "the tablet is unplugged (4)";
    case Event::kDisplays: return "the displays change (5)";
    case Event::kProfiles: return "another program changes the profile count (10)";
    case Event::kReconnect: return "the link reconnects";
    case Event::kRestart: return "the service restarts";
  }
  return "";
}

const char* NameOf(Loop loop) {
  switch (loop) {
    case Loop::kKeystrokeDialog: return "pen button's keystroke dialog";
    case Loop::kWorkAreaEditor: return "work-area editor";
    case Loop::kScreenMenu: return "screen-area menu";
    case Loop::kCurveDrag: return "pressure-curve drag";
  }
  return "";
}

class ReloadUnderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages::SetNoticeSink([this](pages::Notice notice) { notices.push_back(notice); });
    // The window's template names the class the program registers.
    WNDCLASSEXW dialogClass = {sizeof dialogClass};
    if (GetClassInfoExW(nullptr, L"#32770", &dialogClass)) {
      dialogClass.hInstance = GetModuleHandleW(nullptr);
      dialogClass.lpszClassName = corvex::kSettingsWindowClass;
      RegisterClassExW(&dialogClass);
    }
  }
  void TearDown() override {
    g_inLoop = nullptr;
    pages::SetNoticeSink(nullptr);
    fw::SetModalEndedHandler(nullptr);
  }

  fake::Tablet Tablet(uint64_t handle, uint32_t profiles = 1) {
    fake::Tablet tablet;
    tablet.handle = handle;
    tablet.penButtons = 3;
    tablet.profiles = profiles;
    return tablet;
  }

  // What the service does, and tells the window, for the event.
  void Deliver(Event event, HWND window) {
    switch (event) {
      case Event::kArrival:
        service->AddTablet(Tablet(kOther));
        PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventTabletArrival, kOther);
        break;
      case Event::kRemoval:
        service->RemoveTablet(kShown);
        PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventTabletRemoval, kShown);
        break;
      case Event::kDisplays:
        PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventDisplayChange, 0);
        break;
      case Event::kProfiles:
        service->ReplaceTablet(Tablet(kShown, 4));
        PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventSettingsReload, kShown);
        break;
      case Event::kReconnect:
        PostMessageW(window, WM_APP + 1, 0, 0);
        break;
      case Event::kRestart:
        // The service ends and starts again; started, it announces the
        // tablets it found.
        service->StopPipe();
        service->StartPipe();
        PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventTabletArrival, kShown);
        break;
    }
  }

  // Opens the loop, delivers the event inside it, lets the window handle
  // what it can, then ends the loop as the user's OK (or pick, or release)
  // would.
  void RunLoop(Loop loop, Event event, HWND window, pages::CPenSettingDlg& pen, pages::CMapSettingDlg& map) {
    auto inside = [&] {
      Deliver(event, window);
      Pump(300);
      EXPECT_FALSE(checked_heap::IsFreed(shownAtStart)) << "the records were freed under the loop";
      EXPECT_EQ(service->Count(0x1001), 0u) << "read under the loop";
    };
    switch (loop) {
      case Loop::kKeystrokeDialog: {
        pen.askKeystroke = [&](HWND, const std::wstring&) -> std::optional<std::wstring> {
          fw::ModalScope dialog;  // as the real dialog holds
          inside();
          return std::wstring(L"{CTRL}z");
        };
        pen.OnMenuChoice(IDC_PEN_BUTTON1, ctl::CommandOfFunctionCode(7));
        break;
      }
      case Loop::kWorkAreaEditor:
        g_inLoop = [&] {
          inside();
          HWND editor = nullptr;
          EnumThreadWindows(
              GetCurrentThreadId(),
              [](HWND w, LPARAM found) -> BOOL {
                if (IsWindowVisible(w) && GetDlgItem(w, IDC_WORK_OK) != nullptr) {
                  *reinterpret_cast<HWND*>(found) = w;
                  return FALSE;
                }
                return TRUE;
              },
              reinterpret_cast<LPARAM>(&editor));
          // An unplug has closed it already.
          if (editor != nullptr) {
            SetDlgItemTextW(editor, IDC_WORK_RIGHT, L"7000");
            SendMessageW(editor, WM_COMMAND, MAKEWPARAM(IDC_WORK_OK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(editor, IDC_WORK_OK)));
          }
        };
        SetTimer(nullptr, 0, 50, RunInLoop);
        map.OnMenuChoice(IDC_WORK_AREA_MENU, mapping::kWorkPart);
        break;
      case Loop::kScreenMenu: {
        auto* menu = dynamic_cast<ctl::CCustomComboBox*>(fw::CWnd::FromHandle(map.GetDlgItem(IDC_SCREEN_MENU)));
        ASSERT_NE(menu, nullptr);
        // A menu tracks only over a window that shows.
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_TAB_MAP, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_TAB_MAP)));
        Pump(100);
        g_inLoop = [&] {
          inside();
          EndMenu();
        };
        SetTimer(nullptr, 0, 50, RunInLoop);
        menu->Click();
        break;
      }
      case Loop::kCurveDrag: {
        HWND area = pen.GetDlgItem(IDC_CURVE_AREA);
        const RECT middle = pen.curveArea().handles().middle;
        const POINT grab = {(middle.left + middle.right) / 2, (middle.top + middle.bottom) / 2};
        SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab.x, grab.y));
        ASSERT_TRUE(pen.curveArea().dragging());
        SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grab.x - 20, grab.y - 30));
        inside();
        SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(grab.x - 20, grab.y - 30));
        break;
      }
    }
  }

  size_t SetsSent() {
    size_t sets = 0;
    for (const fake::Request& request : service->Requests()) {
      if (request.command >= 0x2000 && request.command < 0x3000) ++sets;
    }
    return sets;
  }

  vtest::EnglishTexts english;
  std::unique_ptr<fake::FakeService> service;
  std::vector<pages::Notice> notices;
  const void* shownAtStart = nullptr;
};

TEST_F(ReloadUnderDialogTest, EveryEventUnderEveryLoopWaitsForItAndAppliesOnlyToTheSameSettings) {
  struct Expected {
    Event event;
    bool applied;       // what the loop chose reaches the service
    size_t infoReads;   // tablets read again once the loop has closed
  };
  const Expected events[] = {
      {Event::kArrival, true, 1},    {Event::kRemoval, false, 0},   {Event::kDisplays, true, 0},
      {Event::kProfiles, false, 1},  {Event::kReconnect, false, 1}, {Event::kRestart, false, 1},
  };
  for (Loop loop : {Loop::kKeystrokeDialog, Loop::kWorkAreaEditor, Loop::kScreenMenu, Loop::kCurveDrag}) {
    for (const Expected& expected : events) {
      SCOPED_TRACE(std::string(NameOf(loop)) + ", " + NameOf(expected.event));
      checked_heap::CheckedHeapScope checked;
      const std::wstring pipe = UniquePipe();
      service = std::make_unique<fake::FakeService>(pipe, false);
      service->AddTablet(Tablet(kShown));
      svclink::LinkOptions options;
      options.pipeName = pipe;
      options.servicePath = L"C:\\nowhere\\Doskary.exe";
      options.exchangeTimeoutMs = 1500;
      options.startWaitMs = 10;
      auto window = std::make_unique<app::CVeltraneDlg>(false, options);
      ASSERT_TRUE(window->Create(nullptr));
      pages::CPenSettingDlg* pen = nullptr;
      pages::CMapSettingDlg* map = nullptr;
      for (int i = 0; i < 200 && (map == nullptr || pen == nullptr || !window->selectedDevice()->recordsLoaded);
           ++i) {
        Pump(20);
        pen = FindPage<pages::CPenSettingDlg>(window->hwnd());
        map = FindPage<pages::CMapSettingDlg>(window->hwnd());
        ASSERT_NE(window->selectedDevice(), nullptr);
      }
      ASSERT_NE(pen, nullptr);
      ASSERT_NE(map, nullptr);
      ASSERT_EQ(pen->device(), window->selectedDevice());
      ASSERT_EQ(map->device(), window->selectedDevice());
      shownAtStart = window->selectedDevice();
      ASSERT_TRUE(checked_heap::Owns(shownAtStart));
      Pump(200);
      service->ClearRequests();
      notices.clear();

      RunLoop(loop, expected.event, window->hwnd(), *pen, *map);
      // The loop has closed: what waited is read now, once.
      Pump(800);

      EXPECT_EQ(service->Count(0x1001), expected.infoReads);
      if (loop == Loop::kScreenMenu) {
        // The menu is closed without a pick: nothing to apply or tell.
        EXPECT_EQ(SetsSent(), 0u);
        EXPECT_TRUE(notices.empty());
      } else if (expected.applied) {
        EXPECT_GE(SetsSent(), 1u);
        EXPECT_TRUE(notices.empty());
      } else {
        EXPECT_EQ(SetsSent(), 0u);
        ASSERT_EQ(notices.size(), 1u);
        const pages::Notice told = loop == Loop::kWorkAreaEditor && expected.event == Event::kRemoval
                                       ? pages::Notice::kClosedByUnplug
                                       : pages::Notice::kTabletChanged;
        EXPECT_EQ(notices[0], told);
      }
      window->DestroyWindow();
      fw::SetModalEndedHandler(nullptr);
      window.reset();
      service.reset();
    }
  }
}

}  // namespace
