#include "settings_app/controls/caption.h"

#include "settings_app/controls/scale.h"

namespace ctl {

void CCaption::MakeFont() {
  font_.Reset(CreateControlFont(fontSize_));
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
}

void CCaption::SetColor(COLORREF color) {
  color_ = color;
  MakeFont();
}

void CCaption::SetFontSize(double size) {
  fontSize_ = size;
  MakeFont();
}

void CCaption::SetText(const std::wstring& text) {
  if (!font_) MakeFont();
  SetWindowText(text);
  HWND parent = GetParent(m_hWnd);
  RECT rect = RectInParent();
  RedrawWindow(parent, &rect, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

HBRUSH CCaption::OnReflectedCtlColor(HDC dc, UINT) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color_);
  if (font_) SelectObject(dc, font_.get());
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace ctl
