#pragma once
// The function menus shared by every page that assigns functions, and the
// fixed table that turns a menu command into a stored function code.

#include <windows.h>

#include <cstdint>
#include <string>

namespace ctl {

// The menus' "default value": not a function the service runs; the entry's
// factory value is asked for instead.
constexpr int32_t kRestoreDefaultCode = 100;

struct FunctionCommand {
  UINT command;
  const wchar_t* menuKey;  // section "MENU" of the language file
  int32_t code;
};

// The 24 entries, in the order they are searched.
const FunctionCommand* FunctionCommands(size_t* count);

// The function code of a menu command; 0 when the table lacks it.
int32_t FunctionCodeOf(UINT command);
// The first command that stores code; 0 when none does.
UINT CommandOfFunctionCode(int32_t code);

// Loads menu resource menuId and replaces item texts (from section "MENU")
// and ids by position, as each menu's table says. Returns the loaded menu
// (null when the resource is missing); its first popup is the one shown.
HMENU BuildFunctionMenu(UINT menuId);

// The text of the item with command id in menu (searched in submenus too).
std::wstring MenuItemText(HMENU menu, UINT command);

}  // namespace ctl
