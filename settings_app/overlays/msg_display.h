#pragma once
// The on-screen display: a borderless layered strip along the bottom of the
// monitor under the pointer that shows the text the service sends (a mode's
// name) for one second. The service finds it by its class, "MsgDisplay",
// and sends the text with WM_COPYDATA: dwData 0, cbData the text's bytes
// with its terminating zero, lpData the UTF-16 text.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings_app/framework/window.h"

namespace tools {

constexpr wchar_t kMsgDisplayClass[] = L"MsgDisplay";
constexpr int kMsgDisplayHeight = 40;
constexpr DWORD kDisplayPeriodMs = 1000;
constexpr UINT_PTR kDisplayTimer = 1;

// The text of a WM_COPYDATA: at most bytes / 2 UTF-16 units (cbData counts
// bytes), up to the first zero. Data of an odd length, none at all, or an
// empty text is no message and gives nothing.
std::optional<std::wstring> ReadDisplayText(const void* data, size_t bytes);

// How long a text stays: each text is shown for a full period from its
// arrival, and only the last text's period hides the strip. The tick
// arithmetic is unsigned, so it holds across the tick count's wrap.
class DisplayPeriod {
 public:
  explicit DisplayPeriod(DWORD periodMs = kDisplayPeriodMs) : period_(periodMs) {}
  // A text arrived at now.
  void Start(DWORD now) {
    started_ = now;
    shown_ = true;
  }
  // The timer fired at now: true when the text goes now. A timer of an
  // earlier text that was already queued when a new one came is not the
  // end of the new one.
  bool Expire(DWORD now) {
    if (!shown_ || now - started_ < period_) return false;
    shown_ = false;
    return true;
  }
  // Time left of the current period (0 when none runs or it is over).
  DWORD Remaining(DWORD now) const {
    if (!shown_ || now - started_ >= period_) return 0;
    return period_ - (now - started_);
  }
  bool shown() const { return shown_; }

 private:
  DWORD period_;
  DWORD started_ = 0;
  bool shown_ = false;
};

// Where the strip goes for the pointer: along the bottom of the first
// monitor (in the order given) that holds the pointer; nothing when none does.
std::optional<RECT> StripPlace(const std::vector<RECT>& monitors, POINT pointer);

// Where the text goes in a strip of the client size: centred, clipped to
// the strip's width from x = 0 when wider.
Gdiplus::RectF TextPlace(const Gdiplus::SizeF& text, int clientWidth, int clientHeight);

class CMsgDisplay : public fw::CWnd {
 public:
  CMsgDisplay();
  ~CMsgDisplay() override;

  // Registers the class and creates the strip (visible, along the primary
  // work area's bottom).
  bool Create();
  // The monitors to follow the pointer over (entries 1..n of the tables).
  void SetMonitors(std::vector<RECT> monitors) { monitors_ = std::move(monitors); }
  // The family falls back to the default GUI font's when it does not exist.
  void SetFont(const std::wstring& family, float emSize);
  // kind 0 solid first colour, 1 vertical gradient over the text, 2 over
  // its upper half, mirrored.
  void SetFill(Gdiplus::ARGB first, Gdiplus::ARGB second, int kind);
  // Shows a text as a received one is shown (looked up in section "MENU").
  void ShowText(const std::wstring& received);
  void Hide();
  // Draws the current text into the window once.
  void Render();
  // Draws the current text onto a strip of width x height (premultiplied
  // ARGB, cleared before); nothing without a font family.
  void Paint(Gdiplus::Graphics& graphics, int width, int height) const;

  const std::wstring& text() const { return text_; }
  bool shown() const { return period_.shown(); }
  const std::wstring& fontFamily() const { return familyName_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnTimer(UINT_PTR id) override;

 private:
  std::wstring text_;
  std::wstring familyName_;
  std::unique_ptr<Gdiplus::FontFamily> family_;
  float emSize_ = 50.0f;
  Gdiplus::ARGB fill_[2] = {0xFFFFFF00, 0xFF000000};
  int fillKind_ = 0;
  std::vector<RECT> monitors_;
  DisplayPeriod period_;
};

}  // namespace tools
