// A dialog opened on a tablet's records, and what happens to its OK when
// the window read those records again, or dropped them, while it was open:
// under the checking heap a write into records the window freed faults at
// once; the change is not applied to another tablet or to records read
// since, and the user is told.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings_app/controls/function_menu.h"
#include "settings_app/framework/modal.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/function/assignment_page.h"
#include "settings_app/pages/pen/pen_buttons.h"
#include "settings_app/pages/pen/pen_page.h"
#include "settings_app/pages/user_notice.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/support/checked_heap.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

constexpr uint64_t kTablet = 0x51;
constexpr uint64_t kOtherTablet = 0x77;

std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltraneStaleTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

// What the window did to the page's tablet while a dialog was open.
enum class Event {
  kSettingsReloaded,  // event 10 with more profiles: the records read again in place
  kUnplugged,         // event 4: the entry freed, the page given none
  kReadAgain,         // a reconnect, a restart, a second arrival: a new entry of the same tablet
  kOtherSelected,     // an arrival, then the other tablet chosen
};

const char* NameOf(Event event) {
  switch (event) {
    case Event::kSettingsReloaded: return "settings reloaded";
    case Event::kUnplugged: return "unplugged";
    case Event::kReadAgain: return "read again";
    case Event::kOtherSelected: return "another tablet selected";
  }
  return "";
}

class HotkeyPage : public pages::CAssignmentPage {
 public:
  HotkeyPage() : CAssignmentPage(assign::PageKind::kHotkey) {}
  std::function<std::optional<std::wstring>()> ask;

 protected:
  std::optional<std::wstring> AskKeystrokeFor(const std::wstring&) override { return ask(); }
  std::optional<std::wstring> AskProgramFor(const std::wstring&) override { return ask(); }
};

class StaleDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages::SetNoticeSink([this](pages::Notice notice) { notices.push_back(notice); });
    const std::wstring name = UniquePipe();
    service = std::make_unique<fake::FakeService>(name, false);
    for (uint64_t handle : {kTablet, kOtherTablet}) {
      fake::Tablet tablet;
      tablet.handle = handle;
      tablet.penButtons = 3;
      service->AddTablet(tablet);
    }
    svclink::LinkOptions options;
    options.pipeName = name;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link = std::make_unique<svclink::CServiceLink>(options);
    ASSERT_TRUE(link->ConnectPipe());
    host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    pages::SetNoticeSink(nullptr);
    if (host != nullptr) DestroyWindow(host);
    link.reset();
    service.reset();
  }

  std::unique_ptr<DeviceEntry> Load(uint64_t handle) {
    auto entry = std::make_unique<DeviceEntry>();
    entry->deviceHandle = handle;
    link->LoadDevice(*entry);
    entry->layout.hotkeys.clear();
    for (int i = 0; i < 8; ++i) entry->layout.hotkeys.push_back({L"", 150, 20 + 60 * i, 320, 56 + 60 * i});
    return entry;
  }

  // Does to the page what the window did on the event, as it did it before
  // it learned to wait for the dialog.
  void Deliver(Event event, ctl::CCustomDialogEx& page) {
    switch (event) {
      case Event::kSettingsReloaded: {
        fake::Tablet more;
        more.handle = kTablet;
        more.penButtons = 3;
        more.profiles = 6;
        service->ReplaceTablet(more);
        link->LoadDevice(*shown);
        page.SetDevice(shown.get());
        break;
      }
      case Event::kUnplugged:
        service->RemoveTablet(kTablet);
        page.SetDevice(nullptr);
        shown.reset();
        break;
      case Event::kReadAgain:
        page.SetDevice(nullptr);
        shown = Load(kTablet);
        page.SetDevice(shown.get());
        break;
      case Event::kOtherSelected:
        other = Load(kOtherTablet);
        page.SetDevice(other.get());
        break;
    }
  }

  // The settings the service was sent for any tablet (reads and saves aside).
  size_t SetsSent() {
    Sleep(100);
    size_t sets = 0;
    for (const fake::Request& request : service->Requests()) {
      if (request.command >= 0x2000 && request.command < 0x3000 && request.command != 0x2012 &&
          request.command != 0x200E) {
        ++sets;
      }
    }
    return sets;
  }

  vtest::EnglishTexts english;
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<svclink::CServiceLink> link;
  HWND host = nullptr;
  std::unique_ptr<DeviceEntry> shown;
  std::unique_ptr<DeviceEntry> other;
  std::vector<pages::Notice> notices;
};

