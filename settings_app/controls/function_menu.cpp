/*
 * Holds the fixed table between menu command ids and stored function codes, searched linearly both
 * ways. BuildFunctionMenu loads a menu resource, then applies that menu's rules. Each rule
 * rewrites the item at a position, on the popup or one of its submenus, with text from the
 * language file's MENU section and, when given, a new command id. MenuItemText later recovers an
 * item's text by command id, going down into submenus.
 */
#include "settings_app/controls/function_menu.h"

#include <vector>

#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace ctl {

namespace {

// Every command and every code appears once, so both lookups have a single answer; 99 and 100 are
// looked up like any other code.
constexpr FunctionCommand kCommands[] = {
    {32779, L"lclick", 1},        {32780, L"rclick", 2},       {32781, L"mclick", 3},
    {32782, L"dclick", 4},        {32783, L"rforward", 5},     {32784, L"rbackward", 6},
    {32786, L"keyboard...", 7},   {32787, L"undo", 8},         {32788, L"redo", 9},
    {32790, L"finemode", 20},     {32791, L"modeswitch", 21},  {32792, L"displayswitch", 22},
    {32830, L"dialswitch", 23},   {32812, L"back", 30},        {32813, L"forward", 31},
    {32814, L"zoomin", 32},       {32815, L"zoomout", 33},     {32807, L"run", 40},
    {32818, L"keyboard...", 50},  {32803, L"wheel", 51},       {32804, L"zoom", 52},
    {32805, L"brushzoom", 53},    {32798, L"noaction", 99},    {32799, L"default_value", kRestoreDefaultCode},
};
// Holds the table to the 24 entries the header promises; adding or removing one fails the build
// until both agree.
static_assert(sizeof kCommands / sizeof kCommands[0] == 24);

// One item to rewrite: its position path (submenu, item; -1 = the popup's
// own level), its new id (0: keeps its id) and its text key.
struct ItemRule {
  int submenu;  // -1: an item of the popup itself
  int position;
  UINT command;
  const wchar_t* key;
};

struct MenuRules {
  UINT menuId;
  std::vector<ItemRule> rules;
};

// Built on the first call and kept. Rules address items by position, so they must match each
// resource's layout; the orientation menu has no rules and keeps the resource's texts and ids.
const std::vector<MenuRules>& AllRules() {
  static const std::vector<MenuRules> rules = {
      {IDR_FUNCTION_MENU,
       {{-1, 0, 0, L"click"},        {-1, 1, 0, L"keyboard"},     {-1, 2, 0, L"tablet"},
        {-1, 3, 0, L"navigation"},   {-1, 4, 0, L"application"},  {0, 0, 32779, L"lclick"},
        {0, 1, 32780, L"rclick"},    {0, 2, 32781, L"mclick"},    {0, 3, 32782, L"dclick"},
        {0, 4, 32783, L"rforward"},  {0, 5, 32784, L"rbackward"}, {1, 0, 32786, L"keyboard..."},
        {1, 1, 32787, L"undo"},      {1, 2, 32788, L"redo"},      {2, 0, 32790, L"finemode"},
        {2, 1, 32791, L"modeswitch"}, {2, 2, 32792, L"displayswitch"},
        {2, 3, 32830, L"dialswitch"}, {3, 0, 32812, L"back"},     {3, 1, 32813, L"forward"},
        {3, 2, 32814, L"zoomin"},    {3, 3, 32815, L"zoomout"},   {4, 0, 32807, L"run"},
        {-1, 6, 32798, L"noaction"}, {-1, 7, 32799, L"default_value"}}},
      {IDR_SCREEN_MENU, {{-1, 0, 32799, L"all"}, {-1, 1, 32800, L"part..."}}},
      {IDR_WORK_AREA_MENU, {{-1, 0, 32816, L"all"}, {-1, 1, 32817, L"part..."}}},
      {IDR_DIAL_MENU,
       {{-1, 0, 32803, L"wheel"},
        {-1, 1, 32804, L"zoom"},
        {-1, 2, 32805, L"brushzoom"},
        {-1, 3, 32818, L"keyboard..."},
        {-1, 5, 32798, L"noaction"},
        {-1, 6, 32799, L"default_value"}}},
      {IDR_MODIFIER_MENU, {{-1, 0, 32823, L"addspecialkeys"}}},
      {IDR_ROTATION_MENU, {{-1, 0, 32824, L"selectrotate"}}},
      {IDR_ORIENTATION_MENU, {}},
  };
  return rules;
}

void SetItem(HMENU menu, int position, UINT command, const std::wstring& text) {
  // cbSize is filled by the aggregate initializer; fMask tells SetMenuItemInfoW which fields to
  // read.
  MENUITEMINFOW info = {sizeof info};
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<wchar_t*>(text.c_str());
  // Command 0 leaves the item's id as loaded; the submenu headers of the function menu use this.
  // Without MIIM_ID, wID is ignored.
  if (command != 0) info.fMask |= MIIM_ID;
  info.wID = command;
  // TRUE makes position a zero-based index within this level, not a command id.
  SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
}

}  // namespace

// count must not be null; it receives 24.
const FunctionCommand* FunctionCommands(size_t* count) {
  *count = sizeof kCommands / sizeof kCommands[0];
  return kCommands;
}

int32_t FunctionCodeOf(UINT command) {
  for (const FunctionCommand& entry : kCommands) {
    // Linear search; the first match wins.
    if (entry.command == command) return entry.code;
  }
  // No entry has code 0, so 0 marks an unknown command.
  return 0;
}

UINT CommandOfFunctionCode(int32_t code) {
  for (const FunctionCommand& entry : kCommands) {
    if (entry.code == code) return entry.command;
  }
  return 0;
}

HMENU BuildFunctionMenu(UINT menuId) {
  // Loaded from this program's module; the caller owns the returned menu and destroys it.
  HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(menuId));
  if (menu == nullptr) return nullptr;
  HMENU popup = GetSubMenu(menu, 0);
  for (const MenuRules& rules : AllRules()) {
    // Only the rules for menuId apply; a menu without a first popup is returned as loaded.
    if (rules.menuId != menuId || popup == nullptr) continue;
    for (const ItemRule& rule : rules.rules) {
      HMENU level = rule.submenu < 0 ? popup : GetSubMenu(popup, rule.submenu);
      // A rule naming a missing submenu is skipped, and the rest still apply.
      if (level == nullptr) continue;
      // Example: {1, 2, 32788, "redo"} gives the third item of the popup's second submenu id 32788
      // and the text under key "redo".
      SetItem(level, rule.position, rule.command, res::LoadText(L"MENU", rule.key));
    }
  }
  return menu;
}

std::wstring MenuItemText(HMENU menu, UINT command) {
  wchar_t text[128] = {};
  // The 128-wide buffer cuts longer texts to 127 characters.
  if (GetMenuStringW(menu, command, text, 128, MF_BYCOMMAND) > 0) return text;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      std::wstring found = MenuItemText(sub, command);
      // An item with empty text counts as not found, so the search goes on to the next submenu.
      if (!found.empty()) return found;
    }
  }
  return {};
}

}  // namespace ctl
