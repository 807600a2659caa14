#pragma once
// The mapping page: where on the screens and on the tablet the pen works,
// pen or mouse mode, Windows Ink, and for a pen display its rotation,
// calibration and colour. Every change goes to the service at once.

#include <windows.h>

#include <memory>

#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/text_button.h"
#include "settings_app/framework/controls.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/image.h"
#include "settings_app/display/monitors.h"
#include "settings_app/document/document_store.h"
#include "settings_app/pages/map/area_editors.h"
#include "settings_app/pages/map/calibration_dlg.h"
#include "settings_app/pages/map/monitor_dlg.h"
#include "settings_app/pages/map/map_geometry.h"
#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/resource_ids.h"

namespace display {
class IDisplaySystem;
}
namespace pages {

class CMapSettingDlg : public CTitledPage {
 public:
  CMapSettingDlg() : CTitledPage(IDD_MAP_PAGE, IDB_PAGE_MAP, L"map_label") {}

  // What the page works with: the window's document store and the tablet's
  // actions (calibration, tap capture), its monitor tables and the
  // displays. Given once, before the page is made; none owned.
  void Connect(doc::IDocumentStore* store, doc::ITabletActions* actions, const app::MonitorTables* monitors,
               display::IDisplaySystem* displays);

  void SetDevice(DeviceEntry* device) override;
  // Captures the desktop for the preview (on showing, and every 2 seconds
  // while the page shows).
  void RefreshPreview();
  // True when the page's tablet is in mouse mode.
  bool InMouseMode() const;
  // Gives the keyboard focus to the speed slider.
  void FocusSpeedSlider() const;
  // The service's display switch: the next display, as if chosen.
  void SwitchDisplay();

  // A menu button's choice, and the display switch's.
  void OnMenuChoice(UINT control, UINT command) override;
  // Event 7: a pen tap the service captured, for an open work-area editor.
  void OnCapturedPoint();
  // The tablet went away: its open editors close as Cancel would, and a
  // calibration ends without a result.
  void CloseDialogsOf(uint64_t deviceHandle);
  // The displays changed: a running calibration ends without a result.
  void CancelCalibration();
  // The monitor the colour dialog talks to (the system's unless a test
  // gives its own).
  void UseMonitorControl(display::IMonitorControl* control) { monitorControl_ = control; }
  // The editor that is open, if any (for the tests).
  mapping::CAreaEditor* openEditor() const { return openEditor_; }

  // For the tests: the rectangles the preview draws (page coordinates).
  RECT screenAreaRect() const { return screenRect_; }
  RECT workAreaRect() const { return workRect_; }
  int displayCounter() const { return displayCounter_; }
  UINT pictureId() const { return pictureId_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnPaint() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool IsPenDisplay() const;
  RECT ItemRect(int id) const;
  void ShowItems(std::initializer_list<int> ids, bool show) const;
  void RebuildScreenMenu();
  void UpdateScreenArea();
  void UpdateWorkArea();
  void ShowModeControls();
  void PlaceScreenGroup(bool penDisplay);
  // Tells the user an unplug closed the dialog that just ended; true then.
  bool TellIfUnplugged();
  void SendWorkMode();
  void SendScreenMap();
  // The service did not take a change: the page shows what it holds.
  void Refused();
  void OnModeRadio();
  void OnInkCheck();
  void OnSpeedSlider();
  void OnScreenCommand(UINT command);
  void OnWorkAreaCommand(UINT command);
  void OnOrientation(int orientation);
  void OnRotation(int orientation);
  void RestoreDefaults();
  void StartCalibration();
  void OpenMonitorSettings();
  // The error box of the page's section (virtual: a test records it instead).
  virtual void ShowError(const wchar_t* key) const;
  void PaintPreview(HDC dc, const RECT& area);

  doc::IDocumentStore* store_ = nullptr;
  doc::ITabletActions* actions_ = nullptr;
  const app::MonitorTables* monitors_ = nullptr;
  display::IDisplaySystem* displays_ = nullptr;

  ctl::CCustomComboBox screenMenu_;
  ctl::CCustomComboBox workAreaMenu_;
  ctl::CCustomComboBox rotationMenu_;
  ctl::CCustomComboBox orientationMenu_;
  fw::CButton penRadio_;
  fw::CButton mouseRadio_;
  fw::CButton inkCheck_;
  ctl::CTextButton startCalibrate_;
  ctl::CTextButton monitorSetting_;
  ctl::CTextButton defaults_;

  // Runs an editor modally; true when it ended with OK and the page still
  // shows the same tablet.
  bool RunEditor(mapping::CAreaEditor& editor);

  // The screen-map caption and button where the template puts them (for a
  // pen tablet); a pen display shows them below its monitor group.
  RECT screenCaptionHome_{};
  RECT screenMenuHome_{};
  mapping::CAreaEditor* openEditor_ = nullptr;
  mapping::CTabletCalibrationDlg* openCalibration_ = nullptr;
  mapping::CMonitorSettingDlg* openMonitorDialog_ = nullptr;
  // An unplug closed the open dialog; told once its loop has ended.
  bool unplugged_ = false;
  display::IMonitorControl* monitorControl_ = nullptr;
  std::unique_ptr<display::IMonitorControl> ownMonitorControl_;
  mapping::CWorkAreaSettingDlg* openWorkEditor_ = nullptr;
  int displayCounter_ = 0;
  RECT screenRect_{};
  RECT workRect_{};
  UINT pictureId_ = 0;
  fw::CImage picture_;
  fw::UniqueBitmap desktop_;
  SIZE desktopSize_{};
};

}  // namespace pages
