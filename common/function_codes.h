#pragma once
// Codes of the functions an assignment runs (ButtonFunction in the settings
// file and on the settings pipe). Codes not listed run nothing; 10 to 19,
// 24 to 29 and 34 to 39 are kept free.

#include <cstdint>

namespace corvex {

enum ButtonFunction : int32_t {
  kFunctionLeftButton = 1,
  kFunctionRightButton = 2,
  kFunctionMiddleButton = 3,  // pan in Krita
  kFunctionDoubleClick = 4,
  kFunctionWheelUp = 5,
  kFunctionWheelDown = 6,
  kFunctionKeystroke = 7,
  kFunctionUndo = 8,
  kFunctionRedo = 9,
  kFunctionFineMode = 20,
  kFunctionPenEraser = 21,
  kFunctionDisplaySwitch = 22,
  kFunctionNextDialFunction = 23,
  kFunctionBack = 30,
  kFunctionForward = 31,
  kFunctionZoomIn = 32,
  kFunctionZoomOut = 33,
  kFunctionRun = 40,
  kFunctionKeystrokeToo = 41,  // as 7
  kFunctionOpenUrl = 42,
  kFunctionRunToo = 43,        // as 40
  kFunctionSelectAllCopy = 44,
  kFunctionSettingsRequest = 45,
  kFunctionDialKeystroke = 50,
  kFunctionDialWheel = 51,
  kFunctionDialZoom = 52,
  kFunctionDialBrushSize = 53,
  kFunctionToggleKeystroke = 55,
  kFunctionOpenSettings = 98,
  kFunctionNone = 99,
};

}  // namespace corvex
