/*
 * Shows and edits how one tablet's pen maps onto the screens and onto the tablet surface, and
 * sends each change to the service through a link as soon as it is made. SetDevice is the hub: it
 * loads the tablet picture, rebuilds the screen menu, picks the pen-display or pen-tablet
 * controls, copies the work-mode record into the controls and recomputes the two preview
 * rectangles. Most handlers change the device entry's records in place, then call SendWorkMode or
 * SendScreenMap, and end in SetDevice or the Update methods. Modal editors and dialogs are
 * reachable through pointers held only while DoModal runs, so CloseDialogsOf and OnCapturedPoint
 * can act on them from outside. RefreshPreview captures a small copy of the desktop, and
 * PaintPreview draws it with the picture and the outlines.
 */
#include "settings_app/pages/map/map_page.h"

#include <commctrl.h>

#include <string>
#include <utility>

#include "common/work_area.h"
#include "settings_app/display/display_system.h"
#include "settings_app/framework/visual_styles.h"
#include "settings_app/link/device_entry.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/user_notice.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/language.h"

namespace pages {

namespace {

// The language section that most of this page's texts and error messages are read from.
constexpr wchar_t kSection[] = L"map_window";
constexpr UINT kMenuArrow = IDB_MENU_ARROW;
constexpr UINT kMenuField = IDB_MENU_FIELD;

// The control groups that a pen tablet and a pen display show instead of
// each other.
constexpr int kPenDisplayGroups[] = {IDC_ROTATE_CAPTION,     IDC_ROTATE_LINE,     IDC_ROTATION_MENU,
                                     IDC_CALIBRATED_CAPTION, IDC_CALIBRATE_LINE,  IDC_START_CALIBRATE,
                                     IDC_MONITOR_CAPTION,    IDC_MONITOR_LINE,    IDC_MONITOR_SETTING};
constexpr int kPenTabletGroups[] = {IDC_TABLET_MODE_CAPTION, IDC_MODE_PEN,         IDC_MODE_MOUSE,
                                    IDC_WORK_AREA_CAPTION,   IDC_WORK_AREA_MENU,   IDC_ORIENTATION_CAPTION,
                                    IDC_ORIENTATION_MENU,    IDC_LINE1,            IDC_LINE2,
                                    IDC_LINE3};
// Shown only by ShowModeControls, and only for a pen tablet in mouse mode; SetDevice never shows
// them directly.
constexpr int kSpeedControls[] = {IDC_SPEED_SLIDER, IDC_MOUSE_RATE, IDC_SLOW, IDC_FAST};
// Shown for both kinds (the Windows Ink switch's place lies below both
// kinds' groups).
constexpr int kCommonControls[] = {IDC_SCREEN_MAP_CAPTION, IDC_SCREEN_MENU, IDC_WINDOWS_INK, IDC_MAP_DEFAULTS};

// One control's text: its id, and the section and key it is loaded from, with a fallback passed to
// the loader.
struct TextOf {
  int id;
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* fallback;
};
// Applied once, in OnInitDialog. The defaults button reads its text from the main window's
// section, not from this page's.
constexpr TextOf kTexts[] = {
    {IDC_TABLET_MODE_CAPTION, kSection, L"tablet_mode", L""},
    {IDC_MOUSE_RATE, kSection, L"mouse_rate", L""},
    {IDC_SLOW, kSection, L"slow", L""},
    {IDC_FAST, kSection, L"fast", L""},
    {IDC_MODE_PEN, kSection, L"pen", L""},
    {IDC_MODE_MOUSE, kSection, L"mouse", L""},
    {IDC_SCREEN_MAP_CAPTION, kSection, L"screen_map", L""},
    {IDC_WORK_AREA_CAPTION, kSection, L"workarea_set", L""},
    {IDC_RIGHT_HAND, kSection, L"right_hand", L""},
    {IDC_LEFT_HAND, kSection, L"left_hand", L""},
    {IDC_WINDOWS_INK, kSection, L"enable_tabletpc", L""},
    {IDC_INK_NOTE, kSection, L"ink_note", L""},
    {IDC_ROTATE_CAPTION, kSection, L"rotate", L""},
    {IDC_CALIBRATED_CAPTION, kSection, L"Calibrated", L""},
    {IDC_START_CALIBRATE, kSection, L"StartCalibrate", L""},
    {IDC_MONITOR_CAPTION, kSection, L"monitorSetting", L""},
    {IDC_MONITOR_SETTING, kSection, L"setting", L""},
    {IDC_MAP_DEFAULTS, L"main_window", L"setdefault", L""},
    {IDC_ORIENTATION_CAPTION, kSection, L"tabletOrientation", L"Tablet Orientation"},
};

// Moves r into coordinates whose origin is origin's top-left corner. For example, r
// {110,60,150,90} with origin {100,50,…} gives {10,10,50,40}. PaintPreview uses it to turn page
// coordinates into back-buffer coordinates.
RECT Relative(const RECT& r, const RECT& origin) {
  return {r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
}

}  // namespace

// Only stores the pointers; nothing is owned here. Any of them may be null, and the methods check
// before using them.
void CMapSettingDlg::Connect(svclink::CServiceLink* link, const app::MonitorTables* monitors,
                             display::IDisplaySystem* displays) {
  link_ = link;
  monitors_ = monitors;
  displays_ = displays;
}

BOOL CMapSettingDlg::OnInitDialog() {
  CTitledPage::OnInitDialog();
  penRadio_.SubclassDlgItem(IDC_MODE_PEN, m_hWnd);
  mouseRadio_.SubclassDlgItem(IDC_MODE_MOUSE, m_hWnd);
  inkCheck_.SubclassDlgItem(IDC_WINDOWS_INK, m_hWnd);
  startCalibrate_.SubclassDlgItem(IDC_START_CALIBRATE, m_hWnd);
  monitorSetting_.SubclassDlgItem(IDC_MONITOR_SETTING, m_hWnd);
  defaults_.SubclassDlgItem(IDC_MAP_DEFAULTS, m_hWnd);
  struct MenuButton {
    ctl::CCustomComboBox& button;
    int id;
    UINT menu;
    UINT initial;
  };
  // Each menu button, its menu resource and the command it starts with checked.
  MenuButton buttons[] = {
      {screenMenu_, IDC_SCREEN_MENU, IDR_SCREEN_MENU, mapping::kScreenAll},
      {workAreaMenu_, IDC_WORK_AREA_MENU, IDR_WORK_AREA_MENU, mapping::kWorkAll},
      {rotationMenu_, IDC_ROTATION_MENU, IDR_ROTATION_MENU, mapping::kRotateCaption},
      {orientationMenu_, IDC_ORIENTATION_MENU, IDR_ORIENTATION_MENU, mapping::kOrient0},
  };
  for (MenuButton& b : buttons) {
    b.button.SubclassDlgItem(b.id, m_hWnd);
    b.button.BuildMenu(b.menu, b.initial, IDD_MAP_PAGE, this);
    b.button.SetImages(kMenuArrow, kMenuField);
  }
  for (const TextOf& t : kTexts) {
    ::SetDlgItemTextW(m_hWnd, t.id, res::LoadText(t.section, t.key, t.fallback).c_str());
  }
  // The screen group's template positions must be taken before the first SetDevice.
  // PlaceScreenGroup moves both controls relative to these homes, so homes taken later could
  // already include a shift.
  screenCaptionHome_ = ItemRect(IDC_SCREEN_MAP_CAPTION);
  screenMenuHome_ = ItemRect(IDC_SCREEN_MENU);
  // Range 1 to 10, with a tick at each step; OnSpeedSlider ignores any position outside this
  // range.
  HWND slider = GetDlgItem(IDC_SPEED_SLIDER);
  ::SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(1, 10));
  ::SendMessageW(slider, TBM_SETTICFREQ, 1, 0);
  // A page made after the window opened was given its tablet before.
  if (device() != nullptr) SetDevice(device());
  return TRUE;
}

// With no tablet this is false, so the callers fall back to the pen-tablet layout.
bool CMapSettingDlg::IsPenDisplay() const { return device() != nullptr && device()->caps.newGeneration == 1; }

// The item's rectangle in the page's client coordinates. A null source window means screen
// coordinates, and the two corners of the RECT are mapped as two points. An item that is missing
// gives an empty rectangle.
RECT CMapSettingDlg::ItemRect(int id) const {
  RECT r{};
  HWND item = GetDlgItem(id);
  if (item == nullptr) return r;
  GetWindowRect(item, &r);
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void CMapSettingDlg::ShowItems(std::initializer_list<int> ids, bool show) const {
  for (int id : ids) ::ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE);
}

void CMapSettingDlg::SetDevice(DeviceEntry* tablet) {
  CTitledPage::SetDevice(tablet);
  // Before the window exists, only the base class records the tablet; OnInitDialog calls SetDevice
  // again once the controls exist.
  if (m_hWnd == nullptr) return;
  // With no tablet every group is hidden, and nothing that reads the records runs.
  if (tablet == nullptr) {
    for (int id : kPenDisplayGroups) ::ShowWindow(GetDlgItem(id), SW_HIDE);
    for (int id : kPenTabletGroups) ::ShowWindow(GetDlgItem(id), SW_HIDE);
    for (int id : kSpeedControls) ::ShowWindow(GetDlgItem(id), SW_HIDE);
    for (int id : kCommonControls) ::ShowWindow(GetDlgItem(id), SW_HIDE);
    return;
  }
  const corvex::WorkModeRecord& mode = tablet->workMode;
  // modelName may fill its array with no terminator, so strnlen stops at the array's size.
  const std::string model(tablet->info.modelName, strnlen(tablet->info.modelName, sizeof tablet->info.modelName));
  const UINT picture = mapping::MapPicture(tablet->info.productId, model, mode.workOrientation);
  // The picture depends on product, model and orientation. It is reloaded only when that id
  // changes or nothing is loaded yet.
  if (picture != pictureId_ || picture_.IsNull()) {
    pictureId_ = picture;
    res::LoadImageFromResource(picture_, picture);
  }
  // Rebuilt on every call because the monitor count may have changed, and a pen display drops the
  // whole-screen and part entries.
  RebuildScreenMenu();

  const bool penDisplay = IsPenDisplay();
  PlaceScreenGroup(penDisplay);
  for (int id : kCommonControls) ::ShowWindow(GetDlgItem(id), SW_SHOW);
  for (int id : kPenDisplayGroups) ::ShowWindow(GetDlgItem(id), penDisplay ? SW_SHOW : SW_HIDE);
  for (int id : kPenTabletGroups) ::ShowWindow(GetDlgItem(id), penDisplay ? SW_HIDE : SW_SHOW);
  // Never shown: two radios cannot hold four orientations.
  ShowItems({IDC_RIGHT_HAND, IDC_LEFT_HAND}, false);

  // Any nonzero tabletWorkMode counts as pen mode, and only zero counts as mouse mode.
  penRadio_.SetCheck(mode.tabletWorkMode != 0 ? BST_CHECKED : BST_UNCHECKED);
  mouseRadio_.SetCheck(mode.tabletWorkMode == 0 ? BST_CHECKED : BST_UNCHECKED);
  inkCheck_.SetCheck(mode.windowsInk != 0 ? BST_CHECKED : BST_UNCHECKED);
  // While Windows Ink is on, the mode radios cannot be changed; OnInkCheck keeps the same rule.
  penRadio_.EnableWindow(mode.windowsInk == 0);
  mouseRadio_.EnableWindow(mode.windowsInk == 0);
  // Why the mode cannot be chosen, and how it can.
  ShowItems({IDC_INK_NOTE}, !penDisplay && mode.windowsInk != 0);
  ::SendMessageW(GetDlgItem(IDC_SPEED_SLIDER), TBM_SETPOS, TRUE, mode.mouseRate);
  ShowModeControls();
  if (!penDisplay) {
    // An orientation above 3 is shown as 0 in the menu only; the record keeps its value.
    const int orientation = mode.workOrientation <= 3 ? mode.workOrientation : 0;
    orientationMenu_.SetCheckedCommand(mapping::kOrient0 + static_cast<UINT>(orientation));
  }
  UpdateScreenArea();
  UpdateWorkArea();
  // Repaints without erasing, since PaintPreview fills the whole preview area itself.
  Invalidate(false);
}

// A pen display's screen choice follows its monitor group, as far below
// that group's line as the tablet's choice is below the mode group's.
void CMapSettingDlg::PlaceScreenGroup(bool penDisplay) {
  // For a pen tablet the shift is 0, so both controls return to their homes. Example: caption home
  // top 200, LINE1 top 150, monitor line top 300 gives a shift of 300 + (200 - 150) - 200 = 100,
  // and the caption moves to top 300.
  LONG shift = 0;
  if (penDisplay) {
    shift = ItemRect(IDC_MONITOR_LINE).top + (screenCaptionHome_.top - ItemRect(IDC_LINE1).top) -
            screenCaptionHome_.top;
  }
  // Each control is placed from its home rather than from where it is now, so repeated calls never
  // add shifts together.
  for (const auto& [id, home] : {std::pair<int, RECT>{IDC_SCREEN_MAP_CAPTION, screenCaptionHome_},
                                 std::pair<int, RECT>{IDC_SCREEN_MENU, screenMenuHome_}}) {
    ::MoveWindow(GetDlgItem(id), home.left, home.top + shift, home.right - home.left, home.bottom - home.top, TRUE);
  }
}

void CMapSettingDlg::ShowModeControls() {
  // Speed controls show only for a pen tablet in mouse mode. The slider takes focus only while the
  // page is visible, so a hidden page does not take focus.
  const bool speed = device() != nullptr && !IsPenDisplay() && device()->workMode.tabletWorkMode == 0;
  for (int id : kSpeedControls) ::ShowWindow(GetDlgItem(id), speed ? SW_SHOW : SW_HIDE);
  if (speed && ::IsWindowVisible(m_hWnd)) FocusSpeedSlider();
}

// BuildMenu starts again from the resource menu, so any display items from an earlier call are
// gone. Each monitor i is then appended as command kScreenPart + i; with two monitors these are
// kScreenPart+1 and kScreenPart+2, labelled with the loaded text followed by the number.
void CMapSettingDlg::RebuildScreenMenu() {
  screenMenu_.BuildMenu(IDR_SCREEN_MENU, mapping::kScreenAll, IDD_MAP_PAGE, this);
  HMENU popup = screenMenu_.popup();
  if (popup == nullptr) return;
  if (IsPenDisplay()) {
    DeleteMenu(popup, mapping::kScreenAll, MF_BYCOMMAND);
    DeleteMenu(popup, mapping::kScreenPart, MF_BYCOMMAND);
  }
  // Without monitor tables no display items are added.
  const int count = monitors_ != nullptr ? monitors_->count : 0;
  const std::wstring text = res::LoadText(kSection, L"Display", L"Display");
  for (int i = 1; i <= count; ++i) {
    const std::wstring item = text + std::to_wstring(i);
    AppendMenuW(popup, MF_STRING, mapping::kScreenPart + static_cast<UINT>(i), item.c_str());
  }
}

// Derives the checked command, the chosen display and the screen rectangle from the device's
// screen-map record and the monitor tables.
void CMapSettingDlg::UpdateScreenArea() {
  if (device() == nullptr || monitors_ == nullptr) return;
  const bool clone = displays_ != nullptr && displays_->IsClone();
  corvex::ScreenMapRecord& record = device()->screenMap;
  const mapping::ScreenView view = mapping::ViewOfScreenMap(record, *monitors_, clone);
  // This writes into the device's own record. In clone mode the screen name is left as it is.
  if (!clone && view.display != 0) mapping::FillScreenName(record, *monitors_, view.display);
  // Keeps the last display chosen, so SwitchDisplay moves on from it even when the current view
  // names none.
  if (view.display != 0) displayCounter_ = view.display;
  if (view.command != 0) screenMenu_.SetCheckedCommand(view.command);
  // The rectangle is placed inside the preview frame according to the part of the desktop the view
  // covers.
  screenRect_ = mapping::PlaceInFrame(ItemRect(IDC_PREVIEW_FRAME), view.part);
}

void CMapSettingDlg::UpdateWorkArea() {
  if (device() == nullptr) return;
  const corvex::WorkModeRecord& mode = device()->workMode;
  // The tablet's full extent, used to tell a whole-surface work area from a part and to scale the
  // work rectangle.
  const uint32_t maxX = device()->caps.maxX;
  const uint32_t maxY = device()->caps.maxY;
  if (!IsPenDisplay()) {
    workAreaMenu_.SetCheckedCommand(mapping::IsWholeSurface(mode, maxX, maxY) ? mapping::kWorkAll
                                                                              : mapping::kWorkPart);
  }
  // Orientations 1 and 3 draw the work area in the portrait frame; any other value uses the
  // landscape frame.
  const bool portrait = mode.workOrientation == 1 || mode.workOrientation == 3;
  const RECT frame = ItemRect(portrait ? IDC_PORTRAIT_FRAME : IDC_LANDSCAPE_FRAME);
  workRect_ = mapping::PlaceInFrame(frame, mapping::WorkAreaFractions(mode, maxX, maxY));
}

bool CMapSettingDlg::InMouseMode() const { return device() != nullptr && device()->workMode.tabletWorkMode == 0; }

void CMapSettingDlg::FocusSpeedSlider() const {
  if (HWND slider = GetDlgItem(IDC_SPEED_SLIDER)) SetFocus(slider);
}

// The page changes the entry's record, then applies it: the service
// refusing it reads the tablet's records again (the change is undone
// there) and the page shows them.
void CMapSettingDlg::SendWorkMode() {
  if (device() == nullptr || link_ == nullptr) return;
  // The device handle is stamped into the record before it is copied, so the sent record always
  // names this tablet.
  device()->workMode.deviceHandle = device()->deviceHandle;
  const corvex::WorkModeRecord mode = device()->workMode;
  // The copy is sent, not the entry's record itself.
  if (!link_->Apply(*device(), corvex::PipeCommand::SetWorkMode, &mode, sizeof mode)) Refused();
}

void CMapSettingDlg::SendScreenMap() {
  if (device() == nullptr || link_ == nullptr) return;
  device()->screenMap.deviceHandle = device()->deviceHandle;
  const corvex::ScreenMapRecord screen = device()->screenMap;
  if (!link_->Apply(*device(), corvex::PipeCommand::SetUserSettingScreenMapInfo, &screen, sizeof screen)) Refused();
}

void CMapSettingDlg::Refused() {
  // Rebuilds every control from the entry's records before the notice is shown.
  SetDevice(device());
  Tell(m_hWnd, Notice::kChangeRefused);
}

void CMapSettingDlg::Commit() {
  if (device() != nullptr && link_ != nullptr) link_->CommitDevice(*device());
}

bool CMapSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  // Only button clicks are handled here, and only while a tablet is shown; everything else goes to
  // the base class.
  if (device() != nullptr && code == BN_CLICKED) {
    switch (id) {
      case IDC_MODE_PEN:
      case IDC_MODE_MOUSE:
        OnModeRadio();
        return true;
      case IDC_WINDOWS_INK:
        OnInkCheck();
        return true;
      case IDC_MAP_DEFAULTS:
        RestoreDefaults();
        return true;
      case IDC_START_CALIBRATE:
        StartCalibration();
        return true;
      case IDC_MONITOR_SETTING:
        OpenMonitorSettings();
        return true;
      default:
        break;
    }
  }
  return CTitledPage::OnCommand(id, code, control);
}

