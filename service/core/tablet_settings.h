#pragma once
// One tablet's user settings in memory, and its per-application profiles.
// Loaded from and saved to the user settings file; read by the pen path,
// changed by the settings pipe.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTabletRecord;

struct ButtonAssignment {
  int32_t function = 0;        // function code
  std::wstring keyStroke;      // at most 1039 characters
  std::wstring appPath;        // at most 129 characters
  std::wstring gestureName;    // touch entries only, at most 99 characters
  CTabletRecord* owner = nullptr;
  // Which half of a two-part or toggle keystroke, or of select-all/copy, comes
  // next. Run-time only: a reload starts again at 0.
  uint8_t toggleState = 0;
  // The chord a press sent (virtual key 0: none), so that the release lets go
  // of exactly those keys even when the foreground program, and with it the
  // chord, has changed meanwhile. Run-time only.
  struct HeldChord {
    uint8_t virtualKey = 0;
    uint8_t shift = 0;
    bool extended = false;
  } heldChord;
};

using AssignmentList = std::vector<std::unique_ptr<ButtonAssignment>>;  // at most 255

struct AppProfile {
  wchar_t applicationName[100] = {};
  wchar_t applicationPath[260] = {};
  AssignmentList penButtons;
  AssignmentList hotkeys;
  AssignmentList softkeys;
  AssignmentList dial;   // groups of four entries, one group per dial half
  AssignmentList touch;
  int32_t currentDialIndex[2] = {0, 0};  // run-time only, never stored
};

struct TabletSettings {
  int32_t loaded = 0;
  int32_t fpsGameMode = 0;
  uint8_t penFirstBtnReassigned = 0;
  uint8_t penSecondBtnReassigned = 0;
  int32_t windowsInk = 0;
  uint32_t screenId = 0;  // 0 whole desktop, 1 stored rectangle, else a monitor ID
  int32_t tabletMonitorNumber = 0;
  int32_t matchRation = 0;
  wchar_t screenName[130] = {};
  uint16_t workOrientation = 0;
  int32_t tabletWorkMode = 1;
  int32_t clickDisable = 0;
  uint8_t mouseRate = 4;
  int32_t antiAliasing = 0;
  // A straight line until the settings file says otherwise, so a model the
  // file has no element for still draws with pressure.
  float pressureLeft = 0.0f;
  float pressureMiddleX = 0.5f;
  float pressureMiddleY = 0.5f;
  float pressureRight = 1.0f;
  float reportRate = 0.0f;
  struct { int32_t left = 0, right = 0, top = 0, bottom = 0; } screenMap;
  struct { int32_t left = 0, top = 0, right = 0, bottom = 0; } workArea;
  int32_t calibrated = 0;
  int32_t calibrationSuspended = 0;
  float kX = 1.0f, kY = 1.0f, kcLX = 1.0f, kcLY = 1.0f;
  std::vector<std::unique_ptr<AppProfile>> apps;  // appCount == apps.size(), at most 255

  // Run-time, never stored: where the values came from. The factory file's
  // values stand in while the user file cannot be read (or lacks the model);
  // the next save or reload tries the user file again.
  enum class Origin : uint8_t { Defaults, UserFile, FactoryFile };
  Origin origin = Origin::Defaults;

  uint8_t appCount() const { return static_cast<uint8_t>(apps.size()); }
};
