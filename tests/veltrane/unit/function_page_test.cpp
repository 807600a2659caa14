// The function page and an assignment page against a settings-pipe server
// of our own: the strip's add and remove and the exchanges they make, the
// tabs a tablet gets, and a menu choice stored, cancelled or restored.

#include "settings_app/pages/function/function_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/function_codes.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/framework/app.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/document/document_codec.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/user_notice.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

constexpr uint64_t kTablet = 0x51;

std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltraneFunctionTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

std::vector<res::LayoutEntry> Column(int count) {
  std::vector<res::LayoutEntry> layout;
  for (int i = 0; i < count; ++i) layout.push_back({L"", 150, 20 + 60 * i, 320, 56 + 60 * i});
  return layout;
}

class FunctionPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages::SetNoticeSink([this](pages::Notice notice) { notices_.push_back(notice); });
    name_ = UniquePipe();
    service_ = std::make_unique<fake::FakeService>(name_, false);
    fake::Tablet tablet;
    tablet.handle = kTablet;
    tablet.hotkeys = 8;
    tablet.dialGroups = 2;
    service_->AddTablet(tablet);
    svclink::LinkOptions options;
    options.pipeName = name_;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link_ = std::make_unique<svclink::CServiceLink>(options);
    ASSERT_TRUE(link_->ConnectPipe());
    entry_.deviceHandle = kTablet;
    link_->LoadDevice(entry_);
    entry_.layout.hotkeys = Column(8);
    entry_.layout.dials = Column(8);
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
    service_->ClearRequests();
  }
  void TearDown() override {
    pages::SetNoticeSink(nullptr);
    DestroyWindow(parent_);
    link_.reset();
    service_.reset();
  }

  // A save goes without a reply, so it may reach the service just after the
  // call that sent it returned: what the service received is read once it
  // has had nothing new for 50 ms.
  void Settle() {
    size_t seen = service_->Requests().size();
    for (int quiet = 0; quiet < 5;) {
      Sleep(10);
      const size_t now = service_->Requests().size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
  }
  void ClearRequests() {
    Settle();
    service_->ClearRequests();
  }
  size_t Count(uint16_t command) {
    Settle();
    return service_->Count(command);
  }
  std::vector<uint16_t> Commands() {
    Settle();
    std::vector<uint16_t> commands;
    for (const fake::Request& request : service_->Requests()) commands.push_back(request.command);
    return commands;
  }
  // The last request of command, or null.
  std::unique_ptr<fake::Request> Last(uint16_t command) {
    Settle();
    std::unique_ptr<fake::Request> found;
    for (const fake::Request& request : service_->Requests()) {
      if (request.command == command) found = std::make_unique<fake::Request>(request);
    }
    return found;
  }

  vtest::EnglishTexts english_;
  std::wstring name_;
  std::unique_ptr<fake::FakeService> service_;
  std::unique_ptr<svclink::CServiceLink> link_;
  DeviceEntry entry_;
  HWND parent_ = nullptr;
  std::vector<pages::Notice> notices_;
};

class FunctionPage : public pages::CFunctionSettingDlg {
 public:
  std::optional<profiles::Application> next;
  std::vector<std::wstring> refusals;
  // What happens to the window while the dialog is open.
  std::function<void()> whileAsked;

 protected:
  std::optional<profiles::Application> AskNewApplication() override {
    if (whileAsked) whileAsked();
    return next;
  }
  void Refuse(const std::wstring& text) override { refusals.push_back(text); }
};