LRESULT CMapSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A trackbar reports to its parent with WM_HSCROLL, and lParam carries the control's handle.
  if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_SPEED_SLIDER)) {
    OnSpeedSlider();
    return 0;
  }
  return CTitledPage::WindowProc(message, wParam, lParam);
}

void CMapSettingDlg::OnModeRadio() {
  // Reads the radio after the click, so it does not matter which of the two radios sent the click.
  device()->workMode.tabletWorkMode = penRadio_.GetCheck() == BST_CHECKED ? 1 : 0;
  SendWorkMode();
  // Runs after the send, so the speed slider appears or hides to match the new mode.
  ShowModeControls();
}

void CMapSettingDlg::OnInkCheck() {
  const bool ink = inkCheck_.GetCheck() == BST_CHECKED;
  penRadio_.EnableWindow(!ink);
  mouseRadio_.EnableWindow(!ink);
  // The note shows only for a pen tablet, matching SetDevice.
  ShowItems({IDC_INK_NOTE}, ink && !IsPenDisplay());
  device()->workMode.windowsInk = ink ? 1 : 0;
  SendWorkMode();
}

void CMapSettingDlg::OnSpeedSlider() {
  if (device() == nullptr) return;
  const LRESULT position = ::SendMessageW(GetDlgItem(IDC_SPEED_SLIDER), TBM_GETPOS, 0, 0);
  // A position that has not changed is skipped, so repeated scroll messages during a drag do not
  // send the record again.
  if (position < 1 || position > 10 || position == device()->workMode.mouseRate) return;
  device()->workMode.mouseRate = static_cast<uint8_t>(position);
  SendWorkMode();
}

