/*
 * Draws a static text transparently over the page. SetText fits the text to the client area when
 * fitting is on, rebuilds the font only when the fitted size changes, and then repaints the
 * parent's area under the control. The reflected colour handler sets the colour and font and
 * returns a null brush, so the skin shows through.
 */
#include "settings_app/controls/caption.h"

#include "settings_app/controls/scale.h"

namespace ctl {

// The caption is invalidated rather than redrawn at once: a page sets up
// dozens of them before it is first painted.
void CCaption::MakeFont() {
  // A positive fitted size wins; SetFontSize empties fit_ first, so the font it makes uses
  // fontSize_.
  font_.Reset(CreateControlFont(fit_.fontSize > 0 ? fit_.fontSize : fontSize_));
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  Invalidate(true);
}

void CCaption::SetColor(COLORREF color) {
  color_ = color;
  Invalidate(true);
}

void CCaption::SetFontSize(double size) {
  fontSize_ = size;
  fit_ = {};
  MakeFont();
}

void CCaption::SetFitting(double smallest) { smallestFontSize_ = smallest; }

void CCaption::SetText(const std::wstring& text) {
  if (smallestFontSize_ > 0) {
    const RECT client = ClientRect();
    const TextFit fit = FitText(text, client.right, client.bottom, fontSize_,
                                smallestFontSize_ < fontSize_ ? smallestFontSize_ : fontSize_);
    if (fit.fontSize != fit_.fontSize || !font_) {
      fit_ = fit;
      MakeFont();
    }
    fit_ = fit;
  } else if (!font_) {
    MakeFont();
  }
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
