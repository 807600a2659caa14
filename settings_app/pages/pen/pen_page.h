#pragma once
// The pen page: the pressure curve, the live pressure and the pen's buttons.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings_app/controls/caption.h"
#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/text_button.h"
#include "settings_app/framework/controls.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/image.h"
#include "settings_app/framework/modal.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/document/document_store.h"
#include "settings_app/pages/pen/pen_curve.h"
#include "settings_app/pages/pen/pen_pressure.h"
#include "settings_app/pages/titled_page.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

// Posted by the packet handler; its handler writes the pressure number.
constexpr UINT WM_PRESSURE_SHOWN = 0x466;
// The WinTab library is loaded on this timer's first tick, once the window
// has been drawn: loading it may wait seconds for a service to start.
constexpr UINT_PTR kOpenLibraryTimer = 1350;

// The curve area: the skin, the curve as the service applies it, and the
// three handles, which are dragged here or moved by keys (Space chooses
// the handle, the arrows step it, Ctrl for a pixel; the change goes out as
// a drag's does when the arrow is let go, once for a held key). The handles live in the area's
// client coordinates; the template's three handle statics are kept hidden
// at the same places (tests and tools find the handles by their ids).
class CCurveArea : public fw::CStatic {
 public:
  void Attach(HWND page);
  void SetValues(const CurveValues& values);
  const CurveHandles& handles() const { return handles_; }
  const CurveValues& values() const { return values_; }
  // Called when a drag starts, and when it ends with the values the
  // handles now stand for. A drag whose capture is taken away ends without
  // a change.
  std::function<void()> onDragStarted;
  std::function<void(const CurveValues&)> onChanged;
  bool dragging() const { return dragging_ != CurveHandle::kNone; }
  CurveHandle chosen() const { return chosen_; }

 protected:
  bool OnPaint() override;
  bool OnEraseBkgnd(HDC) override { return true; }
  bool OnLButtonDown(UINT keys, POINT point) override;
  bool OnMouseMove(UINT keys, POINT point) override;
  bool OnLButtonUp(UINT keys, POINT point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnCaptureLost();
  bool OnKeyDown(WPARAM key);
  void EndKeyMove();
  bool ShowsFocus() const;
  void Draw(HDC target);
  RECT Area() const;
  void MirrorHandles() const;
  HWND page_ = nullptr;
  SIZE handleSize_ = {6, 6};
  CurveValues values_ = {0.0f, 0.5f, 0.5f, 1.0f};
  CurveHandles handles_{};
  CurveHandle dragging_ = CurveHandle::kNone;
  CurveHandle chosen_ = CurveHandle::kMiddle;  // the handle the keys move
  bool keyMoving_ = false;  // an arrow is held: the change goes out on its release
  bool keyMoved_ = false;
  CurveValues before_{};
  std::optional<fw::ModalScope> drag_;
  std::optional<fw::Pixels> skin_;
  std::unique_ptr<fw::BackBuffer> skinAtSize_;  // the frame fitted to the area
};

// The live pressure as a bar.
class CPressureBar : public fw::CStatic {
 public:
  void Show(int pressure, int maximum);
  int filled() const { return filled_; }

 protected:
  bool OnPaint() override;
  bool OnEraseBkgnd(HDC) override { return true; }

 private:
  int pressure_ = 0;
  int maximum_ = 0;
  int filled_ = 0;
};

class CPenSettingDlg : public CTitledPage {
 public:
  CPenSettingDlg();

  // The pictures the page decodes as it is made, in that order.
  static std::vector<res::PictureRequest> FirstPictures();

  // The store the page applies its changes through (the window's one).
  void SetStore(doc::IDocumentStore* store) { store_ = store; }
  // Chooses the background by the tablet's vendor and product and shows
  // the tablet's curve and buttons.
  void SetDevice(DeviceEntry* device) override;
  void OnMenuChoice(UINT controlId, UINT command) override;

  // Closes the context, unloads the library, loads it again and opens the
  // context again (the service re-opened its section, or the library file
  // was replaced).
  void ReloadLibrary();
  void RestoreDefaults();

  // Ask the user for a keystroke or a program, starting from the current
  // one; nothing when cancelled. The capture and program dialogs the
  // function page uses too; a test puts its own answers here.
  std::function<std::optional<std::wstring>(HWND owner, const std::wstring& current)> askKeystroke;
  std::function<std::optional<std::wstring>(HWND owner, const std::wstring& current)> askProgram;
  // The button the keystroke dialog is asked for, as its label names it.
  std::wstring askingFor;

  const CWinTabLibrary& library() const { return library_; }
  int lastShownPressure() const { return lastShown_; }
  const CCurveArea& curveArea() const { return curve_; }

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  void OpenLibrary();
  void OnPacket(UINT serial, HCTX context);
  void CurveDragStarted();
  void CurveChanged(const CurveValues& values);
  void ShowButton(int button);
  void ChooseButtonFunction(int button, int32_t function);
  // Applies a change of the tablet's; refused, the page shows what the
  // service holds and tells the user.
  void ApplyChange(const doc::Change& change);
  ctl::CCustomComboBox& ComboOf(int button) { return button == 1 ? button1_ : button2_; }
  ctl::CCaption& DetailOf(int button) { return button == 1 ? detail1_ : detail2_; }

  doc::IDocumentStore* store_ = nullptr;  // the window's; not owned
  DocumentId dragFrom_;
  CWinTabLibrary library_;
  bool reloading_ = false;
  int lastShown_ = 0;
  bool built_ = false;

  CCurveArea curve_;
  CPressureBar bar_;
  ctl::CCaption input_;
  ctl::CCaption output_;
  ctl::CCaption tip_;
  ctl::CCaption pressureCaption_;
  ctl::CCaption pressureValue_;
  ctl::CCaption detail1_;
  ctl::CCaption detail2_;
  ctl::CCaption upperLabel_;
  ctl::CCaption lowerLabel_;
  ctl::CCustomComboBox button1_;
  ctl::CCustomComboBox button2_;
  ctl::CTextButton defaults_;
  fw::UniqueFont buttonFont_;
};

// The background picture of the pen page for a tablet.
UINT PenPageBackground(uint16_t vendorId, uint16_t productId);
// False for the pens without barrel buttons, whose page hides the buttons'
// controls.
bool PenButtonsShown(uint16_t vendorId, uint16_t productId);

}  // namespace pages
