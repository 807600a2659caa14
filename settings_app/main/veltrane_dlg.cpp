#include "settings_app/main/veltrane_dlg.h"

#include <cstring>
#include <vector>

#include "common/messages.h"
#include "settings_app/controls/scale.h"
#include "settings_app/display/display_system.h"
#include "settings_app/framework/app.h"
#include "settings_app/framework/modal.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace app {

namespace {

// Posted to itself after a request had to reconnect: the tablets are read anew.
constexpr UINT WM_RELOAD_DEVICES = WM_APP + 1;
// Posted to itself at the end of a start for the tray. A second start may
// have asked to show the window while this one was still being made; that
// request is queued ahead of this one and wins.
constexpr UINT WM_HIDE_AT_START = WM_APP + 3;
// What the opening window does not show (the hidden pages, the tray icon)
// is made on a timer's ticks: a timer fires only once nothing is posted and
// nothing waits to be painted, so the window is drawn first, and a user's
// click waits for one page at most.
constexpr UINT_PTR kFinishStartTimer = 1571;
// Posted when the user's last dialog, menu or drag closed: the reloads
// that waited for it are read now.
constexpr UINT WM_APPLY_RELOADS = WM_APP + 2;
// A burst of settings events ends after kBurstQuietMs without one; it is
// read after kBurstLimitMs at the latest.
constexpr ULONGLONG kBurstQuietMs = 15;
constexpr ULONGLONG kBurstLimitMs = 250;
// Whether the service still runs is looked at this often: a service that
// ended leaves the window no event, and one that starts again announces
// none of the tablets it finds.
constexpr UINT_PTR kServiceWatchTimer = 1573;
constexpr UINT kServiceWatchMs = 1000;

struct TabInfo {
  UINT pageId;
  int control;
  const wchar_t* labelKey;
  UINT normalImage;
  UINT selectedImage;
  int y;  // on the reference screen
};

// Long labels ("Funktionen") must fit the 148-pixel tab beside its icon.
constexpr double kTabFontSize = 17.0;

constexpr TabInfo kTabs[] = {
    {IDD_PEN_PAGE, IDC_TAB_PEN, L"pen_label", IDB_TAB_PEN, IDB_TAB_PEN_SELECTED, 194},
    {IDD_MAP_PAGE, IDC_TAB_MAP, L"map_label", IDB_TAB_MAP, IDB_TAB_MAP_SELECTED, 244},
    {IDD_FUNCTION_PAGE, IDC_TAB_FUNCTION, L"function_label", IDB_TAB_FUNCTION,
     IDB_TAB_FUNCTION_SELECTED, 294},
    {IDD_ABOUT_PAGE, IDC_TAB_ABOUT, L"about_label", IDB_TAB_ABOUT, IDB_TAB_ABOUT_SELECTED, 344},
};

// The selected tab's pill ends 6 reference pixels from the tab's right
// edge; the text keeps as much again from the pill's edge.
constexpr int kTabTextRightInset = 12;

bool IsPushButton(HWND window) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  if (_wcsicmp(name, L"Button") != 0) return false;
  const LONG type = ::GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

void CenterOnScreen(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  SetWindowPos(window, nullptr, (ctl::ScreenSize().cx - width) / 2,
               (ctl::ScreenSize().cy - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void SetUpTitle(ctl::CCaption& title, const std::wstring& text) {
  const ctl::Scale s = ctl::Scale::Screen();
  title.SetFontSize(20.0);
  title.SetFitting(kTitleSmallestFontSize);
  title.SetColor(RGB(255, 255, 255));
  ::MoveWindow(title, s.X(8), s.Y(8), s.X(140), s.Y(22), FALSE);
  title.SetText(text);
}

void SetUpTab(ctl::CCustomButton& tab, const std::wstring& text) {
  const ctl::Scale s = ctl::Scale::Screen();
  tab.SetFontSize(kTabFontSize);
  tab.SetTextFitting(kTabSmallestFontSize, s.X(kTabTextRightInset));
  const int inset = ctl::ScreenSize().cx * 66 / 1440;
  tab.SetText(text, inset, RGB(0, 0, 0), RGB(255, 255, 255));
  RECT place = tab.RectInParent();
  ::MoveWindow(tab, place.left, place.top, s.X(148), s.Y(26), FALSE);
}

std::vector<res::PictureRequest> CVeltraneDlg::FirstPictures() {
  const SIZE window = ctl::MainWindowSize(static_cast<unsigned>(ctl::ScreenSize().cx),
                                          static_cast<unsigned>(ctl::ScreenSize().cy));
  std::vector<res::PictureRequest> pictures = {{IDB_MAIN_SKIN, window.cx, window.cy},
                                               {IDB_MINIMIZE},
                                               {IDB_CLOSE},
                                               {IDB_MENU_ARROW}};
  for (const TabInfo& info : kTabs) pictures.push_back({info.normalImage});
  for (const res::PictureRequest& picture : pages::CPenSettingDlg::FirstPictures()) pictures.push_back(picture);
  return pictures;
}

CVeltraneDlg::CVeltraneDlg(bool startHidden)
    : fw::CDialogEx(IDD_VELTRANE_DIALOG), startHidden_(startHidden), programFolder_(res::ProgramFolder()) {
  penPage_.SetLink(&link_);
  mapPage_.Connect(&link_, &monitors_, &display::SystemDisplays());
  link_.onReconnected = [this] {
    if (m_hWnd != nullptr) PostMessage(WM_RELOAD_DEVICES);
  };
  functionPage_.SetLink(&link_);
}

CVeltraneDlg::~CVeltraneDlg() { tray_.Remove(); }

BOOL CVeltraneDlg::OnInitDialog() {
  LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_THICKFRAME) | WS_MINIMIZEBOX);

  res::ChooseLanguageFile(programFolder_);
  modalBase_ = fw::ModalDepth();
  fw::SetModalEndedHandler([this](int depth) {
    if (depth == modalBase_ && m_hWnd != nullptr && !reloads_.empty()) PostMessage(WM_APPLY_RELOADS);
  });
  // The tablets are read while the window is made; LoadDeviceList takes them.
  listReader_.Start(link_);
  EnumerateMonitors();
  Layout();
  CreatePages();
  CenterOnScreen(m_hWnd);
  LoadDeviceList();  // and shows the selection
  if (startHidden_) {
    MoveWindow(0, 0, 0, 0);
    PostMessage(WM_HIDE_AT_START);
  }
  // The focus starts on the page tab, not in the selector, whose text
  // would otherwise show highlighted.
  if (ctl::CCustomButton* tab = TabOf(currentPage_)) SetFocus(*tab);
  return FALSE;
}

void CVeltraneDlg::Layout() {
  const int screenWidth = ctl::ScreenSize().cx;
  const int screenHeight = ctl::ScreenSize().cy;
  const SIZE size = ctl::MainWindowSize(static_cast<unsigned>(screenWidth), static_cast<unsigned>(screenHeight));
  windowRect_ = {0, 0, size.cx, size.cy};
  SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);

  // One rendering of the skin serves the window and every button drawn
  // over it.
  if (HDC skin = ctl::SkinAt(IDB_MAIN_SKIN, size.cx, size.cy)) {
    background_.Reset(CreatePatternBrush(static_cast<HBITMAP>(GetCurrentObject(skin, OBJ_BITMAP))));
  }

  const ctl::Scale s = ctl::Scale::Screen();
  title_.SubclassDlgItem(IDC_TITLE, m_hWnd);
  SetUpTitle(title_, res::LoadText(L"main_window", L"title"));

  minimize_.SubclassDlgItem(IDC_MINIMIZE, m_hWnd);
  minimize_.SetImages(IDB_MINIMIZE, 0);
  ::MoveWindow(minimize_, s.X(670), 0, s.X(36), s.Y(36), FALSE);
  close_.SubclassDlgItem(IDC_CLOSE, m_hWnd);
  close_.SetImages(IDB_CLOSE, 0);
  ::MoveWindow(close_, s.X(714), 0, s.X(36), s.Y(36), FALSE);

  selector_.SubclassDlgItem(IDC_TABLET_SELECTOR, m_hWnd);
  selector_.SetArrowImage(IDB_MENU_ARROW);
  selector_.SetPlaceholder(res::LoadText(L"main_window", L"no_tablet"));
  ::MoveWindow(selector_, s.X(18), s.Y(52), s.X(110), s.Y(24), FALSE);
  FitSelectorFont();

  for (const TabInfo& info : kTabs) {
    ctl::CCustomButton* tab = TabOf(info.pageId);
    tab->SubclassDlgItem(info.control, m_hWnd);
    tab->SetImages(info.normalImage, info.selectedImage, IDB_MAIN_SKIN, ctl::CCustomButton::kImageAndText);
    ::MoveWindow(*tab, 0, s.Y(info.y), s.X(148), s.Y(26), FALSE);
    SetUpTab(*tab, res::LoadText(L"main_window", info.labelKey));
  }
}

// Only the page that opens is made before the window shows: each page is
// dozens of controls, and making all four cost more than the rest of the
// start. The others follow as soon as the window is up (FinishStart).
void CVeltraneDlg::CreatePages() {
  SelectPage(IDD_PEN_PAGE);
  SetTimer(m_hWnd, kFinishStartTimer, 0, nullptr);
}

void CVeltraneDlg::EnsurePage(UINT pageId) {
  pages::CTitledPage* page = PageOf(pageId);
  if (page == nullptr || page->hwnd() != nullptr || !page->Create(m_hWnd)) return;
  const int x = ctl::ScreenSize().cx * 156 / 1440;
  const int y = ctl::ScreenSize().cy * 38 / 900;
  SetWindowPos(*page, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CVeltraneDlg::FinishStart() {
  // The icons first: the tray's, after a "-hide" start all the user has,
  // and the window's. Given to the window before it showed, the icons cost
  // the start a twentieth under Wine, which turns them into pictures for
  // the display the moment they are set.
  if (!trayAdded_) {
    trayAdded_ = true;
    icon_ = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    tray_.Add(m_hWnd, IDR_MAINFRAME, WM_TRAY_NOTIFY, icon_, L"Veltrane");
    return;
  }
  // The on-screen display and the fine-mode frame are hidden until the
  // service asks for them; the display's drawing loads GDI+, which the
  // opening window has no need of.
  if (!desktopWindowsMade_) {
    desktopWindowsMade_ = true;
    MakeDesktopWindows();
    return;
  }
  // The keys' layouts are not drawn on the opening page: the layout file is
  // read now, for the tablets read before it too.
  if (!layoutTried_) {
    layoutTried_ = true;
    if (!com_) com_.emplace();
    layout_.Load(programFolder_ + L"\\res\\layout_panel.xml");
    for (DeviceEntry* entry : tablets_.ReloadTargets(0)) {
      if (entry->recordsLoaded) ReadLayout(*entry);
    }
    GivePagesSelected();
    return;
  }
  // Then the records of the tablets not shown, one per tick.
  if (DeviceEntry* entry = tablets_.NextToLoad()) {
    LoadRecords(*entry);
    return;
  }
  for (UINT id : {IDD_PEN_PAGE, IDD_MAP_PAGE, IDD_FUNCTION_PAGE, IDD_ABOUT_PAGE}) {
    if (PageOf(id)->hwnd() == nullptr) {
      EnsurePage(id);
      return;
    }
  }
  KillTimer(m_hWnd, kFinishStartTimer);
  SetTimer(m_hWnd, kServiceWatchTimer, kServiceWatchMs, nullptr);
}

ctl::CCustomButton* CVeltraneDlg::TabOf(UINT pageId) {
  switch (pageId) {
    case IDD_PEN_PAGE: return &penTab_;
    case IDD_MAP_PAGE: return &mapTab_;
    case IDD_FUNCTION_PAGE: return &functionTab_;
    case IDD_ABOUT_PAGE: return &aboutTab_;
    default: return nullptr;
  }
}

pages::CTitledPage* CVeltraneDlg::PageOf(UINT pageId) {
  switch (pageId) {
    case IDD_PEN_PAGE: return &penPage_;
    case IDD_MAP_PAGE: return &mapPage_;
    case IDD_FUNCTION_PAGE: return &functionPage_;
    case IDD_ABOUT_PAGE: return &aboutPage_;
    default: return nullptr;
  }
}

void CVeltraneDlg::SelectPage(UINT pageId) {
  if (pageId == currentPage_ || PageOf(pageId) == nullptr) return;
  EnsurePage(pageId);
  KillTimer(m_hWnd, kPreviewTimer);
  if (pageId == IDD_MAP_PAGE) {
    mapPage_.RefreshPreview();
    SetTimer(m_hWnd, kPreviewTimer, kPreviewPeriodMs, nullptr);
  }
  PageOf(pageId)->ShowWindow(SW_SHOW);
  TabOf(pageId)->SetSelected(true);
  if (pageId == IDD_MAP_PAGE && mapPage_.InMouseMode()) mapPage_.FocusSpeedSlider();
  if (pages::CTitledPage* previous = PageOf(currentPage_)) {
    previous->ShowWindow(SW_HIDE);
    TabOf(currentPage_)->SetSelected(false);
  }
  currentPage_ = pageId;
}

void CVeltraneDlg::ApplySelection() {
  const bool tablets = tablets_.TabletTabs();
  penTab_.ShowWindow(tablets ? SW_SHOW : SW_HIDE);
  mapTab_.ShowWindow(tablets ? SW_SHOW : SW_HIDE);
  functionTab_.ShowWindow(tablets ? SW_SHOW : SW_HIDE);
  aboutTab_.ShowWindow(SW_SHOW);
  if (UINT page = tablets_.PageToShow()) SelectPage(page);
  // Without a tablet the pages let go of the one they showed.
  GivePagesSelected();
}

void CVeltraneDlg::GivePagesSelected() {
  DeviceEntry* selected = tablets_.Selected();
  penPage_.SetDevice(selected);
  mapPage_.SetDevice(selected);
  functionPage_.SetDevice(selected);
}

void CVeltraneDlg::Show(TabletListChange change) {
  if (change.selector) RebuildSelector();
  // A tablet chosen (or left selected) before its turn is read now.
  DeviceEntry* selected = tablets_.Selected();
  if (selected != nullptr && !selected->recordsLoaded) LoadRecords(*selected);
  if (change.selection) {
    ApplySelection();
  } else if (change.pages) {
    GivePagesSelected();
  }
  // change.released goes here, after the pages were given listed tablets.
}

void CVeltraneDlg::LoadRecords(DeviceEntry& entry) {
  link_.LoadDevice(entry);
  ReadLayout(entry);
  entry.recordsLoaded = true;
}

void CVeltraneDlg::ReadLayout(DeviceEntry& entry) const {
  entry.layout = layout_.Read(entry.info.vendorId, entry.info.productId, GetUserDefaultUILanguage());
}

std::unique_ptr<DeviceEntry> CVeltraneDlg::LoadEntry(uint64_t handle) {
  auto entry = std::make_unique<DeviceEntry>();
  entry->owner = m_hWnd;
  entry->deviceHandle = handle;
  LoadRecords(*entry);
  return entry;
}

// Before the window shows, only the selected tablet is read whole; the
// others give just their names to the selector and are read on the start
// timer's ticks (FinishStart), or at once when chosen.
void CVeltraneDlg::LoadDeviceList() {
  std::vector<std::unique_ptr<DeviceEntry>> entries =
      listReader_.pending() ? listReader_.Take() : svclink::ReadDeviceList(link_);
  for (const std::unique_ptr<DeviceEntry>& entry : entries) entry->owner = m_hWnd;
  // The list selects its first tablet, the one read whole.
  if (!entries.empty()) {
    ReadLayout(*entries.front());
    entries.front()->recordsLoaded = true;
  }
  Show(tablets_.Load(std::move(entries)));
  SetTimer(m_hWnd, kFinishStartTimer, 0, nullptr);
}

void CVeltraneDlg::RebuildSelector() {
  selector_.ResetContent();
  const std::vector<std::wstring> names = tablets_.Names();
  for (size_t i = 0; i < names.size(); ++i) selector_.InsertString(static_cast<int>(i), names[i]);
  if (!names.empty()) selector_.SetCurSel(tablets_.SelectorPosition());
  FitSelectorFont();
}

// The selector keeps its place and width; a model name too long for it is
// shown whole in a smaller font rather than cut, since names often differ
// only in their last letter.
void CVeltraneDlg::FitSelectorFont() {
  constexpr double kLargest = 14.0;
  constexpr double kSmallest = kSelectorSmallestFontSize;
  double size = kLargest;
  std::vector<std::wstring> names = tablets_.Names();
  if (names.empty() && !selector_.placeholder().empty()) names.push_back(selector_.placeholder());
  if (!names.empty()) {
    const RECT box = selector_.TextBox();
    size = ctl::FittingFontSize(names, box.right - box.left, kLargest, kSmallest);
  }
  if (size == selectorFontSize_) return;
  fw::UniqueFont font(ctl::CreateControlFont(size));
  if (!font) return;
  selector_.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  selectorFont_ = std::move(font);  // the old font goes once the selector no longer uses it
  selectorFontSize_ = size;
}

void CVeltraneDlg::MakeDesktopWindows() {
  msgDisplay_.Create();
  // The controls' family: it holds the glyphs of every language the
  // window speaks, where Arial leaves Chinese, Japanese and Korean blank.
  msgDisplay_.SetFont(L"微软雅黑", 25.0f);
  msgDisplay_.SetFill(0xFFFFFF00, 0xFF000000, 0);
  msgDisplay_.Render();
  msgDisplay_.Hide();
  GiveDisplayMonitors();
  fineMode_.Create();
}

void CVeltraneDlg::GiveDisplayMonitors() {
  std::vector<RECT> rects;
  for (int k = 1; k <= monitors_.count; ++k) rects.push_back(monitors_.logical[k].rect);
  msgDisplay_.SetMonitors(std::move(rects));
}

void CVeltraneDlg::OnFineMode(LPARAM on) {
  if (on == 0) {
    fineMode_.Hide();
    return;
  }
  corvex::FineModeRectsReply reply{};
  if (!link_.Exchange(corvex::PipeCommand::GetFineModeRects, nullptr, 0, &reply, sizeof reply)) return;
  if (std::optional<tools::FineModePlace> place = tools::FineModePlacement(reply, monitors_)) {
    fineMode_.ShowAt(*place, FindWindowW(corvex::kServiceWindowClass, L""));
  }
}

void CVeltraneDlg::OnDisplayChange() {
  ctl::ScreenChanged();
  // The frame's rectangles belong to the old displays.
  fineMode_.Hide();
  mapPage_.CancelCalibration();
  DeviceEntry* tablet = mapPage_.device();
  EnumerateMonitors();
  GiveDisplayMonitors();
  if (tablet == nullptr) return;
  corvex::ScreenMapRecord record = tablet->screenMap;
  record.deviceHandle = tablet->deviceHandle;
  if (link_.Exchange(corvex::PipeCommand::GetScreenMap, &record, sizeof record, &record, sizeof record)) {
    tablet->screenMap = record;
  }
  mapPage_.SetDevice(tablet);
  if (mapPage_.hwnd() == nullptr) return;
  mapPage_.RefreshPreview();
  mapPage_.Invalidate();
}

// A service that went away takes its tablets with it: the list is read
// again (it finds none) and the selector says why. When it is back, the
// list is read whole, whatever it found while nobody listened.
void CVeltraneDlg::WatchService() {
  const bool present = link_.ServicePresent();
  if (present != serviceAway_) return;
  serviceAway_ = !present;
  if (serviceAway_) link_.Disconnect();
  selector_.SetPlaceholder(res::LoadText(L"main_window", serviceAway_ ? L"service_away" : L"no_tablet"));
  FitSelectorFont();
  selector_.Invalidate();
  reloads_.Reconnected();
  MarkStale(0);
  ScheduleReloads();
}

void CVeltraneDlg::MarkStale(uint64_t handle) {
  // What a dialog, menu or drag opened on these records is no longer
  // applied when it closes.
  for (DeviceEntry* entry : tablets_.ReloadTargets(handle)) entry->generation = NewGeneration();
}

// Events of one burst (another program's change posts one per list it
// changed) are read once: the events already waiting in the queue join
// the one being handled before anything is read. The others are handled
// where they stand in it.
void CVeltraneDlg::ScheduleReloads() {
  if (UserBusy()) return;  // WM_APPLY_RELOADS comes when the last one closes
  // Settings events still coming (another program sets list after list,
  // the service tells of each) are waited for a moment, up to a bound, so
  // the burst is read once; arrivals and removals are read at once.
  const ULONGLONG until = GetTickCount64() + kBurstLimitMs;
  MSG queued;
  for (;;) {
    while (PeekMessageW(&queued, m_hWnd, corvex::WM_SETTINGS_EVENT, corvex::WM_SETTINGS_EVENT, PM_REMOVE)) {
      if (!QueueEvent(queued.wParam, queued.lParam)) OnSettingsEvent(queued.wParam, queued.lParam);
    }
    while (PeekMessageW(&queued, m_hWnd, WM_RELOAD_DEVICES, WM_RELOAD_DEVICES, PM_REMOVE)) {
      reloads_.Reconnected();
    }
    if (!reloads_.OnlySettings()) break;
    bool more = false;
    for (ULONGLONG quiet = GetTickCount64() + kBurstQuietMs; !more && GetTickCount64() < quiet;) {
      Sleep(1);
      more = PeekMessageW(&queued, m_hWnd, corvex::WM_SETTINGS_EVENT, corvex::WM_SETTINGS_EVENT, PM_NOREMOVE) != FALSE;
    }
    if (!more || GetTickCount64() >= until) break;
  }
  ApplyReloads();
}

void CVeltraneDlg::ApplyReloads() {
  // The last scope to close posts WM_APPLY_RELOADS.
  if (UserBusy()) return;
  PendingReloads pending = reloads_.Take();
  if (pending.wholeList) {
    LoadDeviceList();
  } else {
    for (const PendingReloads::Plug& plug : pending.plugs) {
      Show(plug.arrived ? tablets_.Arrive(LoadEntry(plug.handle)) : tablets_.Remove(plug.handle));
    }
    auto load = [this](DeviceEntry& entry) { LoadRecords(entry); };
    if (pending.allSettings) {
      Show(ReloadSettings(tablets_, 0, load));
    } else {
      for (uint64_t handle : pending.settings) Show(ReloadSettings(tablets_, handle, load));
    }
  }
  if (pending.displays) OnDisplayChange();
}

// The events that read tablets again or drop them wait in reloads_ while
// the user has a dialog, a menu or a drag open (the records and controls
// their handlers hold stay alive), and are read once per burst.
bool CVeltraneDlg::QueueEvent(WPARAM code, LPARAM value) {
  const uint64_t handle = static_cast<uint64_t>(value);
  switch (code) {
    case corvex::kEventTabletArrival:
      reloads_.Arrived(handle);
      break;
    case corvex::kEventTabletRemoval:
      // Fine mode was the leaving tablet's; the mapping page's dialogs of it
      // are cancelled (their loops end; the tablet goes once they have).
      fineMode_.Hide();
      mapPage_.CloseDialogsOf(handle);
      reloads_.Removed(handle);
      break;
    case corvex::kEventDisplayChange:
      reloads_.DisplaysChanged();
      return true;
    case corvex::kEventSettingsReload:
      // Another client (DoskaryCtl) changed a tablet's settings, or all of
      // them (0): what the pages show is read again.
      reloads_.SettingsChanged(handle);
      break;
    default:
      return false;
  }
  MarkStale(handle);
  return true;
}

void CVeltraneDlg::OnSettingsEvent(WPARAM code, LPARAM value) {
  if (QueueEvent(code, value)) {
    ScheduleReloads();
    return;
  }
  switch (code) {
    case 1:
      ShowAndActivate();
      break;
    case corvex::kEventFineMode:
      OnFineMode(value);
      break;
    case corvex::kEventSectionReload:
      penPage_.ReloadLibrary();
      break;
    case corvex::kEventDisplaySwitch:
      mapPage_.SwitchDisplay();
      break;
    case corvex::kEventCapturedPoint:
      mapPage_.OnCapturedPoint();
      break;
    default:
      // 11 changes nothing here.
      break;
  }
}

void CVeltraneDlg::ShowAndActivate() {
  showAsked_ = true;
  // Shown already: brought to the front without being hidden first, which
  // would blank it for a moment.
  if (IsWindowVisible() && !IsIconic(m_hWnd)) {
    SetForegroundWindow(m_hWnd);
    BringWindowToTop(m_hWnd);
    return;
  }
  ShowWindow(SW_HIDE);
  HWND foreground = GetForegroundWindow();
  DWORD ours = GetCurrentThreadId();
  DWORD theirs = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const bool attached = theirs != 0 && theirs != ours && AttachThreadInput(ours, theirs, TRUE);
  ShowWindow(SW_SHOWNORMAL);
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(m_hWnd, HWND_TOP, 0, 0, windowRect_.right, windowRect_.bottom, SWP_HIDEWINDOW);
  CenterOnScreen(m_hWnd);
  SetForegroundWindow(m_hWnd);
  BringWindowToTop(m_hWnd);
  ShowWindow(SW_SHOWNORMAL);
  if (attached) AttachThreadInput(ours, theirs, FALSE);
  if (currentPage_ == IDD_MAP_PAGE && mapPage_.InMouseMode()) mapPage_.FocusSpeedSlider();
}

void CVeltraneDlg::OnTrayNotify(LPARAM event) {
  if (event == WM_LBUTTONDBLCLK) {
    ShowAndActivate();
  } else if (event == WM_RBUTTONUP) {
    ShowTrayMenu();
  }
}

void CVeltraneDlg::ShowTrayMenu() {
  fw::UniqueMenu menu(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU)));
  HMENU popup = menu ? GetSubMenu(menu.get(), 0) : nullptr;
  if (popup == nullptr) return;
  const std::wstring show = res::LoadText(L"MENU", L"displaywindow");
  const std::wstring exit = res::LoadText(L"MENU", L"exit");
  ModifyMenuW(popup, 0, MF_BYPOSITION | MF_STRING, ID_TRAY_SHOW, show.c_str());
  ModifyMenuW(popup, 1, MF_BYPOSITION | MF_STRING, ID_TRAY_EXIT, exit.c_str());
  const UINT chosen = fw::TrackPopupAtCursor(m_hWnd, popup, TPM_RIGHTBUTTON);
  if (chosen == ID_TRAY_SHOW) {
    ShowAndActivate();
  } else if (chosen == ID_TRAY_EXIT) {
    EndDialog(IDCANCEL);
  }
}

bool CVeltraneDlg::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN) {
    if (message->wParam == VK_RETURN) {
      // Enter presses the focused button (a page tab, a page's button or
      // menu), as Space does; the window has no default button to press.
      HWND focus = ::GetFocus();
      if (focus != nullptr && ::IsChild(m_hWnd, focus) && IsPushButton(focus) && ::IsWindowEnabled(focus)) {
        ::SendMessageW(focus, BM_CLICK, 0, 0);
      }
      return true;
    }
    if (message->wParam == VK_ESCAPE) {
      ShowWindow(SW_HIDE);
      return true;
    }
  }
  return false;
}

