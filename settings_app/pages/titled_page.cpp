/*
 * Gives each page its title and the name of its tablet: two statics created when the dialog is
 * built, styled, and filled from the language resources and the current device. A device can
 * arrive before or after the dialog exists, so both OnInitDialog and SetDevice write the tablet's
 * name.
 */
#include "settings_app/pages/titled_page.h"

#include <vector>

#include "settings_app/controls/scale.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/pages/user_notice.h"
#include "settings_app/resources/language.h"

namespace pages {

CTitledPage::CTitledPage(UINT templateId, UINT backgroundId, const wchar_t* titleKey)
    : ctl::CCustomDialogEx(templateId), titleKey_(titleKey) {
  backgroundId_ = backgroundId;
}

BOOL CTitledPage::OnInitDialog() {
  ctl::CCustomDialogEx::OnInitDialog();
  // The page's id is its template number, so the window finds it by id.
  SetWindowLongPtrW(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(templateId()));
  // Every child from the template is hidden here, before the two statics are made, so those two
  // are the only children this loop leaves visible.
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    ::ShowWindow(child, SW_HIDE);
  }
  // Positions and sizes are given at base scale and converted for the screen, so the title sits 24
  // units in and 12 down at any scale.
  const ctl::Scale scale = ctl::Scale::Screen();
  const DWORD style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  HWND title = CreateWindowExW(0, L"STATIC", L"", style, scale.X(24), scale.Y(12), scale.X(420),
                               scale.Y(30), m_hWnd, reinterpret_cast<HMENU>(kPageTitleId), nullptr, nullptr);
  HWND tablet = CreateWindowExW(0, L"STATIC", L"", style, scale.X(24), scale.Y(56), scale.X(520),
                                scale.Y(26), m_hWnd, reinterpret_cast<HMENU>(kPageTabletId), nullptr, nullptr);
  // Subclassing the plain statics lets them take the caption's font size and color.
  title_.SubclassWindow(title);
  tablet_.SubclassWindow(tablet);
  title_.SetFontSize(22.0);
  title_.SetColor(RGB(39, 49, 61));
  tablet_.SetFontSize(16.0);
  tablet_.SetColor(RGB(31, 138, 143));
  title_.SetText(res::LoadText(L"main_window", titleKey_));
  // A page made after the window opened was given its tablet before.
  if (device() != nullptr) tablet_.SetText(device()->ModelName());
  return TRUE;
}

void CTitledPage::SetDevice(DeviceEntry* device) {
  ctl::CCustomDialogEx::SetDevice(device);
  // Before OnInitDialog the label has no window, so only the stored device counts and the text is
  // written at init; a null device empties the label.
  if (tablet_.hwnd() != nullptr) tablet_.SetText(device != nullptr ? device->ModelName() : std::wstring());
}

// A menu choice that arrives after the tablet changed is answered with a notice instead of being
// applied.
void CTitledPage::OnStaleMenuChoice() { Tell(m_hWnd, Notice::kTabletChanged); }

}  // namespace pages