void CMapSettingDlg::OnMenuChoice(UINT, UINT command) {
  if (device() == nullptr) return;
  // Display items are kScreenPart + i, so they must stay below kWorkAll to be taken as screen
  // commands.
  if (command == mapping::kScreenAll || (command >= mapping::kScreenPart && command < mapping::kWorkAll)) {
    OnScreenCommand(command);
  } else if (command == mapping::kWorkAll || command == mapping::kWorkPart) {
    OnWorkAreaCommand(command);
  } else if (command >= mapping::kOrient0 && command <= mapping::kOrient0 + 3) {
    OnOrientation(static_cast<int>(command - mapping::kOrient0));
  } else if (command >= mapping::kRotate0 && command <= mapping::kRotate0 + 3) {
    OnRotation(static_cast<int>(command - mapping::kRotate0));
  }
}

// Handles three cases: the whole desktop, the part editor, or display number command -
// kScreenPart.
void CMapSettingDlg::OnScreenCommand(UINT command) {
  if (monitors_ == nullptr) return;
  corvex::ScreenMapRecord& record = device()->screenMap;
  if (command == mapping::kScreenAll) {
    mapping::ChooseAllScreens(record, *monitors_);
  } else if (command == mapping::kScreenPart) {
    mapping::CScreenSettingDlg editor;
    editor.Prepare(record, *monitors_);
    if (!RunEditor(editor)) {
      // Cancel: nothing changed, nothing is sent; the button shows the
      // choice the record still holds.
      UpdateScreenArea();
      Invalidate(false);
      return;
    }
    // The editor writes into the entry again only after RunEditor has confirmed the same tablet is
    // still shown.
    editor.Store(device()->screenMap);
  } else if (!mapping::ChooseDisplay(record, *monitors_, static_cast<int>(command - mapping::kScreenPart))) {
    // A display the tables do not hold: nothing changes, nothing is sent.
    UpdateScreenArea();
    return;
  }
  // Reached only after a change, so the new view is sent and drawn.
  UpdateScreenArea();
  SendScreenMap();
  Invalidate(false);
}