TEST_F(StaleDocumentTest, APenButtonDialogsOkAfterTheRecordsChangedWritesNothingAndTellsTheUser) {
  for (Event event : {Event::kSettingsReloaded, Event::kUnplugged, Event::kReadAgain, Event::kOtherSelected}) {
    for (int32_t function : {7, 40}) {  // the keystroke and the program dialog
      SCOPED_TRACE(std::string(NameOf(event)) + (function == 7 ? ", keystroke" : ", program"));
      checked_heap::CheckedHeapScope checked;
      service->RemoveTablet(kTablet);
      fake::Tablet tablet;
      tablet.handle = kTablet;
      tablet.penButtons = 3;
      service->AddTablet(tablet);
      shown = Load(kTablet);
      ASSERT_TRUE(checked_heap::Owns(shown->profiles[0].list(doc::ListKind::kPenButtons).data()));
      pages::CPenSettingDlg page;
      page.SetStore(link.get());
      ASSERT_TRUE(page.Create(host));
      page.SetDevice(shown.get());
      service->ClearRequests();
      notices.clear();
      auto dialog = [&](HWND, const std::wstring&) -> std::optional<std::wstring> {
        Deliver(event, page);
        return std::wstring(function == 7 ? L"{CTRL}z" : L"C:\\Tools\\draw.exe");
      };
      page.askKeystroke = dialog;
      page.askProgram = dialog;
      page.OnMenuChoice(IDC_PEN_BUTTON1, ctl::CommandOfFunctionCode(function));

      EXPECT_EQ(SetsSent(), 0u);
      EXPECT_EQ(notices, std::vector<pages::Notice>{pages::Notice::kTabletChanged});
      // Neither tablet's records hold the choice.
      for (const DeviceEntry* tablet : {shown.get(), other.get()}) {
        if (tablet == nullptr || tablet->profiles.empty()) continue;
        const std::optional<pages::PenButtonShown> now = pages::ReadPenButton(tablet->profiles[0].list(doc::ListKind::kPenButtons), 1);
        ASSERT_TRUE(now.has_value());
        EXPECT_NE(now->function, function) << "tablet " << tablet->deviceHandle;
      }
      page.DestroyWindow();
      shown.reset();
      other.reset();
    }
  }
}

TEST_F(StaleDocumentTest, AKeysDialogsOkAfterTheRecordsChangedWritesNothingAndTellsTheUser) {
  for (Event event : {Event::kSettingsReloaded, Event::kUnplugged, Event::kReadAgain, Event::kOtherSelected}) {
    for (UINT command : {32786u, 32807u}) {  // the keystroke and the program dialog
      SCOPED_TRACE(std::string(NameOf(event)) + (command == 32786u ? ", keystroke" : ", program"));
      checked_heap::CheckedHeapScope checked;
      service->RemoveTablet(kTablet);
      fake::Tablet tablet;
      tablet.handle = kTablet;
      service->AddTablet(tablet);
      shown = Load(kTablet);
      HotkeyPage page;
      page.SetStore(link.get());
      ASSERT_TRUE(page.Create(host));
      SetWindowPos(page.hwnd(), nullptr, 0, 0, 850, 562, SWP_NOZORDER);
      page.SetDevice(shown.get());
      ASSERT_GE(page.plan().entries.size(), 3u);
      service->ClearRequests();
      notices.clear();
      page.ask = [&]() -> std::optional<std::wstring> {
        Deliver(event, page);
        return std::wstring(command == 32786u ? L"{CTRL}s" : L"C:\\Tools\\draw.exe");
      };
      page.OnMenuChoice(33002, command);

      EXPECT_EQ(SetsSent(), 0u);
      EXPECT_EQ(notices, std::vector<pages::Notice>{pages::Notice::kTabletChanged});
      for (const DeviceEntry* tablet : {shown.get(), other.get()}) {
        if (tablet == nullptr || tablet->profiles.empty()) continue;
        const std::optional<assign::Assignment> now =
            assign::ReadEntry(assign::PageKind::kHotkey, tablet->profiles[0].list(doc::ListKind::kHotkeys), 2);
        ASSERT_TRUE(now.has_value());
        EXPECT_NE(now->function, ctl::FunctionCodeOf(command)) << "tablet " << tablet->deviceHandle;
      }
      page.DestroyWindow();
      shown.reset();
      other.reset();
    }
  }
}

TEST_F(StaleDocumentTest, ACurveDragThatLosesTheMouseEndsWithoutAChange) {
  shown = Load(kTablet);
  pages::CPenSettingDlg page;
  page.SetStore(link.get());
  ASSERT_TRUE(page.Create(host));
  page.SetDevice(shown.get());
  service->ClearRequests();
  HWND area = GetDlgItem(page.hwnd(), IDC_CURVE_AREA);
  const pages::CurveValues before = page.curveArea().values();
  const RECT middle = page.curveArea().handles().middle;
  const POINT grab = {(middle.left + middle.right) / 2, (middle.top + middle.bottom) / 2};
  SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab.x, grab.y));
  ASSERT_TRUE(page.curveArea().dragging());
  EXPECT_TRUE(fw::InModalLoop());
  SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grab.x - 20, grab.y - 30));
  // Another window takes the mouse: the area is told, and is no longer
  // dragging, nor holds reloads back.
  SendMessageW(area, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(host));
  EXPECT_FALSE(page.curveArea().dragging());
  EXPECT_FALSE(fw::InModalLoop());
  EXPECT_FLOAT_EQ(page.curveArea().values().y1, before.y1);
  SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(grab.x - 20, grab.y - 30));
  EXPECT_EQ(SetsSent(), 0u);
  page.DestroyWindow();
}

TEST_F(StaleDocumentTest, AChangeTheServiceRefusesIsReadBackAndTold) {
  shown = Load(kTablet);
  pages::CPenSettingDlg page;
  page.SetStore(link.get());
  ASSERT_TRUE(page.Create(host));
  page.SetDevice(shown.get());
  const doc::Assignments before = shown->profiles[0].list(doc::ListKind::kPenButtons);
  // The service goes away: the change cannot be sent.
  service->StopPipe();
  link->Disconnect();
  page.OnMenuChoice(IDC_PEN_BUTTON1, ctl::CommandOfFunctionCode(1));
  EXPECT_EQ(notices, std::vector<pages::Notice>{pages::Notice::kChangeRefused});
  EXPECT_EQ(shown->profiles[0].list(doc::ListKind::kPenButtons), before);
  page.DestroyWindow();
}

}  // namespace
