/*
 * Shows a notice either through the sink installed by SetNoticeSink or, when none is set, as a
 * styled information box. The box text is the notice's key in the language file's main_window
 * section, and its caption is that section's title.
 */
#include "settings_app/pages/user_notice.h"

#include <string>
#include <utility>

#include "settings_app/framework/visual_styles.h"
#include "settings_app/resources/language.h"

namespace pages {

namespace {

// A function-local static is built on first use, so Tell and SetNoticeSink share one sink whatever
// order static initialisation runs in.
std::function<void(Notice)>& Sink() {
  static std::function<void(Notice)> sink;
  return sink;
}

}  // namespace

void Tell(HWND page, Notice notice) {
  if (Sink()) {
    Sink()(notice);
    return;
  }
  const wchar_t* key = notice == Notice::kTabletChanged    ? L"tablet_changed"
                       : notice == Notice::kClosedByUnplug ? L"closed_by_unplug"
                                                           : L"change_refused";
  const std::wstring text = res::LoadText(L"main_window", key);
  const std::wstring caption = res::LoadText(L"main_window", L"title");
  fw::StyledMessageBox(page != nullptr ? GetAncestor(page, GA_ROOT) : nullptr, text.c_str(), caption.c_str(),
                       MB_OK | MB_ICONINFORMATION);
}

void SetNoticeSink(std::function<void(Notice)> sink) { Sink() = std::move(sink); }

}  // namespace pages