TEST_F(FunctionPageTest, AddingAndRemovingAnApplicationStoresEveryProfileThenSaves) {
  FunctionPage page;
  page.SetStore(link_.get());
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  ASSERT_EQ(page.strip().items.size(), 1u);
  EXPECT_EQ(page.strip().items[0].text, L"All applications");
  HWND previous = GetDlgItem(page.hwnd(), IDC_PROFILE_PREVIOUS);
  HWND remove = GetDlgItem(page.hwnd(), IDC_PROFILE_REMOVE);
  EXPECT_FALSE(IsWindowEnabled(previous));
  EXPECT_FALSE(IsWindowEnabled(remove));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.hwnd(), IDC_PROFILE_ADD)));
  // Keys and a dial: two tabs, the second shows the dial page.
  ASSERT_EQ(page.tabPages().size(), 2u);
  EXPECT_EQ(page.tabPages()[1]->kind(), assign::PageKind::kDial);
  page.SelectTab(1);
  EXPECT_FALSE(GetWindowLongW(page.tabPages()[0]->hwnd(), GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongW(page.tabPages()[1]->hwnd(), GWL_STYLE) & WS_VISIBLE);

  page.next = profiles::Application{L"paint.exe", L"C:\\Paint\\paint.exe"};
  page.AddApplication();
  const std::vector<uint16_t> added = {0x2008, 0x2009, 0x200A, 0x200D, 0x200B, 0x200C,
                                       0x2009, 0x200A, 0x200D, 0x200B, 0x200C, 0x1100};
  EXPECT_EQ(Commands(), added);
  ASSERT_EQ(page.strip().items.size(), 2u);
  EXPECT_EQ(page.strip().items[0].text, L"Other applications");
  EXPECT_EQ(page.strip().items[1].text, L"paint.exe");
  EXPECT_EQ(entry_.selectedProfile, 1);
  EXPECT_TRUE(IsWindowEnabled(previous));
  EXPECT_TRUE(IsWindowEnabled(remove));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.hwnd(), IDC_PROFILE_NEXT)));
  std::unique_ptr<fake::Request> list = Last(0x2008);
  ASSERT_NE(list, nullptr);
  corvex::AppListRecord head{};
  std::memcpy(&head, list->body.data(), sizeof head);
  EXPECT_EQ(head.count, 2u);
  EXPECT_EQ(list->body.size(), corvex::AppListRecordSize(2));

  // Stepping through the strip: a click on an item, beside the items, next.
  page.PickItem(0);
  EXPECT_EQ(entry_.selectedProfile, 0);
  page.PickItem(-1);
  EXPECT_EQ(entry_.selectedProfile, 0);
  EXPECT_EQ(page.strip().selectedItem, 0);
  page.Next();
  EXPECT_EQ(entry_.selectedProfile, 1);
  page.Next();
  EXPECT_EQ(entry_.selectedProfile, 1);
  page.Previous();
  page.Previous();
  EXPECT_EQ(entry_.selectedProfile, 0);
  page.Next();

  // The same program under another name and case is not added twice.
  ClearRequests();
  page.next = profiles::Application{L"Paint", L"c:\\paint\\PAINT.exe"};
  page.AddApplication();
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(page.strip().items.size(), 2u);

  // A path the record would cut is refused with a message.
  page.next = profiles::Application{L"deep.exe", L"C:\\" + std::wstring(300, L'd') + L".exe"};
  page.AddApplication();
  EXPECT_TRUE(Commands().empty());
  ASSERT_EQ(page.refusals.size(), 1u);
  EXPECT_EQ(page.refusals[0], L"The program's path is too long to keep. Move it to a shorter folder.");

  page.RemoveApplication();
  const std::vector<uint16_t> removed = {0x2008, 0x2009, 0x200A, 0x200D, 0x200B, 0x200C, 0x1100};
  EXPECT_EQ(Commands(), removed);
  ASSERT_EQ(page.strip().items.size(), 1u);
  EXPECT_EQ(page.strip().items[0].text, L"All applications");
  EXPECT_EQ(entry_.selectedProfile, 0);
  page.DestroyWindow();
}

