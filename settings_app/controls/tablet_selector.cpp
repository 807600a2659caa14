/*
 * Turns an owner-drawn button into a drop-down of tablet names, kept in names_, with chosen_ as
 * the current index (-1 for none). Combo-box messages reaching WindowProc read and edit that list.
 * ShowChoice keeps the window text equal to the shown name or the placeholder. Paint draws skin,
 * field, arrow and text through a back buffer. A click, F4, Alt+Up or Alt+Down, Down in extended
 * UI and a posted CB_SHOWDROPDOWN all open OpenList's popup menu. A pick there, like the keys that
 * step, goes through Choose, the only place that sends the parent CBN_SELCHANGE.
 */
#include "settings_app/controls/tablet_selector.h"

#include "settings_app/controls/custom_button.h"
#include "settings_app/controls/field.h"
#include "settings_app/controls/scale.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/modal.h"
#include "settings_app/resources/images.h"

namespace ctl {

namespace {

using field::kMutedText;
using field::kText;
constexpr UINT kSkin = 189;
// Posted to itself by CB_SHOWDROPDOWN: the menu runs a loop of its own,
// which the sender of the message must not wait on.
constexpr UINT kOpenListMessage = WM_APP + 0x51;

// A name as a menu item shows it: an ampersand is a letter, not a mnemonic.
std::wstring MenuText(const std::wstring& name) {
  std::wstring text;
  for (wchar_t c : name) {
    // Each ampersand is doubled, so "A&B" shows as A&B rather than AB with B underlined.
    if (c == L'&') text += L'&';
    text += c;
  }
  return text;
}

}  // namespace

void CTabletSelector::SetArrowImage(UINT imageId) {
  res::LoadImageFromResource(arrow_, imageId);
  Invalidate(false);
}

int CTabletSelector::ArrowSize() const {
  const RECT client = ClientRect();
  // Three quarters of the client height: a field 24 pixels high gets an 18-pixel arrow.
  return (client.bottom - client.top) * 3 / 4;
}

RECT CTabletSelector::ArrowPlace() const {
  const RECT client = ClientRect();
  const int side = ArrowSize();
  const int right = client.right - Scale::Screen().X(3);
  // Centred vertically: with height 24 and side 18, top is 3.
  const int top = (client.bottom - side) / 2;
  return {right - side, top, right, top + side};
}

RECT CTabletSelector::TextBox() const {
  RECT box = ClientRect();
  const Scale s = Scale::Screen();
  box.left += s.X(5);
  box.right = ArrowPlace().left - s.X(2);
  return box;
}

std::wstring CTabletSelector::CurrentText() const { return GetLBText(chosen_); }

void CTabletSelector::SetPlaceholder(const std::wstring& text) {
  placeholder_ = text;
  ShowChoice();
}

int CTabletSelector::SetCurSel(int index) {
  const bool valid = index >= 0 && index < GetCount();
  // An index out of range clears the choice instead of keeping the old one.
  chosen_ = valid ? index : -1;
  ShowChoice();
  return valid ? index : CB_ERR;
}

void CTabletSelector::ResetContent() {
  names_.clear();
  chosen_ = -1;
  ShowChoice();
}

int CTabletSelector::InsertString(int index, const std::wstring& text) {
  // Valid indices run from -1 to the count; an index equal to the count also appends.
  if (index < -1 || index > GetCount()) return CB_ERR;
  if (index == -1) index = GetCount();
  names_.insert(names_.begin() + index, text);
  // The same tablet stays chosen, as in a list box.
  if (chosen_ >= index) ++chosen_;
  ShowChoice();
  return index;
}

std::wstring CTabletSelector::GetLBText(int index) const {
  return index >= 0 && index < GetCount() ? names_[static_cast<size_t>(index)] : std::wstring();
}

void CTabletSelector::ShowChoice() {
  if (m_hWnd == nullptr) return;
  // The window text is what a screen reader says of the button.
  std::wstring shown = GetCount() > 0 ? CurrentText() : placeholder_;
  // An unchanged text sets nothing and causes no repaint, so most list edits cost nothing on
  // screen.
  if (shown == shownText_) return;
  shownText_ = std::move(shown);
  SetWindowText(shownText_);
  Invalidate(false);
}

void CTabletSelector::Choose(int index) {
  // Choosing the current index or one out of range does nothing, so the parent hears only of real
  // changes; the arrow keys stop at either end here.
  if (index == chosen_ || index < 0 || index >= GetCount()) return;
  SetCurSel(index);
  ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(m_hWnd));
}

