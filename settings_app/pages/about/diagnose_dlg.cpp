#include "settings_app/pages/about/diagnose_dlg.h"

#include <shellapi.h>

#include "movrel_digests.h"
#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace tools {
namespace {

constexpr wchar_t kForumAddress[] = L"https://www.corvextablet.com/forum/";

std::wstring Text(const wchar_t* key) { return res::LoadText(kDiagnoseSection, key); }

std::unique_ptr<dgn::MachineRepair> LocalMachineRepair() {
  if (dgn::ProcessIsElevated()) return std::make_unique<dgn::InProcessRepair>(dgn::SystemFiles());
  return std::make_unique<dgn::HelperRepair>(res::ProgramFolder() + L"\\" + dgn::kRepairHelperName);
}

}  // namespace

CDiagnoseToolDlg::CDiagnoseToolDlg()
    : CDiagnoseToolDlg(dgn::BuildPaths(dgn::LocalPlaces(), dgn::kMovrel32Sha256, dgn::kMovrel64Sha256),
                       dgn::SystemFiles(), LocalMachineRepair()) {}

CDiagnoseToolDlg::CDiagnoseToolDlg(dgn::Paths paths, dgn::FileSystem& files)
    : CDiagnoseToolDlg(std::move(paths), files, std::make_unique<dgn::InProcessRepair>(files)) {}

CDiagnoseToolDlg::CDiagnoseToolDlg(dgn::Paths paths, dgn::FileSystem& files,
                                   std::unique_ptr<dgn::MachineRepair> machine)
    : CToolDialog(IDD_DIAGNOSE), paths_(std::move(paths)), files_(files), machine_(std::move(machine)) {
  // A user without a settings file gets one from the template at once, as
  // the service would at its next start.
  dgn::SeedUserFile(paths_, files_);
}

BOOL CDiagnoseToolDlg::OnInitDialog() {
  SetUpTitle(res::LoadText(L"about_window", L"diagnosetool"));
  ::SetDlgItemTextW(m_hWnd, IDC_DIAGNOSE_INFO, Text(L"diagnoseinfo").c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_DIAGNOSE_REPAIR, Text(L"repair").c_str());
  if (machine_->AsksForRights()) repairButton_.Attach(IDC_DIAGNOSE_REPAIR, m_hWnd);
  ::SetDlgItemTextW(m_hWnd, IDC_DIAGNOSE_CLOSE, res::LoadText(L"main_window", L"cancel").c_str());
  list_.Attach(IDC_DIAGNOSE_LIST, m_hWnd);
  RunCheck();
  return TRUE;
}

void CDiagnoseToolDlg::RunCheck() {
  ::EnableWindow(GetDlgItem(IDC_DIAGNOSE_REPAIR), FALSE);
  list_.ResetContent();
  dgn::CheckResult result = dgn::Check(paths_, files_);
  int index = 0;
  for (const dgn::Row& row : dgn::Rows(result)) {
    list_.AddItem(index++, Text(row.textKey), row.problem ? kProblem : kGood);
  }
  if (dgn::AnyProblem(result)) ::EnableWindow(GetDlgItem(IDC_DIAGNOSE_REPAIR), TRUE);
}

void CDiagnoseToolDlg::Repair() {
  HWND button = GetDlgItem(IDC_DIAGNOSE_REPAIR);
  const bool focused = ::GetFocus() == button;
  ::EnableWindow(button, FALSE);
  list_.ResetContent();
  list_.AddItem(0, Text(L"repairing"), kGood);
  ::UpdateWindow(list_.hwnd());
  const dgn::CheckResult found = dgn::Check(paths_, files_);
  dgn::RepairReport report = dgn::RepairUser(paths_, found, files_);
  if (dgn::NeedsMachineRepair(found)) {
    // A refused prompt mends nothing; the check that follows shows what is left.
    if (std::optional<dgn::RepairReport> machine = machine_->Run(m_hWnd, paths_, found)) {
      report.repaired = machine->repaired;
      report.failures.insert(report.failures.end(), machine->failures.begin(), machine->failures.end());
    }
  }
  // A library written in an earlier repair of this session still counts.
  repaired_ = repaired_ || report.repaired;
  RunCheck();
  // What could not be mended, and where: the check alone would only show
  // that a problem is left.
  for (const dgn::Failure& failure : report.failures) {
    list_.AddItem(list_.GetCount(), Text(failure.textKey) + L" " + failure.path, kProblem);
  }
  // Disabling the focused button left the focus nowhere, and with it Tab
  // and Escape: back to the button if a problem is left, else on to Close.
  if (focused) {
    HWND next = ::IsWindowEnabled(button) ? button : GetDlgItem(IDC_DIAGNOSE_CLOSE);
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
  }
}

void CDiagnoseToolDlg::Close() { EndDialog(repaired_ ? IDOK : IDCANCEL); }

void CDiagnoseToolDlg::OpenForum() {
  std::wstring arguments = std::wstring(L"url.dll,FileProtocolHandler ") + kForumAddress;
  ShellExecuteW(m_hWnd, L"open", L"rundll32.exe", arguments.c_str(), nullptr, SW_SHOWNORMAL);
}

bool CDiagnoseToolDlg::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_DIAGNOSE_REPAIR:
      // A click that reaches a disabled button (as Wine lets it) repairs nothing.
      if (::IsWindowEnabled(GetDlgItem(IDC_DIAGNOSE_REPAIR))) Repair();
      return true;
    case IDC_DIAGNOSE_CLOSE:
      Close();
      return true;
    case IDC_DIAGNOSE_FORUM:
      OpenForum();
      return true;
    default:
      return CToolDialog::OnCommand(id, code, control);
  }
}

}  // namespace tools