// A full list may be a cut one (the service may hold up to 255 profiles):
// sent back with one added or removed it would drop the rest, so neither
// is sent, and the user is told why.
TEST_F(FunctionPageTest, AFullProfileListIsNeitherAddedToNorRemovedFromAndTheUserIsTold) {
  fake::Tablet full;
  full.handle = kTablet;
  full.profiles = 90;
  service_->ReplaceTablet(full);
  link_->LoadDevice(entry_);
  ASSERT_EQ(entry_.AppCount(), 90u);
  FunctionPage page;
  page.SetStore(link_.get());
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  ClearRequests();
  page.next = profiles::Application{L"paint.exe", L"C:\\Paint\\paint.exe"};
  page.AddApplication();
  entry_.selectedProfile = 5;
  page.RemoveApplication();
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(page.refusals, std::vector<std::wstring>(2, res::LoadText(L"function_window", L"toomanyprofiles")));
  EXPECT_NE(page.refusals[0].find(L"90"), std::wstring::npos);
  EXPECT_EQ(entry_.AppCount(), 90u);
  page.DestroyWindow();
}

TEST_F(FunctionPageTest, AFailedExchangeSavesNothingAndShowsTheListAsItWas) {
  FunctionPage page;
  page.SetStore(link_.get());
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  service_->StopPipe();
  page.next = profiles::Application{L"paint.exe", L"C:\\Paint\\paint.exe"};
  page.AddApplication();
  EXPECT_EQ(Count(0x1100), 0u);
  EXPECT_EQ(entry_.AppCount(), 1u);
  EXPECT_EQ(entry_.profiles.size(), 1u);
  ASSERT_EQ(page.strip().items.size(), 1u);
  EXPECT_EQ(page.strip().items[0].text, L"All applications");
  EXPECT_EQ(notices_, std::vector<pages::Notice>{pages::Notice::kChangeRefused});
  page.DestroyWindow();
}

// The application dialog runs a loop of its own: an event that marks the
// tablet's settings stale while it is open (its reload waits for the
// dialog) leaves the add unapplied, and the user is told.
TEST_F(FunctionPageTest, AnApplicationChosenForSettingsThatChangedMeanwhileIsNotAdded) {
  FunctionPage page;
  page.SetStore(link_.get());
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  ClearRequests();
  page.next = profiles::Application{L"paint.exe", L"C:\\Paint\\paint.exe"};
  page.whileAsked = [this] { entry_.generation = NewGeneration(); };
  page.AddApplication();
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(entry_.AppCount(), 1u);
  EXPECT_EQ(page.strip().items.size(), 1u);
  EXPECT_EQ(notices_, std::vector<pages::Notice>{pages::Notice::kTabletChanged});
  page.DestroyWindow();
}

// Each assignment page is fitted into the tab control's frame; its
// defaults button stays inside it, where a user can reach it.
TEST_F(FunctionPageTest, EachAssignmentPageShowsItsDefaultsButtonInsideTheFrame) {
  FunctionPage page;
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  ASSERT_FALSE(page.tabPages().empty());
  for (pages::CAssignmentPage* tabPage : page.tabPages()) {
    HWND button = nullptr;
    for (int id : {IDC_HOTKEY_DEFAULTS, IDC_SOFTKEY_DEFAULTS, IDC_DIAL_DEFAULTS, IDC_TOUCH_DEFAULTS}) {
      if (button == nullptr) button = GetDlgItem(tabPage->hwnd(), id);
    }
    ASSERT_NE(button, nullptr);
    RECT client = {}, place = {};
    GetClientRect(tabPage->hwnd(), &client);
    GetWindowRect(button, &place);
    MapWindowPoints(nullptr, tabPage->hwnd(), reinterpret_cast<POINT*>(&place), 2);
    EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= client.right && place.bottom <= client.bottom)
        << place.left << "," << place.top << "-" << place.right << "," << place.bottom << " in " << client.right
        << "x" << client.bottom;
    EXPECT_GT(place.right - place.left, 0);
  }
  page.DestroyWindow();
}

TEST_F(FunctionPageTest, ATabletWithoutKeysDialOrTouchShowsOnlyTheMessage) {
  entry_.caps.hotkeyCount = 0;
  entry_.caps.dialCount = 0;
  FunctionPage page;
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  EXPECT_TRUE(page.tabPages().empty());
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(page.hwnd(), IDC_NO_SHORTCUT), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(page.hwnd(), IDC_FUNCTION_TABS), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(page.hwnd(), IDC_PROFILE_LIST), GWL_STYLE) & WS_VISIBLE);
  page.DestroyWindow();
}

