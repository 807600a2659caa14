#pragma once
// One assignment page on the function page's tabs: the tablet's picture, a
// function-menu button per entry of the selected profile's list, its label
// and the keystroke or program under it. Every change goes to the service
// at once and is saved.

#include <memory>
#include <vector>

#include "settings_app/controls/caption.h"
#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/custom_dialog.h"
#include "settings_app/controls/text_button.h"
#include "settings_app/framework/controls.h"
#include "settings_app/framework/handles.h"
#include "settings_app/document/document_store.h"
#include "settings_app/pages/function/assignment_plan.h"

namespace pages {

class CAssignmentPage : public ctl::CCustomDialogEx {
 public:
  explicit CAssignmentPage(assign::PageKind kind);
  ~CAssignmentPage() override;

  void SetStore(doc::IDocumentStore* store) { store_ = store; }
  // Builds the page for the tablet's selected profile (null: empty).
  void SetDevice(DeviceEntry* device) override;
  void OnMenuChoice(UINT control, UINT command) override;
  void OnStaleMenuChoice() override;
  // The restore-defaults button: every entry of the list.
  void RestoreDefaults();

  assign::PageKind kind() const { return kind_; }
  const assign::PagePlan& plan() const { return plan_; }
  // The menu button of entry index; null when the page has none.
  ctl::CCustomComboBox* MenuOf(uint32_t index) const;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
  void OnSize(UINT type, int width, int height) override;
  // The dialogs a choice opens; tests replace them.
  virtual std::optional<std::wstring> AskKeystrokeFor(const std::wstring& current);
  virtual std::optional<std::wstring> AskDialKeystrokeFor(const std::wstring& current);
  virtual std::optional<std::wstring> AskProgramFor(const std::wstring& current);

 private:
  void DestroyControls();
  void PlaceDefaults();
  void Build();
  // The list of the selected profile this page shows; null without one.
  doc::Assignments* Record() const;
  // Applies the changed copy of the list; false (and the user told) when
  // the service did not take it.
  bool Store(doc::Assignments changed);
  void Refresh();
  void RestoreEntry(int32_t entry);

  assign::PageKind kind_;
  const assign::PageTraits& traits_;
  doc::IDocumentStore* store_ = nullptr;
  assign::PagePlan plan_;
  std::vector<std::unique_ptr<ctl::CCustomComboBox>> menus_;
  std::vector<std::unique_ptr<ctl::CCaption>> labels_;
  std::vector<std::unique_ptr<ctl::CCaption>> details_;
  std::vector<HWND> groups_;
  fw::UniqueFont groupFont_;
  fw::UniqueBrush plain_;
  ctl::CTextButton defaults_;
  bool hasPicture_ = false;
  std::wstring asking_;  // the label of the entry a dialog is open for
};

}  // namespace pages