void CMapSettingDlg::SwitchDisplay() {
  if (device() == nullptr || monitors_ == nullptr || monitors_->count == 0) return;
  // The next display is worked out from displayCounter_ and the monitor count.
  const int next = mapping::NextDisplay(displayCounter_, monitors_->count);
  screenMenu_.Choose(mapping::kScreenPart + static_cast<UINT>(next));
}

void CMapSettingDlg::OnWorkAreaCommand(UINT command) {
  if (command == mapping::kWorkAll) {
    corvex::SetWholeSurface(device()->workMode, device()->caps.maxX, device()->caps.maxY);
    SendWorkMode();
  } else if (command == mapping::kWorkPart) {
    mapping::CWorkAreaSettingDlg editor;
    editor.Prepare(*device(), link_);
    // Held only while the editor is open, so OnCapturedPoint can forward pen taps to it.
    openWorkEditor_ = &editor;
    const bool ok = RunEditor(editor);
    openWorkEditor_ = nullptr;
    if (ok) {
      editor.Store(device()->workMode);
      SendWorkMode();
    }
  }
  // Guards against the tablet having gone while the editor was open.
  if (device() == nullptr) return;
  UpdateWorkArea();
  Invalidate(false);
}

bool CMapSettingDlg::RunEditor(mapping::CAreaEditor& editor) {
  const DeviceEntry* tablet = device();
  if (tablet == nullptr) return false;
  // The tablet's Id is taken before the modal loop, so that after the loop it can be compared with
  // the tablet shown then.
  const DocumentId id = tablet->Id();
  openEditor_ = &editor;
  // The root window owns the dialog, so the whole settings window is blocked while it is open.
  const INT_PTR result = editor.DoModal(GetAncestor(m_hWnd, GA_ROOT));
  openEditor_ = nullptr;
  if (result != IDOK) return false;
  // The tablet may have gone, or its records been read again, while the
  // editor was open: its OK is then not applied, and the user is told.
  if (device() == nullptr || device()->Id() != id) {
    Tell(m_hWnd, Notice::kTabletChanged);
    return false;
  }
  return true;
}