void CTabletSelector::OpenList() {
  if (open_ || names_.empty()) return;
  fw::UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  for (size_t i = 0; i < names_.size(); ++i) {
    AppendMenuW(menu.get(), MF_STRING, i + 1, MenuText(names_[i]).c_str());
  }
  if (chosen_ >= 0) {
    // Menu ids are list index plus one, because TPM_RETURNCMD returns 0 when nothing was picked.
    CheckMenuRadioItem(menu.get(), 1, static_cast<UINT>(names_.size()), static_cast<UINT>(chosen_ + 1),
                       MF_BYCOMMAND);
  }
  RECT field = {};
  GetWindowRect(m_hWnd, &field);
  // The field's screen rectangle is the area the menu keeps clear of; with TPM_VERTICAL the menu
  // opens above it when there is no room below.
  TPMPARAMS keepClear = {sizeof keepClear, field};
  // The menu runs a loop of its own, in which a tablet can come or go: a
  // pick from a list that changed meanwhile is not taken.
  const std::vector<std::wstring> offered = names_;
  // While set, a nested OpenList returns at once and CB_GETDROPPEDSTATE answers TRUE.
  open_ = true;
  fw::ModalScope modal;
  const UINT picked = static_cast<UINT>(TrackPopupMenuEx(
      menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_VERTICAL, field.left,
      field.bottom, m_hWnd, &keepClear));
  open_ = false;
  // The pick is applied only if the list still equals the one offered, so picked - 1 still names
  // the tablet the user saw.
  if (picked != 0 && names_ == offered) Choose(static_cast<int>(picked) - 1);
}

bool CTabletSelector::OnKey(UINT key) {
  // On an empty list last is -1; Choose rejects every index then, so each key does nothing.
  const int last = GetCount() - 1;
  switch (key) {
    case VK_UP:
    case VK_LEFT:
      // With no choice, Up tries the first tablet; from 0 it tries -1, which Choose ignores.
      Choose(chosen_ < 0 ? 0 : chosen_ - 1);
      return true;
    case VK_DOWN:
      if (extendedUi_) {
        OpenList();
        return true;
      }
      // Without extended UI, Down steps to the next tablet like Right.
      [[fallthrough]];
    case VK_RIGHT:
      Choose(chosen_ + 1);
      return true;
    case VK_HOME:
      Choose(0);
      return true;
    case VK_END:
      Choose(last);
      return true;
    case VK_F4:
      OpenList();
      return true;
    default:
      return false;
  }
}

void CTabletSelector::Paint(HDC target) {
  const RECT client = ClientRect();
  const int width = client.right;
  const int height = client.bottom;
  fw::BackBuffer buffer(target, width, height);
  if (!buffer.ok()) return;
  HDC dc = buffer.dc();
  // The skin is rendered at the main window's size and copied from this control's place in its
  // parent, so the field sits on the part of the image behind it.
  const SIZE window = MainWindowSize(static_cast<unsigned>(ScreenSize().cx),
                                     static_cast<unsigned>(ScreenSize().cy));
  const RECT place = RectInParent();
  if (HDC skin = SkinAt(kSkin, window.cx, window.cy)) {
    BitBlt(dc, 0, 0, width, height, skin, place.left, place.top, SRCCOPY);
  } else {
    // Without the skin, the area is filled with the system button face.
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  }
  field::Draw(dc, width, height, field::kFace, GetFocus() == m_hWnd);
  if (!arrow_.IsNull()) arrow_.AlphaDraw(dc, ArrowPlace());
  // An empty field would look broken: without tablets it says so.
  const bool listsNone = GetCount() <= 0;
  const std::wstring text = listsNone ? placeholder_ : CurrentText();
  if (!text.empty()) {
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    fw::SelectScope select(dc, font);
    SetBkMode(dc, TRANSPARENT);
    // Muted for the placeholder and for a disabled control.
    SetTextColor(dc, listsNone || !IsWindowEnabled(m_hWnd) ? kMutedText : kText);
    RECT box = TextBox();
    // DT_NOPREFIX draws ampersands as written; DT_END_ELLIPSIS shortens a long name to fit
    // TextBox.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  // The finished image is copied once, so the control never shows half-drawn.
  buffer.CopyTo(target, 0, 0);
}

bool CTabletSelector::OnReflectedCommand(WORD code) {
  if (code != BN_CLICKED) return false;
  OpenList();
  return true;
}

bool CTabletSelector::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  Paint(item->hDC);
  return true;
}

