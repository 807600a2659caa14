#pragma once
// The function page: per-application profiles of keys, dials and touch. Its
// strip shows the tablet's profiles (the default one first) with buttons to
// step through them, add an application and remove one; below it, one tab
// per kind of control the tablet has holds that kind's assignment page.

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <memory>

#include "settings_app/controls/custom_button.h"
#include "settings_app/document/document_store.h"
#include "settings_app/framework/handles.h"
#include "settings_app/pages/function/assignment_page.h"
#include "settings_app/pages/function/profile_strip.h"
#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

// A button of the strip that looks faded while it cannot be used.
class CStripButton : public ctl::CCustomButton {
 protected:
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
};

class CFunctionSettingDlg : public CTitledPage {
 public:
  CFunctionSettingDlg();
  ~CFunctionSettingDlg() override;

  // The store every change of this page and its tabs goes through.
  void SetStore(doc::IDocumentStore* store);
  void SetDevice(DeviceEntry* device) override;

  // The user's actions, as the buttons, the strip and the tabs deliver them.
  void Previous();
  void Next();
  void PickItem(int item);
  void AddApplication();
  void RemoveApplication();
  // The "-" button: asks, then removes the profile shown.
  void RemoveShownApplication();
  void SelectTab(int tab);

  // What the page shows, for the tests.
  const profiles::StripView& strip() const { return strip_; }
  // The assignment pages in tab order (only the kinds the tablet has).
  const std::vector<CAssignmentPage*>& tabPages() const { return tabPages_; }
  CAssignmentPage& page(assign::PageKind kind) { return *pages_[static_cast<size_t>(kind)]; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;
  // Ctrl+Tab and Ctrl+PageDown (Ctrl+Shift+Tab, Ctrl+PageUp) turn to the
  // next (previous) tab: Tab itself walks into the tab's page.
  bool PreTranslateMessage(MSG* message) override;
  // The application dialog and the refusal message; tests replace them.
  virtual std::optional<profiles::Application> AskNewApplication();
  virtual void Refuse(const std::wstring& text);
  bool RefusedAsFull(const DeviceEntry& entry);
  // The question before a profile goes; tests answer it.
  virtual bool ConfirmRemove(const std::wstring& text);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Rebuild();
  // Applies the changed profiles; selected: the profile shown after it.
  // Refused, the page shows what the service holds and the user is told.
  void StoreProfiles(std::vector<doc::Profile> changed, int32_t selected);

  doc::IDocumentStore* store_ = nullptr;
  profiles::StripView strip_;
  std::array<std::unique_ptr<CAssignmentPage>, 4> pages_;
  std::vector<CAssignmentPage*> tabPages_;
  CStripButton previous_;
  CStripButton next_;
  CStripButton add_;
  CStripButton remove_;
  fw::UniqueHandle<fw::HandleTraits<HIMAGELIST, ImageList_Destroy>> images_;
  fw::UniqueFont font_;
  fw::UniqueFont listFont_;  // the strip's names, two lines under a narrow icon
  bool rebuilding_ = false;
};

}  // namespace pages
