#pragma once
// The function page: per-application profiles of keys, dials and touch.

#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

class CFunctionSettingDlg : public CTitledPage {
 public:
  CFunctionSettingDlg() : CTitledPage(IDD_FUNCTION_PAGE, IDB_PAGE_FUNCTION, L"function_label") {}
};

}  // namespace pages
