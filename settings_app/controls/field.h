#pragma once
// The white rounded field our controls draw on the window's skin: the
// tablet selector and the pages' text buttons share its colours and shape.

#include <windows.h>

namespace ctl::field {

constexpr COLORREF kFace = RGB(255, 255, 255);
constexpr COLORREF kFaceHot = RGB(240, 247, 248);
constexpr COLORREF kFacePressed = RGB(221, 238, 239);
constexpr COLORREF kBorder = RGB(200, 210, 220);
constexpr COLORREF kFocusBorder = RGB(31, 138, 143);
constexpr COLORREF kText = RGB(39, 49, 61);
constexpr COLORREF kMutedText = RGB(112, 124, 138);

// The field over the whole of width x height, its edge teal when focused.
void Draw(HDC dc, int width, int height, COLORREF face, bool focused);

// Whether an owner-drawn control draws its focus: focused, and the
// keyboard cues shown in its window (hidden while the mouse is used; Wine
// does not carry that in the item state).
bool ShowsFocus(HWND control, UINT itemState);

// The keyboard focus on a control drawn over the skin: a teal ring two
// pixels wide just inside rect.
void DrawFocusRing(HDC dc, RECT rect);

}  // namespace ctl::field
