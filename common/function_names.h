#pragma once
// The functions an assignment can run, by name: what DoskaryCtl takes
// (`function=undo`) and prints, and the one list of the codes that run
// something, which the service's checks also use. The codes themselves are
// in function_codes.h.

#include <cstdint>
#include <string_view>

#include "common/function_codes.h"

namespace corvex {

struct FunctionName {
  int32_t code;
  std::string_view name;  // unique; the name a person types
  std::string_view what;  // one line for `DoskaryCtl functions`
  bool alias;             // runs as another code does; printed with its number
};

inline constexpr FunctionName kFunctionNames[] = {
    {kFunctionLeftButton, "left-click", "the left mouse button, held while the button is", false},
    {kFunctionRightButton, "right-click", "the right mouse button", false},
    {kFunctionMiddleButton, "middle-click", "the middle mouse button (pan in some programs)", false},
    {kFunctionDoubleClick, "double-click", "a left double click", false},
    {kFunctionWheelUp, "wheel-up", "one step of the mouse wheel up", false},
    {kFunctionWheelDown, "wheel-down", "one step of the mouse wheel down", false},
    {kFunctionKeystroke, "keystroke", "the keys of keyStroke, held while the button is", false},
    {kFunctionUndo, "undo", "undo in the program in front", false},
    {kFunctionRedo, "redo", "redo in the program in front", false},
    {kFunctionFineMode, "fine-mode", "precision mode on or off", false},
    {kFunctionPenEraser, "pen-eraser", "switch between pen and eraser", false},
    {kFunctionDisplaySwitch, "display-switch", "map the pen to the next display", false},
    {kFunctionNextDialFunction, "next-dial-function", "the dial's next function", false},
    {kFunctionBack, "back", "back (Alt+Left)", false},
    {kFunctionForward, "forward", "forward (Alt+Right)", false},
    {kFunctionZoomIn, "zoom-in", "zoom in", false},
    {kFunctionZoomOut, "zoom-out", "zoom out", false},
    {kFunctionRun, "run", "start the program or document of appPath", false},
    {kFunctionKeystrokeToo, "keystroke-41", "as keystroke", true},
    {kFunctionOpenUrl, "open-url", "open the web address of appPath", false},
    {kFunctionRunToo, "run-43", "as run", true},
    {kFunctionSelectAllCopy, "select-all-copy", "select all, then copy on the next press", false},
    {kFunctionSettingsRequest, "settings-request", "ask the settings window to show itself", false},
    {kFunctionDialKeystroke, "dial-keystroke", "dial: the keys before & one way, after & the other", false},
    {kFunctionDialWheel, "dial-wheel", "dial: the mouse wheel", false},
    {kFunctionDialZoom, "dial-zoom", "dial: zoom in and out", false},
    {kFunctionDialBrushSize, "dial-brush-size", "dial: brush size ([ and ])", false},
    {kFunctionToggleKeystroke, "toggle-keystroke", "keyStroke X&*&Y: X on one press, Y on the next", false},
    {kFunctionOpenSettings, "open-settings", "open the tablet settings", false},
    {kFunctionNone, "none", "nothing", false},
};

inline const FunctionName* FindFunction(int32_t code) {
  for (const FunctionName& f : kFunctionNames) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

inline const FunctionName* FindFunction(std::string_view name) {
  for (const FunctionName& f : kFunctionNames) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// A code that runs something (or is "none"); every other code is ignored
// with a diagnostic, so none is kept.
inline bool IsKnownFunction(int32_t code) { return FindFunction(code) != nullptr; }

}  // namespace corvex