class KeyPage : public pages::CAssignmentPage {
 public:
  KeyPage(assign::PageKind kind) : CAssignmentPage(kind) {}
  std::optional<std::wstring> answer;
  std::vector<std::wstring> asked;

 protected:
  std::optional<std::wstring> AskKeystrokeFor(const std::wstring& current) override {
    asked.push_back(L"key:" + current);
    return answer;
  }
  std::optional<std::wstring> AskDialKeystrokeFor(const std::wstring& current) override {
    asked.push_back(L"dial:" + current);
    return answer;
  }
  std::optional<std::wstring> AskProgramFor(const std::wstring& current) override {
    asked.push_back(L"program:" + current);
    return answer;
  }
};

// The list a set request carried, decoded as the service would.
doc::Assignments SentList(doc::ListKind kind, const fake::Request& request) {
  doc::Assignments list;
  EXPECT_TRUE(doc::DecodeList(kind, request.body, list));
  return list;
}

assign::Assignment SentEntry(const fake::Request& request, uint32_t index) {
  return assign::ReadEntry(assign::PageKind::kHotkey, SentList(doc::ListKind::kHotkeys, request), index)
      .value_or(assign::Assignment{});
}

TEST_F(FunctionPageTest, AMenuChoiceIsStoredForTheSelectedProfileAndACancelLeavesTheEntry) {
  entry_.profiles = profiles::WithApplication(entry_, {L"paint.exe", L"C:\\Paint\\paint.exe"});
  entry_.selectedProfile = 1;
  KeyPage page(assign::PageKind::kHotkey);
  page.SetStore(link_.get());
  ASSERT_TRUE(page.Create(parent_));
  SetWindowPos(page.hwnd(), nullptr, 0, 0, 850, 562, SWP_NOZORDER);
  page.SetDevice(&entry_);
  ASSERT_EQ(page.plan().entries.size(), 8u);
  EXPECT_EQ(page.plan().entries[7].labelText, L"K8:");
  const int third = 33002;

  // A keystroke: the dialog starts from the stored string; the list goes
  // out for profile 1 with the third key changed, then the save.
  page.answer = L"{CTRL}s";
  page.OnMenuChoice(third, 32786);
  ASSERT_EQ(page.asked.size(), 1u);
  EXPECT_EQ(page.asked[0], L"key:");
  EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x200A, 0x1100}));
  std::unique_ptr<fake::Request> sent = Last(0x200A);
  ASSERT_NE(sent, nullptr);
  corvex::AssignmentListRecord head{};
  std::memcpy(&head, sent->body.data(), sizeof head);
  EXPECT_EQ(head.profileIndex, 1);
  EXPECT_EQ(head.count, 8u);
  EXPECT_EQ(SentEntry(*sent, 2), (assign::Assignment{7, L"{CTRL}s", L""}));
  EXPECT_EQ(SentEntry(*sent, 1).function, 2);  // the others as they were
  wchar_t detail[64] = {};
  GetDlgItemTextW(page.hwnd(), 33064 + 2, detail, 64);
  EXPECT_STREQ(detail, L"Ctrl+S");  // stored as the service reads it, shown as people write it
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(page.hwnd(), 33064 + 2), GWL_STYLE) & WS_VISIBLE);

  // A cancelled program dialog: nothing sent, the button shows the keystroke again.
  ClearRequests();
  page.answer.reset();
  page.MenuOf(2)->Choose(32807);
  EXPECT_EQ(page.asked.back(), L"program:");
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(page.MenuOf(2)->checkedCommand(), 32786u);

  // A cancelled keystroke dialog on the fourth key leaves it as stored too.
  const UINT fourth = page.MenuOf(3)->checkedCommand();
  page.MenuOf(3)->Choose(32786);
  EXPECT_EQ(page.asked.back(), L"key:");
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(page.MenuOf(3)->checkedCommand(), fourth);
  EXPECT_NE(fourth, 32786u);

  // A program shows its path; a mouse function then hides it.
  page.answer = L"C:\\Tools\\draw.exe";
  page.MenuOf(2)->Choose(32807);
  GetDlgItemTextW(page.hwnd(), 33064 + 2, detail, 64);
  EXPECT_STREQ(detail, L"C:\\Tools\\draw.exe");
  page.MenuOf(2)->Choose(32779);
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(page.hwnd(), 33064 + 2), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(SentEntry(*Last(0x200A), 2), (assign::Assignment{1, L"", L""}));

  // Restoring this key's default asks for entry 2 alone.
  ClearRequests();
  page.MenuOf(2)->Choose(32799);
  EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x2013, 0x1100}));
  corvex::DefaultListRequest request{};
  std::memcpy(&request, Last(0x2013)->body.data(), sizeof request);
  EXPECT_EQ(request.profileIndex, 1);
  EXPECT_EQ(request.entryIndex, 2);
  EXPECT_EQ(page.MenuOf(2)->checkedCommand(), ctl::CommandOfFunctionCode(3));  // the factory list's third entry

  // The restore-defaults button asks for every entry.
  ClearRequests();
  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_HOTKEY_DEFAULTS, BN_CLICKED), 0);
  std::memcpy(&request, Last(0x2013)->body.data(), sizeof request);
  EXPECT_EQ(request.entryIndex, -1);
  EXPECT_EQ(Count(0x1100), 1u);

  // A choice the service never received is not shown as made.
  const UINT first = page.MenuOf(0)->checkedCommand();
  service_->StopPipe();
  page.MenuOf(0)->Choose(32780);
  EXPECT_EQ(page.MenuOf(0)->checkedCommand(), first);
  EXPECT_EQ(assign::ReadEntry(assign::PageKind::kHotkey, entry_.profiles[1].list(doc::ListKind::kHotkeys), 0)->function,
            ctl::FunctionCodeOf(first));
  EXPECT_EQ(notices_, std::vector<pages::Notice>{pages::Notice::kChangeRefused});
  page.DestroyWindow();
}

