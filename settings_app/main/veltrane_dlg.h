#pragma once
// The settings window: skinned frame, page tabs, tablet selector, tray icon,
// the device list every page works on, and the service's notifications.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings_app/controls/caption.h"
#include "settings_app/controls/custom_button.h"
#include "settings_app/controls/tablet_selector.h"
#include "settings_app/display/display_system.h"
#include "settings_app/framework/app.h"
#include "settings_app/framework/controls.h"
#include "settings_app/framework/dialog.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/modal.h"
#include "settings_app/framework/tray.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/link/service_link.h"
#include "settings_app/display/monitors.h"
#include "settings_app/main/reload_queue.h"
#include "settings_app/main/tablet_list.h"
#include "settings_app/pages/pages.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/layout.h"
#include "settings_app/overlays/fine_mode_dialog.h"
#include "settings_app/overlays/msg_display.h"

namespace app {

constexpr UINT WM_TRAY_NOTIFY = WM_USER + 101;  // 1125
constexpr UINT_PTR kPreviewTimer = 1570;
constexpr UINT kPreviewPeriodMs = 2000;

// The title and a page tab as the window sets them up: place, font, and
// how a long text of a language is fitted (smaller, then on two lines).
// The tests set up the same controls to measure every language's texts.
void SetUpTitle(ctl::CCaption& title, const std::wstring& text);
void SetUpTab(ctl::CCustomButton& tab, const std::wstring& text);
// The smallest sizes a fitted title, tab text and selector text may take.
constexpr double kTitleSmallestFontSize = 14.0;
constexpr double kTabSmallestFontSize = 12.0;
constexpr double kSelectorSmallestFontSize = 10.0;

class CVeltraneDlg : public fw::CDialogEx {
 public:
  // The pictures the window draws before it first shows, in the order it
  // draws them, for decoding ahead (res::PrefetchPictures).
  static std::vector<res::PictureRequest> FirstPictures();

  // link: where the service is found (the defaults but in tests).
  explicit CVeltraneDlg(bool startHidden, svclink::LinkOptions link = {});
  ~CVeltraneDlg() override;

  void SelectPage(UINT pageId);
  void ApplySelection();
  void ShowAndActivate();
  // Through the same interface the mapping page asks.
  void EnumerateMonitors() { display::SystemDisplays().Enumerate(monitors_); }

  svclink::CServiceLink& link() { return link_; }
  const MonitorTables& monitors() const { return monitors_; }
  const std::wstring& programFolder() const { return programFolder_; }
  const res::LayoutDocument& layoutDocument() const { return layout_; }
  DeviceEntry* selectedDevice() const { return tablets_.Selected(); }
  UINT currentPage() const { return currentPage_; }

  bool PreTranslateMessage(MSG* message) override;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
  bool OnPaint() override;
  void OnSize(UINT type, int width, int height) override;
  bool OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  void Layout();
  void CreatePages();
  // Makes the page's window if it has none yet.
  void EnsurePage(UINT pageId);
  // One step of what follows the window's opening: the tray icon, the
  // layout file, then one tablet and one page at a time.
  void FinishStart();
  void LoadDeviceList();
  std::unique_ptr<DeviceEntry> LoadEntry(uint64_t handle);
  void LoadRecords(DeviceEntry& entry);
  // The keys' layout of the tablet's model (empty before the file is read).
  void ReadLayout(DeviceEntry& entry) const;
  // Shows what the tablet list says after a change; the entries it lets go
  // are freed once no page points at them.
  void Show(TabletListChange change);
  void GivePagesSelected();
  void RebuildSelector();
  void FitSelectorFont();
  void OnSettingsEvent(WPARAM code, LPARAM value);
  // Whether the service went away or came back since the last look.
  void WatchService();
  // A new generation for the tablet's records (0: every tablet's).
  void MarkStale(uint64_t handle);
  // Events that read tablets again or drop them go to reloads_ (true);
  // the others are handled at once (false).
  bool QueueEvent(WPARAM code, LPARAM value);
  void ScheduleReloads();
  // Reads what waits in reloads_, unless a dialog, menu or drag is open.
  void ApplyReloads();
  void OnDisplayChange();
  // Event 6: the frame shows only after a whole fine-mode reply.
  void OnFineMode(LPARAM on);
  void MakeDesktopWindows();
  void GiveDisplayMonitors();
  void OnTrayNotify(LPARAM event);
  void ShowTrayMenu();
  ctl::CCustomButton* TabOf(UINT pageId);
  pages::CTitledPage* PageOf(UINT pageId);

  // First, so it is released last: the layout document is a COM object.
  // Entered on the first tick after the window shows, before the layout
  // file is read: loading COM cost the window's opening.
  std::optional<fw::ComApartment> com_;
  bool startHidden_;
  // Set once anything asked to show the window; a start for the tray then
  // leaves it shown.
  bool showAsked_ = false;
  std::wstring programFolder_;
  svclink::CServiceLink link_;
  // Declared after the link, so it ends (and waits for its worker) first.
  svclink::CDeviceListReader listReader_;
  res::LayoutDocument layout_;
  bool layoutTried_ = false;  // once: a missing file is not read again
  MonitorTables monitors_;
  CTabletList tablets_;
  CReloadQueue reloads_;
  bool serviceAway_ = false;
  // The scopes open when the window was made (its own DoModal's).
  int modalBase_ = 0;
  // A dialog, menu or drag of the user's is open over the window.
  bool UserBusy() const { return fw::ModalDepth() > modalBase_; }
  UINT currentPage_ = 0;
  RECT windowRect_{};

  pages::CPenSettingDlg penPage_;
  pages::CMapSettingDlg mapPage_;
  pages::CFunctionSettingDlg functionPage_;
  pages::CAboutSettingDlg aboutPage_;

  ctl::CCaption title_;
  ctl::CCustomButton minimize_;
  ctl::CCustomButton close_;
  ctl::CCustomButton penTab_;
  ctl::CCustomButton mapTab_;
  ctl::CCustomButton functionTab_;
  ctl::CCustomButton aboutTab_;
  ctl::CTabletSelector selector_;
  tools::CMsgDisplay msgDisplay_;
  tools::CFineModeDialog fineMode_;
  bool desktopWindowsMade_ = false;

  fw::UniqueBrush background_;
  fw::UniqueFont selectorFont_;
  double selectorFontSize_ = 0;
  fw::CTrayIcon tray_;
  bool trayAdded_ = false;
  HICON icon_ = nullptr;  // a shared resource icon: not destroyed
};

}  // namespace app
