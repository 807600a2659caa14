#pragma once
// The about page: versions, the update check and the diagnose tool.

#include "settings_app/framework/image.h"
#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/resource_ids.h"
#include "settings_app/pages/about/soft_update.h"
#include "settings_app/pages/about/tool_dialog.h"
#include "settings_app/pages/about/update_client.h"

namespace pages {

// The page's silent check, every two hours.
constexpr UINT_PTR kUpdateTimer = 2;
constexpr UINT kUpdatePeriodMs = 7200000;
constexpr UINT WM_ABOUT_CHECKED = WM_APP + 43;

// The maker's picture, drawn with its alpha over the page.
class CPicture : public fw::CStatic {
 public:
  void Load(UINT imageId);

 protected:
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;

 private:
  fw::CImage image_;
};

class CAboutSettingDlg : public CTitledPage {
 public:
  CAboutSettingDlg() : CTitledPage(IDD_ABOUT_PAGE, IDB_PAGE_ABOUT, L"about_label") {}

  const tools::UpdateState& updateState() const { return update_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnTimer(UINT_PTR id) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  // Starts a check on a worker unless one runs; never waits for the network.
  void CheckInBackground();
  void OpenDiagnoseTool();
  void OpenUpdateDialog();

  upd::Settings settings_;
  tools::UpdateState update_;
  CPicture picture_;
  tools::CFlatButton checkUpdate_;
  tools::CFlatButton diagnose_;
  tools::CFlatButton forum_;
  upd::BackgroundCheck check_;
};

}  // namespace pages
