#include "settings_app/pages/function/function_page.h"

#include <commctrl.h>

#include "settings_app/controls/scale.h"
#include "settings_app/framework/visual_styles.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/pages/function/application_dialogs.h"
#include "settings_app/pages/user_notice.h"
#include "settings_app/resources/language.h"

namespace pages {

namespace {

constexpr assign::PageKind kKinds[] = {assign::PageKind::kHotkey, assign::PageKind::kSoftkey,
                                       assign::PageKind::kDial, assign::PageKind::kTouch};

// Picks the highlighted profile once the strip has finished with a key.
constexpr UINT kPickHighlighted = WM_APP + 0x31;

// The tab text of each kind, in tab order.
constexpr const wchar_t* kTabKeys[] = {L"tab_hotkey", L"tab_softkey", L"tab_dial", L"tab_touch"};

uint8_t CountOf(const DeviceEntry& entry, assign::PageKind kind) {
  switch (kind) {
    case assign::PageKind::kHotkey: return entry.caps.hotkeyCount;
    case assign::PageKind::kSoftkey: return entry.caps.softkeyCount;
    case assign::PageKind::kDial: return entry.caps.dialCount;
    case assign::PageKind::kTouch: return entry.caps.touchCount;
  }
  return 0;
}

}  // namespace

bool CStripButton::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  ctl::CCustomButton::OnReflectedDrawItem(item);
  if ((item->itemState & ODS_DISABLED) == 0) return true;
  // A wash of the page's face over the drawn button.
  const int width = item->rcItem.right - item->rcItem.left;
  const int height = item->rcItem.bottom - item->rcItem.top;
  fw::UniqueMemoryDC wash(CreateCompatibleDC(item->hDC));
  fw::UniqueBitmap face(CreateCompatibleBitmap(item->hDC, 1, 1));
  if (!wash || !face) return true;
  fw::SelectScope selected(wash.get(), face.get());
  SetPixel(wash.get(), 0, 0, RGB(247, 249, 251));
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 170, 0};
  AlphaBlend(item->hDC, item->rcItem.left, item->rcItem.top, width, height, wash.get(), 0, 0, 1, 1, blend);
  return true;
}

CFunctionSettingDlg::CFunctionSettingDlg() : CTitledPage(IDD_FUNCTION_PAGE, IDB_PAGE_FUNCTION, L"function_label") {
  for (assign::PageKind kind : kKinds) pages_[static_cast<size_t>(kind)] = std::make_unique<CAssignmentPage>(kind);
}

CFunctionSettingDlg::~CFunctionSettingDlg() {
  for (auto& page : pages_) page->DestroyWindow();
}

void CFunctionSettingDlg::SetStore(doc::IDocumentStore* store) {
  store_ = store;
  for (auto& page : pages_) page->SetStore(store);
}