LRESULT CVeltraneDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case corvex::WM_SETTINGS_EVENT:
      OnSettingsEvent(wParam, lParam);
      return 0;
    case WM_TRAY_NOTIFY:
      OnTrayNotify(lParam);
      return 0;
    case WM_RELOAD_DEVICES:
      reloads_.Reconnected();
      MarkStale(0);
      ScheduleReloads();
      return 0;
    case WM_APPLY_RELOADS:
      ApplyReloads();
      return 0;
    case WM_HIDE_AT_START:
      if (!showAsked_) ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return 0;
    case WM_NCHITTEST: {
      LRESULT hit = DefWindowProcW(m_hWnd, message, wParam, lParam);
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(icon_);
    case WM_DISPLAYCHANGE:
      ctl::ScreenChanged();
      return fw::CDialogEx::WindowProc(message, wParam, lParam);
    default:
      if (tray_.HandleTaskbarCreated(message)) return 0;
      return fw::CDialogEx::WindowProc(message, wParam, lParam);
  }
}

bool CVeltraneDlg::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_TABLET_SELECTOR:
      if (code == CBN_SELCHANGE) Show(tablets_.Choose(selector_.GetCurSel()));
      return true;
    case IDC_MINIMIZE:
      CloseWindow(m_hWnd);
      return true;
    case IDC_CLOSE:
      if (DeviceEntry* selected = tablets_.Selected()) link_.CommitDevice(*selected);
      CloseWindow(m_hWnd);
      return true;
    case IDC_TAB_PEN:
    case IDC_TAB_MAP:
    case IDC_TAB_FUNCTION:
    case IDC_TAB_ABOUT:
      for (const TabInfo& info : kTabs) {
        if (info.control == id) SelectPage(info.pageId);
      }
      return true;
    case IDOK:
    case IDCANCEL:
      // Enter and Escape never close the window; only the tray menu ends it.
      return true;
    default:
      return fw::CDialogEx::OnCommand(id, code, control);
  }
}

