#include "settings_app/controls/field.h"

#include "settings_app/controls/scale.h"
#include "settings_app/framework/handles.h"

namespace ctl::field {

void Draw(HDC dc, int width, int height, COLORREF face, bool focused) {
  fw::UniqueBrush fill(CreateSolidBrush(face));
  fw::UniquePen border(CreatePen(PS_SOLID, 1, focused ? kFocusBorder : kBorder));
  fw::SelectScope brush(dc, fill.get());
  fw::SelectScope pen(dc, border.get());
  const int round = Scale::Screen().X(10);
  RoundRect(dc, 0, 0, width, height, round, round);
}

}  // namespace ctl::field