void CMapSettingDlg::OnCapturedPoint() {
  if (openWorkEditor_ != nullptr) openWorkEditor_->OnPenTap();
}

void CMapSettingDlg::CloseDialogsOf(uint64_t deviceHandle) {
  // Acts only when the handle given is the shown tablet's; another tablet's unplug leaves these
  // dialogs open.
  if (device() == nullptr || device()->deviceHandle != deviceHandle) return;
  if (openEditor_ != nullptr) openEditor_->CancelFromOutside();
  if (openMonitorDialog_ != nullptr) openMonitorDialog_->CancelFromOutside();
  CancelCalibration();
}

// Only the monitor the pen display maps to is adjusted: without it there is
// nothing to fall back on.
void CMapSettingDlg::OpenMonitorSettings() {
  // Does nothing while the dialog is already open, so it cannot be opened twice.
  if (monitors_ == nullptr || openMonitorDialog_ != nullptr) return;
  const corvex::ScreenMapRecord& screen = device()->screenMap;
  // screenName may fill its array with no terminator, so wcsnlen stops at kScreenNameUnits.
  const std::wstring name(screen.screenName, wcsnlen(screen.screenName, corvex::kScreenNameUnits));
  const int monitor = mapping::FindMonitor(*monitors_, screen.screenId, name.c_str());
  if (monitor == 0) {
    ShowError(L"monitorsetting_error");
    return;
  }
  // The system monitor control is made only when none was given, and it is made once; the page
  // owns it.
  if (monitorControl_ == nullptr) {
    ownMonitorControl_ = display::MakeMonitorControl();
    monitorControl_ = ownMonitorControl_.get();
  }
  mapping::CMonitorSettingDlg dialog;
  // The monitor number found above indexes both the logical table (for the rectangle) and the
  // physical table (for the device name).
  dialog.Prepare(monitorControl_, monitors_->logical[monitor].rect, monitors_->physical[monitor].deviceName,
                 displays_);
  openMonitorDialog_ = &dialog;
  dialog.DoModal(GetAncestor(m_hWnd, GA_ROOT));
  openMonitorDialog_ = nullptr;
}