LRESULT CTabletSelector::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const int index = static_cast<int>(wParam);
  switch (message) {
    case WM_PAINT:
      // A DC passed in wParam is painted into directly; otherwise PaintScope supplies the paint
      // DC.
      if (wParam != 0) {
        Paint(reinterpret_cast<HDC>(wParam));
      } else {
        fw::PaintScope paint(m_hWnd);
        Paint(paint.dc());
      }
      return 0;
    case WM_ERASEBKGND:
      // Erasing is skipped: Paint covers every pixel, and a separate erase would only flicker.
      return 1;
    case WM_GETDLGCODE:
      // Adding arrow keys makes the dialog send them here as WM_KEYDOWN instead of moving the
      // focus.
      return fw::CButton::WindowProc(message, wParam, lParam) | DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (OnKey(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_SYSKEYDOWN:
      if (wParam == VK_DOWN || wParam == VK_UP) {
        OpenList();
        return 0;
      }
      break;
    case WM_SETFONT: {
      const LRESULT result = fw::CButton::WindowProc(message, wParam, lParam);
      // WM_SETFONT's redraw flag is lParam's low word.
      if (LOWORD(lParam) != 0) Invalidate(false);
      return result;
    }
    case kOpenListMessage:
      OpenList();
      return 0;
    case CB_GETCOUNT:
      return GetCount();
    case CB_GETCURSEL:
      return chosen_;
    case CB_SETCURSEL:
      return SetCurSel(index);
    case CB_RESETCONTENT:
      ResetContent();
      return CB_OKAY;
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
      if (lParam == 0) return CB_ERR;
      // A null string is refused; CB_ADDSTRING appends and ignores wParam.
      return InsertString(message == CB_ADDSTRING ? -1 : index, reinterpret_cast<const wchar_t*>(lParam));
    case CB_DELETESTRING:
      if (index < 0 || index >= GetCount()) return CB_ERR;
      names_.erase(names_.begin() + index);
      // Deleting the chosen tablet leaves none chosen; deleting one before it moves chosen_ down
      // so the same tablet stays chosen. The result is the new count.
      if (chosen_ == index) chosen_ = -1;
      if (chosen_ > index) --chosen_;
      ShowChoice();
      return GetCount();
    case CB_GETLBTEXTLEN:
      return index >= 0 && index < GetCount() ? static_cast<LRESULT>(names_[static_cast<size_t>(index)].size())
                                              : CB_ERR;
    case CB_GETLBTEXT: {
      if (index < 0 || index >= GetCount() || lParam == 0) return CB_ERR;
      const std::wstring& name = names_[static_cast<size_t>(index)];
      auto* out = reinterpret_cast<wchar_t*>(lParam);
      // As for a combo box, the caller sizes the buffer from CB_GETLBTEXTLEN plus one for the
      // terminator.
      name.copy(out, name.size());
      out[name.size()] = L'\0';
      return static_cast<LRESULT>(name.size());
    }
    case CB_SHOWDROPDOWN:
      if (wParam != 0) {
        ::PostMessageW(m_hWnd, kOpenListMessage, 0, 0);
      } else if (open_) {
        // Ends the running menu's loop; TrackPopupMenuEx then returns 0, so no choice is made.
        EndMenu();
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return open_ ? TRUE : FALSE;
    case CB_GETEXTENDEDUI:
      return extendedUi_ ? TRUE : FALSE;
    case CB_SETEXTENDEDUI:
      // Extended UI changes only Down, which then opens the list instead of stepping.
      extendedUi_ = wParam != 0;
      return CB_OKAY;
    default:
      break;
  }
  return fw::CButton::WindowProc(message, wParam, lParam);
}

}  // namespace ctl