TEST_F(FunctionPageTest, TheDialPageAsksForAPairAndTheTouchPageOffersNoProgram) {
  KeyPage dial(assign::PageKind::kDial);
  dial.SetStore(link_.get());
  ASSERT_TRUE(dial.Create(parent_));
  dial.SetDevice(&entry_);
  ASSERT_EQ(dial.plan().entries.size(), 8u);
  EXPECT_EQ(dial.plan().entries[0].labelText, L"D0:");
  ASSERT_EQ(dial.plan().groups.size(), 2u);
  EXPECT_EQ(dial.plan().groups[1].title, L"Dial1");
  dial.answer = L"{CTRL}-&{CTRL}=";
  dial.MenuOf(5)->Choose(32818);
  EXPECT_EQ(dial.asked.back(), L"dial:");
  const assign::Assignment sent =
      assign::ReadEntry(assign::PageKind::kDial, SentList(doc::ListKind::kDial, *Last(0x200B)), 5)
          .value_or(assign::Assignment{});
  EXPECT_EQ(sent, (assign::Assignment{50, L"{CTRL}-&{CTRL}=", L""}));
  dial.DestroyWindow();

  // A touch strip with two gestures.
  entry_.profiles[0].list(doc::ListKind::kTouch).assign(2, corvex::WireAssignment{});
  entry_.layout.touch = Column(2);
  KeyPage page(assign::PageKind::kTouch);
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  ASSERT_EQ(page.plan().entries.size(), 2u);
  HMENU popup = page.MenuOf(0)->popup();
  EXPECT_TRUE(ctl::MenuItemText(popup, 32807).empty());
  EXPECT_FALSE(ctl::MenuItemText(popup, 32786).empty());
  page.DestroyWindow();
}