void CMapSettingDlg::CancelCalibration() {
  if (openCalibration_ != nullptr) openCalibration_->CancelFromOutside();
}

// Only a pen display mapped to its own monitor calibrates, and only on that
// monitor: the service is put into calibration mode once it is found.
void CMapSettingDlg::StartCalibration() {
  // Does nothing if a calibration is already running or if the monitor tables or the link are
  // missing.
  if (monitors_ == nullptr || link_ == nullptr || openCalibration_ != nullptr) return;
  const int monitor = mapping::CalibrationMonitor(device()->screenMap, *monitors_);
  if (monitor == 0) {
    ShowError(L"calibration_error");
    return;
  }
  const uint64_t handle = device()->deviceHandle;
  // The service is put into calibration mode before the dialog opens on the chosen monitor.
  link_->Send(corvex::PipeCommand::BeginCalibration, &handle, sizeof handle);
  mapping::CTabletCalibrationDlg calibration;
  calibration.Prepare(handle, monitors_->logical[monitor].rect, link_);
  openCalibration_ = &calibration;
  calibration.DoModal(GetAncestor(m_hWnd, GA_ROOT));
  openCalibration_ = nullptr;
}

// A new orientation resets the work area to the whole surface. The mode is read again from the
// radio, and SetDevice redraws, since the picture depends on orientation.
void CMapSettingDlg::OnOrientation(int orientation) {
  corvex::WorkModeRecord& mode = device()->workMode;
  mode.workOrientation = static_cast<uint16_t>(orientation);
  mode.tabletWorkMode = penRadio_.GetCheck() == BST_CHECKED ? 1 : 0;
  corvex::SetWholeSurface(mode, device()->caps.maxX, device()->caps.maxY);
  SendWorkMode();
  SetDevice(device());
}

