#pragma once
// What the pages tell the user when a change of theirs was not applied:
// one message per reason, the same on every page.

#include <windows.h>

#include <functional>

namespace pages {

enum class Notice {
  // The tablet changed (was unplugged, reloaded, the service restarted)
  // while the dialog, menu or drag the change came from was open.
  kTabletChanged,
  // The service did not take the change; the page shows what it holds.
  kChangeRefused,
  // The tablet was unplugged while its editor, calibration or monitor
  // dialog was open: the window closed without applying anything.
  kClosedByUnplug,
};

void Tell(HWND page, Notice notice);
// Where the notices go instead of a message box; empty: the message box.
void SetNoticeSink(std::function<void(Notice)> sink);

}  // namespace pages