HBRUSH CVeltraneDlg::OnCtlColor(HDC, HWND control, UINT type) {
  if (control == m_hWnd || type == CTLCOLOR_DLG) return background_.get();
  return nullptr;
}

bool CVeltraneDlg::OnPaint() {
  if (!IsIconic(m_hWnd)) return false;
  fw::PaintScope paint(m_hWnd);
  RECT client = ClientRect();
  const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(paint.dc(), x, y, icon_);
  return true;
}

void CVeltraneDlg::OnSize(UINT type, int, int) {
  if (type == SIZE_MINIMIZED) ShowWindow(SW_HIDE);
}

bool CVeltraneDlg::OnTimer(UINT_PTR id) {
  if (id == kFinishStartTimer) {
    FinishStart();
    return true;
  }
  if (id == kServiceWatchTimer) {
    WatchService();
    return true;
  }
  if (id != kPreviewTimer) return false;
  if (tablets_.Selected() != nullptr && IsWindowVisible()) {
    mapPage_.RefreshPreview();
    mapPage_.Invalidate();
  }
  return true;
}

void CVeltraneDlg::OnDestroy() {
  KillTimer(m_hWnd, kPreviewTimer);
  KillTimer(m_hWnd, kFinishStartTimer);
  KillTimer(m_hWnd, kServiceWatchTimer);
  fw::SetModalEndedHandler(nullptr);
  tray_.Remove();
}

}  // namespace app
