#pragma once
// The function executor: what a pen button, express key, on-screen key, dial
// entry or touch area does when it changes. Mouse functions go through the
// injection primitives, keystrokes through the key sender, starts and
// on-screen messages through the desktop shell, mode changes to the settings
// window by post.
//
// Runs on the tablet thread with the tablet's settings lock held shared (see
// tablet_actions.h): nothing here takes that lock or waits for anything that
// may want it. The run-time values a function changes (toggle states, the
// dial index, the eraser mode, fine mode) are plain fields written by this
// tablet's thread alone, or whole 32-bit stores.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/tablet/desktop_shell.h"
#include "service/tablet/injection.h"
#include "service/core/monitors.h"
#include "service/tablet/tablet_actions.h"

namespace functions {

struct FunctionEnv {
  inject::InjectionEnv& injection;  // input system and clock included
  shell::IDesktopShell& shell;
  FineModeState& fineMode;
  const int32_t& displayMessagesEnabled;
  // The foreground Photoshop is 2020 or later (it takes Ctrl+Z for undo).
  const std::atomic<int32_t>& photoshopModern;
};

// Runs `assignment`, entry `index` of list `kind` of one of the tablet's
// profiles, with its argument: 1 pressed / 0 released for buttons and keys,
// the direction for dial entries, the reported state byte for on-screen keys
// and touch areas.
void ExecuteFunction(TabletView& tablet, FunctionEnv& env, AssignmentKind kind, uint32_t index,
                     ButtonAssignment& assignment, uint8_t argument);

// The address the open-URL function hands to the shell: "http://" and
// "https://" addresses as they are, an address without a scheme
// ("www.example.com") as an http address; empty for anything else (a file,
// a program, another scheme), which is refused.
std::wstring WebAddress(std::wstring_view text);

// Product 0x1008 switches to the eraser only while the button is held,
// except this model, which toggles like every other.
constexpr char kToggleEraserModel[] = "Corvex Display 16 Pro";

}  // namespace functions
