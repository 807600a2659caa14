#pragma once
// The diagnose tool: checks the settings files and the installed WinTab
// libraries, and repairs them from the program folder's copies. It ends with
// IDOK when the library the pen page loads was written, so the page loads it
// again.

#include "settings_app/controls/custom_listbox.h"
#include <memory>

#include "settings_app/pages/about/diagnose_core.h"
#include "settings_app/pages/about/machine_repair.h"
#include "settings_app/pages/about/tool_dialog.h"

namespace tools {

// Language keys of the failure rows, in section "diagnosetool_window".
constexpr wchar_t kDiagnoseSection[] = L"diagnosetool_window";

class CDiagnoseToolDlg : public CToolDialog {
 public:
  // The real machine's folders and the built libraries' digests.
  CDiagnoseToolDlg();
  // Given paths and files: what the tests drive. The machine's part of a
  // repair is done over the same files, unless a repairer is given.
  CDiagnoseToolDlg(dgn::Paths paths, dgn::FileSystem& files);
  CDiagnoseToolDlg(dgn::Paths paths, dgn::FileSystem& files, std::unique_ptr<dgn::MachineRepair> machine);

  bool repaired() const { return repaired_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  void OnCancel() override { Close(); }
  void OnOK() override {}

 private:
  void RunCheck();
  void Repair();
  void Close();
  void OpenForum();

  dgn::Paths paths_;
  dgn::FileSystem& files_;
  std::unique_ptr<dgn::MachineRepair> machine_;
  CShieldButton repairButton_;
  ctl::CCustomListBox list_;
  bool repaired_ = false;
};

}  // namespace tools