void CMapSettingDlg::OnRotation(int orientation) {
  // The rotation menu works as a command list, so it always returns to its caption entry.
  rotationMenu_.SetCheckedCommand(mapping::kRotateCaption);
  if (monitors_ == nullptr || displays_ == nullptr) return;
  // Only the pen display's own monitor turns.
  const int own = mapping::FindMonitor(*monitors_, static_cast<uint32_t>(device()->screenMap.tabletMonitorNumber),
                                       nullptr);
  // The rotation happens only on the monitor numbered in the screen map; if that monitor is not
  // found or the rotation fails, an error is shown and the record is left as it was.
  if (own == 0 || displays_->Rotate(monitors_->physical[own].deviceName, orientation) != DISP_CHANGE_SUCCESSFUL) {
    ShowError(L"rotate_error");
    return;
  }
  device()->workMode.workOrientation = static_cast<uint16_t>(orientation);
  SetDevice(device());
}

// Asks the service for defaults. The work mode is asked for only on a pen tablet, the screen map
// for both kinds, and the calibration reset only on a pen display. An exchange that fails leaves
// that record as it was.
void CMapSettingDlg::RestoreDefaults() {
  if (link_ == nullptr) return;
  DeviceEntry& tablet = *device();
  const uint64_t handle = tablet.deviceHandle;
  if (!IsPenDisplay()) {
    corvex::WorkModeRecord mode = tablet.workMode;
    if (link_->Exchange(corvex::PipeCommand::DefaultWorkMode, &handle, sizeof handle, &mode, sizeof mode)) {
      tablet.workMode = mode;
    }
  }
  corvex::ScreenMapRecord screen = tablet.screenMap;
  if (link_->Exchange(corvex::PipeCommand::DefaultScreenMap, &handle, sizeof handle, &screen, sizeof screen)) {
    tablet.screenMap = screen;
  }
  if (IsPenDisplay()) link_->Send(corvex::PipeCommand::DefaultCalibration, &handle, sizeof handle);
  // Commits before SetDevice, so what is shown is what was committed.
  Commit();
  SetDevice(&tablet);
}