// The strip's items as its list view shows them: text and whether the
// item is highlighted, and each inside the strip.
std::vector<std::pair<std::wstring, bool>> StripShown(HWND page) {
  HWND list = GetDlgItem(page, IDC_PROFILE_LIST);
  RECT client{};
  GetClientRect(list, &client);
  std::vector<std::pair<std::wstring, bool>> shown;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    wchar_t text[128] = {};
    ListView_GetItemText(list, i, 0, text, 128);
    RECT item{};
    ListView_GetItemRect(list, i, &item, LVIR_BOUNDS);
    RECT inside{};
    if (!IntersectRect(&inside, &item, &client) || !EqualRect(&inside, &item)) continue;  // not seen whole
    shown.emplace_back(text, ListView_GetItemState(list, i, LVIS_SELECTED) != 0);
  }
  return shown;
}

// The page with the question before a profile goes answered by the test.
class AskingPage : public FunctionPage {
 public:
  std::vector<std::wstring> questions;
  bool agree = true;

 protected:
  bool ConfirmRemove(const std::wstring& text) override {
    questions.push_back(text);
    return agree;
  }
};

TEST_F(FunctionPageTest, MinusAsksBeforeTheProfileGoes) {
  AskingPage page;
  page.SetStore(link_.get());
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  page.next = profiles::Application{L"paint.exe", L"C:\\Paint\\paint.exe"};
  page.AddApplication();
  ClearRequests();
  page.agree = false;
  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_PROFILE_REMOVE, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(page.hwnd(), IDC_PROFILE_REMOVE)));
  ASSERT_EQ(page.questions.size(), 1u);
  EXPECT_EQ(page.questions[0], L"Remove the profile of paint.exe? Its keys, dial and touch settings go with it.");
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(page.strip().items.size(), 2u);
  page.agree = true;
  page.RemoveShownApplication();
  EXPECT_EQ(page.questions.size(), 2u);
  EXPECT_EQ(Count(0x2008), 1u);
  EXPECT_EQ(page.strip().items.size(), 1u);
  page.DestroyWindow();
}

// The arrow keys move the strip's highlight; the profile shown, and the one
// Remove removes, is the highlighted one.
TEST_F(FunctionPageTest, TheArrowKeysChooseTheProfileThatRemoveRemoves) {
  AskingPage page;
  page.SetStore(link_.get());
  ASSERT_TRUE(page.Create(parent_));
  page.SetDevice(&entry_);
  page.next = profiles::Application{L"paint.exe", L"C:\\Paint\\paint.exe"};
  page.AddApplication();
  page.next = profiles::Application{L"krita.exe", L"C:\\Krita\\krita.exe"};
  page.AddApplication();
  ASSERT_EQ(entry_.selectedProfile, 2);
  // Each new profile shows at once, highlighted.
  using Shown = std::vector<std::pair<std::wstring, bool>>;
  EXPECT_EQ(StripShown(page.hwnd()),
            (Shown{{L"Other applications", false}, {L"paint.exe", false}, {L"krita.exe", true}}));
  HWND list = GetDlgItem(page.hwnd(), IDC_PROFILE_LIST);
  PostMessageW(list, WM_KEYDOWN, VK_LEFT, 1);
  PostMessageW(list, WM_KEYUP, VK_LEFT, 0xC0000001);
  fw::PumpWaitingMessages();
  EXPECT_EQ(entry_.selectedProfile, 1);
  using Shown = std::vector<std::pair<std::wstring, bool>>;
  EXPECT_EQ(StripShown(page.hwnd()),
            (Shown{{L"Other applications", false}, {L"paint.exe", true}, {L"krita.exe", false}}));
  ClearRequests();
  page.RemoveShownApplication();
  ASSERT_EQ(page.questions.size(), 1u);
  EXPECT_NE(page.questions[0].find(L"paint.exe"), std::wstring::npos) << page.questions[0];
  ASSERT_EQ(page.strip().items.size(), 2u);
  EXPECT_EQ(page.strip().items[1].text, L"krita.exe");
  EXPECT_EQ(Count(0x2008), 1u);
  page.DestroyWindow();
}

}  // namespace
