/*
 * Builds and runs one assignment page from the plan that assign::PlanPage computes for the
 * selected profile's list, with a group box per plan group and, for each entry, a menu button, a
 * label and a detail caption. menus_, labels_, details_ and plan_.entries are filled together in
 * Build, so index v in each refers to the same entry. A menu choice works on a copy of the list,
 * may open a keystroke or program dialog, hands the result to the document store and then Refresh
 * re-reads the stored entries. OnInitDialog must run before Build, because Build uses groupFont_;
 * SetDevice rebuilds only once the window exists.
 */
#include "settings_app/pages/function/assignment_page.h"

#include "settings_app/controls/function_menu.h"
#include "settings_app/controls/scale.h"
#include "settings_app/framework/visual_styles.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/pages/function/application_dialogs.h"
#include "settings_app/pages/function/keystroke_dialog.h"
#include "settings_app/pages/user_notice.h"
#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

namespace {

// Light text is used over the tablet's picture and dark text on the plain face; the detail
// captions have their own pair of colours for the same two cases.
constexpr COLORREF kPlainFace = RGB(247, 249, 251);
constexpr COLORREF kDarkText = RGB(39, 49, 61);
constexpr COLORREF kLightText = RGB(226, 236, 240);
constexpr COLORREF kDetailOnPicture = RGB(120, 214, 218);
constexpr COLORREF kDetailPlain = RGB(31, 138, 143);
constexpr UINT kRunCommand = 32807;

// The program item and the menu left empty without it.
void RemoveProgramItem(HMENU popup) {
  DeleteMenu(popup, kRunCommand, MF_BYCOMMAND);
  // Walks the submenus from last to first, so that deleting one by position does not shift the
  // indexes still to be visited.
  for (int i = GetMenuItemCount(popup) - 1; i >= 0; --i) {
    HMENU sub = GetSubMenu(popup, i);
    if (sub == nullptr) continue;
    DeleteMenu(sub, kRunCommand, MF_BYCOMMAND);
    // A submenu whose only item was the removed command would be left as an empty entry, so it
    // goes too.
    if (GetMenuItemCount(sub) == 0) DeleteMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
  }
}

HWND MakeChild(HWND parent, const wchar_t* className, DWORD style, const RECT& rect, int id) {
  // The group boxes are of the system's drawing.
  fw::VisualStylesScope styles;
  // For a child window the menu argument carries the control id, which is why id is cast to HMENU.
  return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

// traits_ holds a reference to what TraitsOf returns, and the dialog template id comes from the
// same traits.
CAssignmentPage::CAssignmentPage(assign::PageKind kind)
    : ctl::CCustomDialogEx(assign::TraitsOf(kind).templateId), kind_(kind), traits_(assign::TraitsOf(kind)) {}

CAssignmentPage::~CAssignmentPage() { DestroyControls(); }

BOOL CAssignmentPage::OnInitDialog() {
  ctl::CCustomDialogEx::OnInitDialog();
  plain_.Reset(CreateSolidBrush(kPlainFace));
  // A negative height asks for that character height in pixels, scaled from a 900-pixel-high
  // screen; for example, a 1080-pixel screen gives -(1080*14/900) = -16.
  groupFont_.Reset(CreateFontW(-(ctl::ScreenSize().cy * 14 / 900), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                               FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH, L"微软雅黑"));
  defaults_.SubclassDlgItem(traits_.defaultsButton, m_hWnd);
  defaults_.SetWindowText(res::LoadText(L"main_window", L"setdefault"));
  ::SendMessageW(defaults_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(groupFont_.get()), FALSE);
  if (kind_ == assign::PageKind::kTouch) {
    ::SetDlgItemTextW(m_hWnd, IDC_TOUCH_GESTURE, res::LoadText(L"function_window", L"touchgesture").c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_TOUCH_GESTURE, WM_SETFONT, reinterpret_cast<WPARAM>(groupFont_.get()), FALSE);
  }
  // TRUE lets the dialog manager set the initial focus.
  return TRUE;
}

void CAssignmentPage::OnSize(UINT, int, int) { PlaceDefaults(); }

// Laid out at the template's scale, the page is then fitted into the tab
// control's frame, which is smaller: the defaults button, left where the
// template put it, would fall outside. It takes a corner the tablet's
// controls leave free instead.
void CAssignmentPage::PlaceDefaults() {
  // WM_SIZE can arrive before OnInitDialog has subclassed the button, so there is nothing to move
  // yet.
  if (defaults_.hwnd() == nullptr) return;
  const RECT box = defaults_.RectInParent();
  const RECT client = ClientRect();
  const ctl::Scale s = ctl::Scale::Screen();
  // The button keeps its own size; the plan decides the corner, with margins of 16 by 12 scaled to
  // the screen.
  const RECT place = assign::PlaceDefaultsButton(plan_, client.right, client.bottom,
                                                 {box.right - box.left, box.bottom - box.top}, {s.X(16), s.Y(12)});
  ::MoveWindow(defaults_, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
}

void CAssignmentPage::DestroyControls() {
  for (auto& menu : menus_) menu->DestroyWindow();
  for (auto& label : labels_) label->DestroyWindow();
  for (auto& detail : details_) detail->DestroyWindow();
  for (HWND group : groups_) ::DestroyWindow(group);
  menus_.clear();
  labels_.clear();
  details_.clear();
  groups_.clear();
  // The plan is cleared together with the controls, so that plan_.entries never describes buttons
  // that no longer exist.
  plan_ = {};
}

doc::Assignments* CAssignmentPage::Record() const {
  DeviceEntry* entry = device();
  // selectedProfile can be negative or past the end, for example while no profile is chosen, so
  // both bounds are checked before indexing.
  if (entry == nullptr || entry->selectedProfile < 0 ||
      static_cast<size_t>(entry->selectedProfile) >= entry->profiles.size()) {
    return nullptr;
  }
  // The pointer refers into the entry's profiles vector, so it is fetched again on each use rather
  // than kept.
  return &entry->profiles[static_cast<size_t>(entry->selectedProfile)].list(traits_.list);
}

void CAssignmentPage::SetDevice(DeviceEntry* device) {
  ctl::CCustomDialogEx::SetDevice(device);
  if (m_hWnd != nullptr) Build();
}

void CAssignmentPage::Build() {
  DestroyControls();
  DeviceEntry* entry = device();
  doc::Assignments* record = Record();
  // Without a tablet or a selected profile the page stays empty and is only repainted.
  if (entry == nullptr || record == nullptr) {
    Invalidate();
    return;
  }
  const std::vector<res::LayoutEntry>* layout = nullptr;
  switch (kind_) {
    case assign::PageKind::kHotkey: layout = &entry->layout.hotkeys; break;
    case assign::PageKind::kSoftkey: layout = &entry->layout.softkeys; break;
    case assign::PageKind::kDial: layout = &entry->layout.dials; break;
    case assign::PageKind::kTouch: layout = &entry->layout.touch; break;
  }
  const RECT client = ClientRect();
  plan_ = assign::PlanPage(kind_, *layout, *record, client.right, client.bottom, entry->info.productId,
                           res::LoadText(L"function_window", L"tab_dial"));
  // A picture id of zero means the tablet has no picture, and the plain colours are used.
  hasPicture_ = plan_.picture != 0;
  SetBackgroundImage(plan_.picture);
  const COLORREF labelColor = hasPicture_ ? kLightText : kDarkText;
  for (const assign::GroupPlan& group : plan_.groups) {
    HWND box = MakeChild(m_hWnd, L"BUTTON", BS_GROUPBOX, group.rect, group.id);
    ::SetWindowTextW(box, group.title.c_str());
    ::SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(groupFont_.get()), FALSE);
    groups_.push_back(box);
  }
  for (const assign::EntryPlan& plan : plan_.entries) {
    auto menu = std::make_unique<ctl::CCustomComboBox>();
    menu->SubclassWindow(MakeChild(m_hWnd, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, plan.menu, plan.menuId));
    menu->BuildMenu(traits_.menuResource, ctl::CommandOfFunctionCode(plan.function), traits_.templateId, this);
    // Touch menus cannot offer the program item, and the check is set again on the trimmed popup.
    if (kind_ == assign::PageKind::kTouch) {
      RemoveProgramItem(menu->popup());
      menu->SetCheckedCommand(ctl::CommandOfFunctionCode(plan.function));
    }
    menu->SetImages(IDB_MENU_ARROW, IDB_MENU_FIELD);
    menus_.push_back(std::move(menu));

    auto label = std::make_unique<ctl::CCaption>();
    label->SubclassWindow(MakeChild(m_hWnd, L"STATIC", SS_RIGHT | SS_CENTERIMAGE | SS_NOPREFIX, plan.label, plan.labelId));
    label->SetFontSize(14.0);
    label->SetColor(labelColor);
    label->SetText(plan.labelText);
    labels_.push_back(std::move(label));

    auto detail = std::make_unique<ctl::CCaption>();
    detail->SubclassWindow(MakeChild(m_hWnd, L"STATIC", SS_CENTER | SS_NOPREFIX | SS_ENDELLIPSIS, plan.detail, plan.detailId));
    detail->SetFontSize(12.0);
    detail->SetColor(hasPicture_ ? kDetailOnPicture : kDetailPlain);
    detail->SetText(plan.detailText);
    // Entries without a keystroke or program show no detail caption.
    detail->ShowWindow(plan.detailText.empty() ? SW_HIDE : SW_SHOW);
    details_.push_back(std::move(detail));
  }
  PlaceDefaults();
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

ctl::CCustomComboBox* CAssignmentPage::MenuOf(uint32_t index) const {
  return index < menus_.size() ? menus_[index].get() : nullptr;
}

void CAssignmentPage::Refresh() {
  doc::Assignments* record = Record();
  if (record == nullptr) return;
  for (size_t v = 0; v < menus_.size(); ++v) {
    // An entry missing from the stored list is shown as a default Assignment.
    const assign::Assignment stored =
        assign::ReadEntry(kind_, *record, static_cast<uint32_t>(v)).value_or(assign::Assignment{});
    menus_[v]->SetCheckedCommand(ctl::CommandOfFunctionCode(stored.function));
    const std::wstring detail = assign::DetailText(kind_, stored);
    // plan_ is kept in step with what is shown, so plan() reports the current functions and
    // details.
    plan_.entries[v].function = stored.function;
    plan_.entries[v].detailText = detail;
    details_[v]->SetText(detail);
    details_[v]->ShowWindow(detail.empty() ? SW_HIDE : SW_SHOW);
  }
}

bool CAssignmentPage::Store(doc::Assignments changed) {
  DeviceEntry* entry = device();
  // A non-null Record() implies a non-null device, so entry is safe to dereference below.
  if (Record() == nullptr || store_ == nullptr) return false;
  if (!store_->Apply(*entry, doc::ListChange{traits_.list, entry->selectedProfile, std::move(changed)})) {
    // The entry holds what the service holds now.
    Tell(m_hWnd, Notice::kChangeRefused);
    return false;
  }
  return true;
}

void CAssignmentPage::RestoreEntry(int32_t index) {
  DeviceEntry* entry = device();
  if (Record() == nullptr || store_ == nullptr) return;
  // An index of -1 restores every entry of the list, which RestoreDefaults relies on.
  if (!store_->Apply(*entry, doc::ListDefault{traits_.list, entry->selectedProfile, index})) {
    Tell(m_hWnd, Notice::kChangeRefused);
  }
  // Refresh runs even after a refusal, so the buttons show whatever the store now holds.
  Refresh();
}

void CAssignmentPage::RestoreDefaults() {
  RestoreEntry(-1);
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

std::optional<std::wstring> CAssignmentPage::AskKeystrokeFor(const std::wstring& current) {
  // Owned by the root window, so the dialog covers the whole settings window; asking_ names the
  // entry in the dialog.
  return AskKeystroke(GetAncestor(m_hWnd, GA_ROOT), current, asking_);
}

std::optional<std::wstring> CAssignmentPage::AskDialKeystrokeFor(const std::wstring& current) {
  return AskDialKeystroke(GetAncestor(m_hWnd, GA_ROOT), current, asking_);
}

std::optional<std::wstring> CAssignmentPage::AskProgramFor(const std::wstring& current) {
  return AskProgram(GetAncestor(m_hWnd, GA_ROOT), current);
}

void CAssignmentPage::OnMenuChoice(UINT control, UINT command) {
  // Menu ids are consecutive from firstMenuId; for example, with firstMenuId 1000, control 1003 is
  // entry 3.
  const int index = static_cast<int>(control) - traits_.firstMenuId;
  if (Record() == nullptr || index < 0 || static_cast<size_t>(index) >= menus_.size()) return;
  // The dialogs below run loops of their own: they work on a copy of the
  // list, applied only while the page still shows the records it came from.
  const DocumentId id = device()->Id();
  const int32_t profile = device()->selectedProfile;
  doc::Assignments record = *Record();
  const uint32_t v = static_cast<uint32_t>(index);
  const assign::Assignment stored = assign::ReadEntry(kind_, record, v).value_or(assign::Assignment{});
  const int32_t code = ctl::FunctionCodeOf(command);
  assign::Assignment chosen{code, L"", L""};
  std::optional<std::wstring> answer;
  // The dialogs name the entry they are for as its label does.
  const size_t at = static_cast<size_t>(index);
  // Stays empty when the plan has no entry at that index.
  asking_ = at < plan_.entries.size() ? plan_.entries[at].labelText : std::wstring();
  switch (assign::ActionOf(kind_, code)) {
    // Restoring and ignoring finish here, so any action that reaches the check below is either
    // storing a code or a dialog.
    case assign::ChoiceAction::kRestoreDefault:
      RestoreEntry(index);
      return;
    case assign::ChoiceAction::kIgnore:
      Refresh();
      return;
    case assign::ChoiceAction::kStoreCode:
      break;
    case assign::ChoiceAction::kAskKeystroke:
      answer = AskKeystrokeFor(stored.keyStroke);
      if (answer) chosen.keyStroke = *answer;
      break;
    case assign::ChoiceAction::kAskDialKeystroke:
      answer = AskDialKeystrokeFor(stored.keyStroke);
      if (answer) chosen.keyStroke = *answer;
      break;
    case assign::ChoiceAction::kAskProgram:
      answer = AskProgramFor(stored.appPath);
      if (answer) chosen.appPath = *answer;
      break;
  }
  // True exactly when a dialog was opened for this choice.
  const bool asked = assign::ActionOf(kind_, code) != assign::ChoiceAction::kStoreCode;
  // A cancelled dialog leaves the entry, and its button, as stored.
  if ((asked && !answer) || !assign::WriteEntry(kind_, record, v, chosen)) {
    Refresh();
    return;
  }
  // While the dialog was open, the device or profile may have changed; the edited copy then
  // belongs to records no longer shown and is dropped.
  if (device() == nullptr || device()->Id() != id || device()->selectedProfile != profile) {
    Tell(m_hWnd, Notice::kTabletChanged);
  } else {
    // What the service did not receive is not shown as set either.
    Store(std::move(record));
  }
  // Brings the button back to the stored state after a refusal or a dropped change.
  Refresh();
}

void CAssignmentPage::OnStaleMenuChoice() {
  Tell(m_hWnd, Notice::kTabletChanged);
  Refresh();
}

bool CAssignmentPage::OnCommand(WORD id, WORD code, HWND control) {
  if (id == traits_.defaultsButton && code == BN_CLICKED) {
    RestoreDefaults();
    return true;
  }
  return ctl::CCustomDialogEx::OnCommand(id, code, control);
}

HBRUSH CAssignmentPage::OnCtlColor(HDC dc, HWND control, UINT type) {
  HBRUSH brush = ctl::CCustomDialogEx::OnCtlColor(dc, control, type);
  const bool page = control == m_hWnd || type == CTLCOLOR_DLG;
  // The base class may give no brush for the page itself; the plain face then fills it.
  if (page && brush == nullptr) return plain_.get();
  if (type == CTLCOLOR_STATIC) SetTextColor(dc, hasPicture_ ? kLightText : kDarkText);
  // Keeps the defaults button's background the same as the page face.
  if (type == CTLCOLOR_BTN && ::GetDlgCtrlID(control) == traits_.defaultsButton) return plain_.get();
  return brush;
}

}  // namespace pages