void CMapSettingDlg::ShowError(const wchar_t* key) const {
  const std::wstring text = res::LoadText(kSection, key);
  const std::wstring caption = res::LoadText(kSection, L"error");
  fw::StyledMessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_OK);
}

// The bitmap is made again only when the preview frame's size changes; otherwise the same one is
// reused.
void CMapSettingDlg::RefreshPreview() {
  if (m_hWnd == nullptr || monitors_ == nullptr) return;
  const RECT frame = ItemRect(IDC_PREVIEW_FRAME);
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  if (w <= 0 || h <= 0) return;
  fw::WindowDC desktop(nullptr);
  const HDC screen = desktop.dc();
  if (screen == nullptr) return;
  if (!desktop_ || desktopSize_.cx != w || desktopSize_.cy != h) {
    desktop_.Reset(CreateCompatibleBitmap(screen, w, h));
    desktopSize_ = {w, h};
  }
  if (desktop_) {
    fw::UniqueMemoryDC memory(CreateCompatibleDC(screen));
    if (memory) {
      fw::SelectScope select(memory.get(), desktop_.get());
      mapping::CopyDesktopInSmall(screen, memory.get(), *monitors_, w, h);
    }
  }
  const RECT area = ItemRect(IDC_PREVIEW_AREA);
  // Only the preview area is repainted, and it is not erased.
  InvalidateRect(m_hWnd, &area, FALSE);
}

bool CMapSettingDlg::OnPaint() {
  fw::PaintScope paint(m_hWnd);
  // With no tablet, nothing is drawn.
  if (paint.dc() != nullptr && device() != nullptr) PaintPreview(paint.dc(), ItemRect(IDC_PREVIEW_AREA));
  return true;
}

// The picture, the desktop copy on its screen and the red outlines with
// the four lines that join them, drawn off screen and copied in one go.
void CMapSettingDlg::PaintPreview(HDC dc, const RECT& area) {
  const int w = area.right - area.left;
  const int h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return;
  fw::BackBuffer buffer(dc, w, h);
  if (!buffer.ok()) return;
  const RECT whole{0, 0, w, h};
  // The brush origin is moved back by the area's offset, so a patterned dialog background lines up
  // with the page around the preview.
  if (HBRUSH background = OnCtlColor(buffer.dc(), m_hWnd, CTLCOLOR_DLG)) {
    SetBrushOrgEx(buffer.dc(), -area.left, -area.top, nullptr);
    FillRect(buffer.dc(), &whole, background);
  }
  if (!picture_.IsNull()) picture_.AlphaDraw(buffer.dc(), whole);
  const RECT frame = Relative(ItemRect(IDC_PREVIEW_FRAME), area);
  if (desktop_) {
    fw::UniqueMemoryDC memory(CreateCompatibleDC(dc));
    if (memory) {
      fw::SelectScope select(memory.get(), desktop_.get());
      // The desktop copy is drawn at the frame's position, at the size it was captured.
      BitBlt(buffer.dc(), frame.left, frame.top, desktopSize_.cx, desktopSize_.cy, memory.get(), 0, 0, SRCCOPY);
    }
  }
  const RECT s = Relative(screenRect_, area);
  const RECT t = Relative(workRect_, area);
  fw::UniquePen red(CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
  fw::SelectScope pen(buffer.dc(), red.get());
  fw::SelectScope brush(buffer.dc(), GetStockObject(NULL_BRUSH));
  Rectangle(buffer.dc(), s.left, s.top, s.right, s.bottom);
  if (!IsPenDisplay()) {
    Rectangle(buffer.dc(), t.left, t.top, t.right, t.bottom);
    // These lines join each corner of the screen outline to the matching corner of the work
    // outline. Because Rectangle leaves out its right and bottom edges, right - 1 and bottom - 1
    // land on the pixels that were actually drawn.
    const POINT corners[4][2] = {{{s.left, s.top}, {t.left, t.top}},
                                 {{s.right - 1, s.top}, {t.right - 1, t.top}},
                                 {{s.left, s.bottom - 1}, {t.left, t.bottom - 1}},
                                 {{s.right - 1, s.bottom - 1}, {t.right - 1, t.bottom - 1}}};
    for (const auto& line : corners) Polyline(buffer.dc(), line, 2);
  }
  // One copy to the window, so the window does not flicker while the layers are drawn.
  buffer.CopyTo(dc, area.left, area.top);
}

}  // namespace pages
