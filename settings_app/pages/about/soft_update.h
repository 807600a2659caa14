#pragma once
// The update dialog: checks the maker's version file on a worker when it
// opens, shows the result and the release notes, and downloads, verifies and
// starts the newer installer on request. Nothing is ever started after an
// error; Cancel stops the download and waits for its worker.

#include <string>

#include "settings_app/framework/controls.h"
#include "settings_app/pages/about/tool_dialog.h"
#include "settings_app/pages/about/update_client.h"

namespace tools {

// What the about page knows of the latest version; kept between checks.
struct UpdateState {
  int current = upd::kCurrentVersion;
  int latest = upd::kCurrentVersion;
  std::wstring url;
  std::wstring notes;
  std::string sha256;
  // Takes a successful check's values.
  void Take(const upd::VersionFile& file);
};

// The dialog's messages from its workers.
constexpr UINT WM_UPDATE_CHECKED = WM_APP + 40;
constexpr UINT WM_UPDATE_PROGRESS = WM_APP + 41;  // wParam received, lParam announced (-1 unknown)
constexpr UINT WM_UPDATE_DONE = WM_APP + 42;      // wParam: upd::DownloadVerdict

class CSoftUpdate : public CToolDialog {
 public:
  CSoftUpdate(UpdateState& state, upd::Settings settings);
  ~CSoftUpdate() override;

  // Where the download is written and, once verified, started from.
  std::wstring PartialPath() const;
  std::wstring InstallerPath() const;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override;
  void OnOK() override {}

 private:
  void ShowState();
  void OnChecked();
  void StartDownload();
  void OnDone(upd::DownloadVerdict verdict);
  void ShowError(const wchar_t* key);
  void StopWorkers();

  UpdateState& state_;
  upd::Settings settings_;
  fw::CListBox notes_;
  int detailLines_ = 0;  // the version-detail lines above the notes

  upd::BackgroundCheck check_;
  upd::Download download_;
  int downloading_ = 0;  // the version being downloaded, 0 when none
};

}  // namespace tools
