/*
 * Draws the shared rounded field and focus ring onto a device context, and decides whether an
 * owner-drawn control shows focus. Brush and pen are selected through scopes that put the previous
 * objects back.
 */
#include "settings_app/controls/field.h"

#include "settings_app/controls/scale.h"
#include "settings_app/framework/handles.h"

namespace ctl::field {

void Draw(HDC dc, int width, int height, COLORREF face, bool focused) {
  fw::UniqueBrush fill(CreateSolidBrush(face));
  fw::UniquePen border(CreatePen(PS_SOLID, 1, focused ? kFocusBorder : kBorder));
  fw::SelectScope brush(dc, fill.get());
  fw::SelectScope pen(dc, border.get());
  // The corner diameter follows the width factor: 10 on the 1440-wide reference, and 13 at 1920
  // (10 x 1.333, truncated).
  const int round = Scale::Screen().X(10);
  RoundRect(dc, 0, 0, width, height, round, round);
}

bool ShowsFocus(HWND control, UINT itemState) {
  if ((itemState & ODS_FOCUS) == 0 || (itemState & ODS_NOFOCUSRECT) != 0) return false;
  return (SendMessageW(control, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0;
}

void DrawFocusRing(HDC dc, RECT rect) {
  InflateRect(&rect, -2, -2);
  fw::UniquePen ring(CreatePen(PS_INSIDEFRAME, 2, kFocusBorder));
  fw::SelectScope pen(dc, ring.get());
  fw::SelectScope brush(dc, GetStockObject(NULL_BRUSH));
  const int round = Scale::Screen().X(10);
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, round, round);
}

}  // namespace ctl::field
