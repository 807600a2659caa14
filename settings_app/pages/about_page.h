#pragma once
// The about page: versions, the update check and the diagnose tool.

#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

class CAboutSettingDlg : public CTitledPage {
 public:
  CAboutSettingDlg() : CTitledPage(IDD_ABOUT_PAGE, IDB_PAGE_ABOUT, L"about_label") {}
};

}  // namespace pages