BOOL CFunctionSettingDlg::OnInitDialog() {
  CTitledPage::OnInitDialog();
  const ctl::Scale s = ctl::Scale::Screen();
  struct Place {
    int id;
    int x, y, width, height;
  };
  for (const Place& place : {Place{IDC_PROFILE_PREVIOUS, 22, 121, 18, 18}, Place{IDC_PROFILE_LIST, 48, 92, 420, 78},
                             Place{IDC_PROFILE_NEXT, 476, 121, 18, 18}, Place{IDC_PROFILE_ADD, 520, 110, 18, 18},
                             Place{IDC_PROFILE_REMOVE, 552, 110, 18, 18}, Place{IDC_FUNCTION_TABS, 20, 184, 560, 340},
                             Place{IDC_NO_SHORTCUT, 40, 250, 520, 40}}) {
    ::MoveWindow(GetDlgItem(place.id), s.X(place.x), s.Y(place.y), s.X(place.width), s.Y(place.height), FALSE);
  }
  struct ButtonImage {
    ctl::CCustomButton* button;
    int id;
    UINT image;
  };
  for (const ButtonImage& b : {ButtonImage{&previous_, IDC_PROFILE_PREVIOUS, IDB_PROFILE_PREVIOUS},
                               ButtonImage{&next_, IDC_PROFILE_NEXT, IDB_PROFILE_NEXT},
                               ButtonImage{&remove_, IDC_PROFILE_REMOVE, IDB_PROFILE_REMOVE},
                               ButtonImage{&add_, IDC_PROFILE_ADD, IDB_PROFILE_ADD}}) {
    b.button->SubclassDlgItem(b.id, m_hWnd);
    b.button->SetImages(b.image, b.image, IDB_PAGE_FUNCTION);
  }
  font_.Reset(ctl::CreateControlFont(15.0));
  HWND list = GetDlgItem(IDC_PROFILE_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  // Smaller than the page's: a name such as "Anwendungen" keeps to its
  // fifth of the strip.
  listFont_.Reset(ctl::CreateControlFont(12.0));
  ::SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(listFont_.get()), FALSE);
  images_.Reset(ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 4, 4));
  ListView_SetImageList(list, images_.get(), LVSIL_NORMAL);
  // Five items across the strip, each with room for its name.
  RECT strip = {};
  ::GetClientRect(list, &strip);
  ListView_SetIconSpacing(list, strip.right / static_cast<int>(profiles::kProfilesPerPage), strip.bottom - 4);
  HWND tabs = GetDlgItem(IDC_FUNCTION_TABS);
  ::SendMessageW(tabs, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  ::SendDlgItemMessageW(m_hWnd, IDC_NO_SHORTCUT, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);

  // The assignment pages sit on the tab control, inside its frame and
  // below its tabs.
  TabCtrl_DeleteAllItems(tabs);
  RECT area = {};
  ::GetClientRect(tabs, &area);
  const int screenWidth = ctl::ScreenSize().cx;
  const int screenHeight = ctl::ScreenSize().cy;
  area.left += 2 * screenWidth / 1440;
  area.top += 22 * screenHeight / 900;
  area.right -= 2 * screenWidth / 1440;
  area.bottom -= 2 * screenHeight / 900;
  // The assignment pages live inside the tab control: Tab goes into them
  // only when the tab control says it holds controls of the dialog.
  ::SetWindowLongPtrW(tabs, GWL_EXSTYLE, ::GetWindowLongPtrW(tabs, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  for (auto& page : pages_) {
    page->Create(tabs);
    ::SetWindowPos(page->hwnd(), nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    page->ShowWindow(SW_HIDE);
  }
  if (device() != nullptr) Rebuild();
  return TRUE;
}

void CFunctionSettingDlg::SetDevice(DeviceEntry* device) {
  CTitledPage::SetDevice(device);
  if (m_hWnd != nullptr) Rebuild();
}

void CFunctionSettingDlg::Rebuild() {
  rebuilding_ = true;
  DeviceEntry* entry = device();
  HWND list = GetDlgItem(IDC_PROFILE_LIST);
  HWND tabs = GetDlgItem(IDC_FUNCTION_TABS);
  ::SetDlgItemTextW(m_hWnd, IDC_NO_SHORTCUT, res::LoadText(L"function_window", L"noShortcutKey").c_str());
  ListView_DeleteAllItems(list);
  ImageList_RemoveAll(images_.get());
  strip_ = entry != nullptr ? profiles::BuildStrip(*entry, res::LoadText(L"function_window", L"allapp"),
                                                   res::LoadText(L"function_window", L"others"))
                            : profiles::StripView{};
  for (size_t i = 0; i < strip_.items.size(); ++i) {
    const profiles::StripItem& item = strip_.items[i];
    fw::UniqueIcon icon(item.isDefault ? static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                                       MAKEINTRESOURCEW(IDI_DEFAULT_PROFILE),
                                                                       IMAGE_ICON, 32, 32, 0))
                                       : FileIcon(item.path));
    // The list copies the icon; ours goes at the end of the scope.
    const int image = icon ? ImageList_AddIcon(images_.get(), icon.get()) : -1;
    LVITEMW row = {};
    row.mask = LVIF_TEXT | LVIF_IMAGE;
    row.iItem = static_cast<int>(i);
    row.iImage = image;
    row.pszText = const_cast<wchar_t*>(item.text.c_str());
    ListView_InsertItem(list, &row);
  }
  if (strip_.selectedItem >= 0) {
    ListView_SetItemState(list, strip_.selectedItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  previous_.EnableWindow(strip_.previous);
  remove_.EnableWindow(strip_.remove);
  next_.EnableWindow(strip_.next);
  add_.EnableWindow(strip_.add);

  TabCtrl_DeleteAllItems(tabs);
  tabPages_.clear();
  for (assign::PageKind kind : kKinds) {
    CAssignmentPage& page = *pages_[static_cast<size_t>(kind)];
    if (entry == nullptr || CountOf(*entry, kind) == 0) {
      page.ShowWindow(SW_HIDE);
      page.SetDevice(nullptr);
      continue;
    }
    const std::wstring text = res::LoadText(L"function_window", kTabKeys[static_cast<size_t>(kind)]);
    TCITEMW tab = {};
    tab.mask = TCIF_TEXT;
    tab.pszText = const_cast<wchar_t*>(text.c_str());
    TabCtrl_InsertItem(tabs, static_cast<int>(tabPages_.size()), &tab);
    page.SetDevice(entry);
    tabPages_.push_back(&page);
  }
  const bool any = !tabPages_.empty();
  for (int id : {IDC_FUNCTION_TABS, IDC_PROFILE_PREVIOUS, IDC_PROFILE_NEXT, IDC_PROFILE_ADD, IDC_PROFILE_REMOVE,
                 IDC_PROFILE_LIST}) {
    ::ShowWindow(GetDlgItem(id), any ? SW_SHOW : SW_HIDE);
  }
  ::ShowWindow(GetDlgItem(IDC_NO_SHORTCUT), any || entry == nullptr ? SW_HIDE : SW_SHOW);
  if (any) SelectTab(0);
  rebuilding_ = false;
}

void CFunctionSettingDlg::SelectTab(int tab) {
  if (tab < 0 || static_cast<size_t>(tab) >= tabPages_.size()) return;
  TabCtrl_SetCurSel(GetDlgItem(IDC_FUNCTION_TABS), tab);
  for (size_t i = 0; i < tabPages_.size(); ++i) {
    tabPages_[i]->ShowWindow(static_cast<int>(i) == tab ? SW_SHOW : SW_HIDE);
  }
}

bool CFunctionSettingDlg::PreTranslateMessage(MSG* message) {
  if (message->message != WM_KEYDOWN || (GetKeyState(VK_CONTROL) & 0x8000) == 0 || tabPages_.empty()) {
    return CTitledPage::PreTranslateMessage(message);
  }
  const bool back = message->wParam == VK_PRIOR || (message->wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000));
  const bool forward = message->wParam == VK_NEXT || (message->wParam == VK_TAB && !back);
  if (!back && !forward) return CTitledPage::PreTranslateMessage(message);
  const int count = static_cast<int>(tabPages_.size());
  const int current = TabCtrl_GetCurSel(GetDlgItem(IDC_FUNCTION_TABS));
  SelectTab((current + (back ? count - 1 : 1)) % count);
  // Not left on a control of the page just hidden: the arrows turn on.
  ::SetFocus(GetDlgItem(IDC_FUNCTION_TABS));
  return true;
}

void CFunctionSettingDlg::Previous() {
  DeviceEntry* entry = device();
  if (entry == nullptr || entry->selectedProfile <= 0) return;
  --entry->selectedProfile;
  Rebuild();
}

void CFunctionSettingDlg::Next() {
  DeviceEntry* entry = device();
  if (entry == nullptr || entry->selectedProfile + 1 >= static_cast<int32_t>(profiles::Applications(*entry).size())) {
    return;
  }
  ++entry->selectedProfile;
  Rebuild();
}

void CFunctionSettingDlg::PickItem(int item) {
  DeviceEntry* entry = device();
  if (entry == nullptr) return;
  if (item >= 0 && static_cast<size_t>(item) < strip_.items.size()) {
    entry->selectedProfile = static_cast<int32_t>(strip_.pageStart) + item;
    Rebuild();
  } else if (strip_.selectedItem >= 0) {
    // A click beside the items keeps the profile shown.
    ListView_SetItemState(GetDlgItem(IDC_PROFILE_LIST), strip_.selectedItem, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
  }
}

std::optional<profiles::Application> CFunctionSettingDlg::AskNewApplication() {
  return AskApplication(GetAncestor(m_hWnd, GA_ROOT));
}

void CFunctionSettingDlg::Refuse(const std::wstring& text) {
  fw::StyledMessageBox(GetAncestor(m_hWnd, GA_ROOT), text.c_str(), res::LoadText(L"main_window", L"title").c_str(),
                       MB_OK | MB_ICONWARNING);
}

// A full list may be a cut one (the settings file holds up to 255
// profiles, a list carries 90): sent back changed, it would drop the rest.
// The service refuses such a list; the page says so before asking.
bool CFunctionSettingDlg::RefusedAsFull(const DeviceEntry& entry) {
  if (entry.AppCount() < profiles::kMaxProfiles) return false;
  Refuse(res::LoadText(L"function_window", L"toomanyprofiles"));
  return true;
}

void CFunctionSettingDlg::AddApplication() {
  DeviceEntry* entry = device();
  if (entry == nullptr || RefusedAsFull(*entry) || !strip_.add) return;
  // The dialog runs a loop of its own: what it chose is added only to the
  // profiles it was chosen for.
  const DocumentId id = entry->Id();
  const std::optional<profiles::Application> chosen = AskNewApplication();
  if (!chosen) return;
  entry = device();
  if (entry == nullptr || entry->Id() != id) {
    Tell(m_hWnd, Notice::kTabletChanged);
    return;
  }
  switch (profiles::CheckNewApplication(*entry, *chosen)) {
    case profiles::Refusal::kNone:
      break;
    case profiles::Refusal::kNameTooLong:
      Refuse(res::LoadText(L"function_window", L"nametoolong"));
      return;
    case profiles::Refusal::kPathTooLong:
      Refuse(res::LoadText(L"function_window", L"pathtoolong"));
      return;
    default:
      // Already a profile (or nothing chosen, or no room): nothing to add.
      return;
  }
  StoreProfiles(profiles::WithApplication(*entry, *chosen), static_cast<int32_t>(entry->AppCount()));
}

void CFunctionSettingDlg::RemoveApplication() {
  DeviceEntry* entry = device();
  if (entry == nullptr || entry->selectedProfile <= 0 || RefusedAsFull(*entry)) return;
  const int32_t index = entry->selectedProfile;
  StoreProfiles(profiles::WithoutApplication(*entry, index),
                profiles::SelectedAfterRemove(entry->selectedProfile, index, entry->AppCount()));
}

void CFunctionSettingDlg::StoreProfiles(std::vector<doc::Profile> changed, int32_t selected) {
  DeviceEntry* entry = device();
  if (entry == nullptr || store_ == nullptr) return;
  if (store_->Apply(*entry, doc::ProfilesChange{std::move(changed)})) {
    entry->selectedProfile = selected;
  } else {
    // The service holds part of the change, or none of it: the entry now
    // shows what it holds.
    if (entry->selectedProfile >= static_cast<int32_t>(entry->AppCount())) entry->selectedProfile = 0;
    Tell(m_hWnd, Notice::kChangeRefused);
  }
  Rebuild();
}

bool CFunctionSettingDlg::ConfirmRemove(const std::wstring& text) {
  return fw::StyledMessageBox(GetAncestor(m_hWnd, GA_ROOT), text.c_str(),
                              res::LoadText(L"main_window", L"title").c_str(),
                              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CFunctionSettingDlg::RemoveShownApplication() {
  DeviceEntry* entry = device();
  if (entry == nullptr || entry->selectedProfile <= 0 || RefusedAsFull(*entry)) return;
  // The profile shown (the strip's highlight) is the one that goes, and
  // only once the user says so.
  const std::vector<profiles::Application> applications = profiles::Applications(*entry);
  const int32_t shown = entry->selectedProfile;
  if (static_cast<size_t>(shown) >= applications.size()) return;
  std::wstring question = res::LoadText(L"function_window", L"removeprofile", L"%s");
  const size_t at = question.find(L"%s");
  if (at != std::wstring::npos) question.replace(at, 2, applications[static_cast<size_t>(shown)].name);
  const DocumentId id = entry->Id();
  if (!ConfirmRemove(question)) return;
  // The question ran a loop of its own: the tablet may have changed meanwhile.
  entry = device();
  if (entry == nullptr || entry->Id() != id || entry->selectedProfile != shown) return;
  RemoveApplication();
}

bool CFunctionSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_PROFILE_PREVIOUS: Previous(); return true;
      case IDC_PROFILE_NEXT: Next(); return true;
      case IDC_PROFILE_ADD: AddApplication(); return true;
      case IDC_PROFILE_REMOVE: RemoveShownApplication(); return true;
      default: break;
    }
  }
  // Escape on the page hides the window; the window's own handling does that.
  if (id == IDCANCEL || id == IDOK) return true;
  return CTitledPage::OnCommand(id, code, control);
}

LRESULT CFunctionSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPickHighlighted) {
    const int item = static_cast<int>(wParam);
    // Only a highlight still where it was moved to, on the strip as built.
    HWND list = GetDlgItem(IDC_PROFILE_LIST);
    if (item != strip_.selectedItem && ListView_GetItemState(list, item, LVIS_SELECTED) != 0) PickItem(item);
    return 0;
  }
  return CTitledPage::WindowProc(message, wParam, lParam);
}

bool CFunctionSettingDlg::OnNotify(NMHDR* header, LRESULT* result) {
  if (rebuilding_) return false;
  if (header->idFrom == IDC_FUNCTION_TABS && header->code == TCN_SELCHANGE) {
    SelectTab(TabCtrl_GetCurSel(header->hwndFrom));
    *result = 0;
    return true;
  }
  if (header->idFrom == IDC_PROFILE_LIST && header->code == LVN_ITEMCHANGED) {
    // The arrow keys move the highlight: the profile shown follows it, so
    // that what Remove removes is what is highlighted. The strip is built
    // again once the list has finished with the key.
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if ((change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0 &&
        (change->uOldState & LVIS_SELECTED) == 0 && change->iItem != strip_.selectedItem) {
      ::PostMessageW(m_hWnd, kPickHighlighted, static_cast<WPARAM>(change->iItem), 0);
    }
    *result = 0;
    return true;
  }
  if (header->idFrom == IDC_PROFILE_LIST && header->code == NM_CLICK) {
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    PickItem(click->iItem);
    *result = 0;
    return true;
  }
  return CTitledPage::OnNotify(header, result);
}

}  // namespace pages
