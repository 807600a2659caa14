#pragma once
// Finding and driving the settings application's windows from the tests'
// process: its dialogs by a control they hold, keys posted as the keyboard
// gives them.

#include <windows.h>

namespace vtest {

// A shown top-level window of the process that holds a control of the id.
inline HWND DialogOf(DWORD process, int child) {
  struct Search {
    DWORD process;
    int child;
    HWND found;
  } search{process, child, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && IsWindowVisible(window) && GetDlgItem(window, s->child) != nullptr) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline void PostKey(HWND window, UINT key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

}  // namespace vtest
