#pragma once
// The two dialogs that supply programs to the function pages: the choice of
// an application for a new profile (from the running programs or a file),
// and the program the start-program function runs.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "settings_app/framework/controls.h"
#include "settings_app/framework/handles.h"
#include "settings_app/pages/function/function_dialog.h"
#include "settings_app/pages/function/profile_strip.h"

namespace pages {

// Runs the application choice over parent: the chosen name and path after
// OK (nothing when none was chosen), nothing after Cancel. The caller checks
// the result against the list (profiles::CheckNewApplication).
std::optional<profiles::Application> AskApplication(HWND parent);
// Runs the program choice starting from current: the path after OK.
std::optional<std::wstring> AskProgram(HWND parent, const std::wstring& current);

// A running process as the application choice sees it.
struct RunningProgram {
  std::wstring name;  // the file name of its main module
  std::wstring path;  // whole, of any length; empty when it cannot be read
  int windows = 0;    // its visible top-level windows a user works in
};

// What "Choose an application" offers: the programs a user runs, those with
// a window of their own, each name once, sorted by name as people sort
// (case aside). Windows' own processes and this suite's programs are
// never offered.
std::vector<profiles::Application> UserApplications(const std::vector<RunningProgram>& running);
// True for a program of Windows itself or of this suite, by its file name.
bool IsSystemOrOwnProgram(const std::wstring& name);

// The processes that have a window a user works in: visible, unowned, not
// a tool window, with a title, and not the desktop's or the taskbar's.
std::vector<RunningProgram> ProgramsWithWindows();
// The programs the choice lists, from the processes running now.
std::vector<profiles::Application> RunningApplications();
// The name a browsed file gets: its file name without the extension.
std::wstring NameOfBrowsedFile(const std::wstring& path);
// The file-open dialog for programs; nothing when cancelled.
std::optional<std::wstring> BrowseForProgram(HWND owner);
// The shell's small-or-large icon of a file (owned by the caller); null
// when it has none.
HICON FileIcon(const std::wstring& path, bool large = true);

class CSelectApplicationDlg : public CFunctionDialog {
 public:
  CSelectApplicationDlg();
  const std::optional<profiles::Application>& result() const { return result_; }
  const std::vector<profiles::Application>& listed() const { return listed_; }
  // The same as picking item index in the list.
  void Pick(int index);
  // The icons shown beside the names, one per listed program (null: none).
  const std::vector<fw::UniqueIcon>& icons() const { return icons_; }
  // The same as browsing to path.
  void TakeBrowsed(const std::wstring& path);

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnDrawItem(DRAWITEMSTRUCT* item) override;
  // The file dialog; tests replace it.
  virtual std::optional<std::wstring> Browse() { return BrowseForProgram(m_hWnd); }
  // The programs to list; tests replace them.
  virtual std::vector<profiles::Application> Programs() { return RunningApplications(); }

 private:
  void UpdateOk();

  std::vector<profiles::Application> listed_;
  std::vector<fw::UniqueIcon> icons_;
  std::optional<profiles::Application> result_;
};

class CApplicationSettingDlg : public CFunctionDialog {
 public:
  explicit CApplicationSettingDlg(const std::wstring& path);
  const std::wstring& path() const { return path_; }
  HICON shownIcon() const { return icon_.get(); }
  void TakeBrowsed(const std::wstring& path);

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  void OnOK() override;
  virtual std::optional<std::wstring> Browse() { return BrowseForProgram(m_hWnd); }
  // Tells the user why OK was refused; tests replace the message box.
  virtual void Refuse(const std::wstring& text);

 private:
  void ShowIcon();
  std::wstring path_;
  fw::UniqueIcon icon_;
};

}  // namespace pages
