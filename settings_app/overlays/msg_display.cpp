#include "settings_app/overlays/msg_display.h"

#include <algorithm>
#include <cstring>

#include "settings_app/framework/handles.h"
#include "settings_app/framework/image.h"
#include "settings_app/resources/language.h"

namespace tools {

namespace {

std::unique_ptr<Gdiplus::FontFamily> TryFamily(const std::wstring& name) {
  if (name.empty()) return nullptr;
  auto family = std::make_unique<Gdiplus::FontFamily>(name.c_str());
  if (family->GetLastStatus() != Gdiplus::Ok || !family->IsAvailable()) return nullptr;
  return family;
}

// The face GDI draws a family name with: the name itself, or the font a
// substitution (a localized name, a replacement) stands for, which GDI+
// does not look up by itself.
std::wstring GdiFace(const std::wstring& name) {
  LOGFONTW wanted{};
  wcsncpy(wanted.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  wanted.lfCharSet = DEFAULT_CHARSET;
  fw::UniqueFont font(CreateFontIndirectW(&wanted));
  fw::UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
  if (!font || !dc) return {};
  fw::SelectScope select(dc.get(), font.get());
  wchar_t face[LF_FACESIZE] = {};
  return GetTextFaceW(dc.get(), LF_FACESIZE, face) > 0 ? std::wstring(face) : std::wstring();
}

// The family of that name, or the one GDI draws it with, else the default
// GUI font's; when none of them is installed (Wine without its fonts), a
// common sans-serif one; null when none is.
std::unique_ptr<Gdiplus::FontFamily> MakeFamily(const std::wstring& name, std::wstring* chosen) {
  LOGFONTW gui{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
  for (const std::wstring& candidate : {name, GdiFace(name), std::wstring(gui.lfFaceName), std::wstring(L"Arial"),
                                        std::wstring(L"Tahoma"), std::wstring(L"DejaVu Sans")}) {
    if (auto family = TryFamily(candidate)) {
      *chosen = candidate;
      return family;
    }
  }
  chosen->clear();
  return nullptr;
}

}  // namespace

std::optional<std::wstring> ReadDisplayText(const void* data, size_t bytes) {
  if (data == nullptr || bytes == 0 || bytes % 2 != 0) return std::nullopt;
  const size_t units = bytes / 2;
  // The data need not be aligned for wchar_t: copy it out unit by unit.
  const auto* raw = static_cast<const uint8_t*>(data);
  std::wstring text;
  for (size_t i = 0; i < units; ++i) {
    wchar_t unit;
    std::memcpy(&unit, raw + 2 * i, 2);
    if (unit == L'\0') break;
    text.push_back(unit);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<RECT> StripPlace(const std::vector<RECT>& monitors, POINT pointer) {
  for (const RECT& monitor : monitors) {
    if (PtInRect(&monitor, pointer)) {
      return RECT{monitor.left, monitor.bottom - kMsgDisplayHeight, monitor.right, monitor.bottom};
    }
  }
  return std::nullopt;
}

Gdiplus::RectF TextPlace(const Gdiplus::SizeF& text, int clientWidth, int clientHeight) {
  const float width = std::min(text.Width, static_cast<float>(clientWidth));
  const float x = std::max(0.0f, (clientWidth - text.Width) / 2);
  const float y = (clientHeight - text.Height) / 2;
  return Gdiplus::RectF(x, y, width, text.Height);
}

// The family is found when first drawn, unless SetFont chose one: the
// lookup starts GDI+, which the settings window's opening does without.
CMsgDisplay::CMsgDisplay() = default;

CMsgDisplay::~CMsgDisplay() {
  // The window goes before the GDI+ objects it draws with.
  DestroyWindow();
}

bool CMsgDisplay::Create() {
  if (!RegisterClass(kMsgDisplayClass, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW)) return false;
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const RECT place = {work.left, work.bottom - kMsgDisplayHeight, work.right, work.bottom};
  // Never activated: the strip must not take the keyboard from the window
  // the user types into, which a mode's keystrokes go to. Made hidden: under
  // Wine without a window manager, hiding a shown strip holds the thread for
  // two seconds, which the window's start must not pay.
  return CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kMsgDisplayClass,
                  L"", WS_POPUP, place, nullptr);
}

void CMsgDisplay::SetFont(const std::wstring& family, float emSize) {
  // The display is the one window that draws with GDI+ from the start.
  if (!fw::StartGdiplus()) return;
  family_ = MakeFamily(family, &familyName_);
  emSize_ = emSize;
}

void CMsgDisplay::SetFill(Gdiplus::ARGB first, Gdiplus::ARGB second, int kind) {
  fill_[0] = first;
  fill_[1] = second;
  fillKind_ = kind;
}

void CMsgDisplay::ShowText(const std::wstring& received) {
  POINT pointer = {};
  GetCursorPos(&pointer);
  if (std::optional<RECT> place = StripPlace(monitors_, pointer)) {
    MoveWindow(place->left, place->top, place->right - place->left, place->bottom - place->top, false);
  }
  text_ = res::LoadText(L"MENU", received.c_str(), received.c_str());
  // Also the window's title: what a screen reader (or a test) reads.
  SetWindowText(text_);
  period_.Start(GetTickCount());
  KillTimer(m_hWnd, kDisplayTimer);
  SetTimer(m_hWnd, kDisplayTimer, kDisplayPeriodMs, nullptr);
  // Shown, then drawn: Wine drops what a hidden layered window was given.
  ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  Render();
}

void CMsgDisplay::Hide() {
  KillTimer(m_hWnd, kDisplayTimer);
  ShowWindow(SW_HIDE);
}

bool CMsgDisplay::OnTimer(UINT_PTR id) {
  if (id != kDisplayTimer) return false;
  const DWORD now = GetTickCount();
  if (period_.Expire(now)) {
    Hide();
  } else if (period_.shown()) {
    // A tick left over from an earlier text: wait out the rest of this one.
    SetTimer(m_hWnd, kDisplayTimer, std::max<DWORD>(period_.Remaining(now), USER_TIMER_MINIMUM), nullptr);
  } else {
    KillTimer(m_hWnd, kDisplayTimer);
  }
  return true;
}

void CMsgDisplay::Render() {
  if (!family_) SetFont(L"黑体", emSize_);
  if (m_hWnd == nullptr || !family_) return;
  RECT window = {};
  GetWindowRect(m_hWnd, &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  if (width <= 0 || height <= 0) return;
  fw::WindowDC screen(nullptr);
  fw::BackBuffer buffer(screen.dc(), width, height);
  if (!buffer.ok()) return;
  std::memset(buffer.pixels(), 0, static_cast<size_t>(width) * height * 4);
  {
    // Drawn straight into the buffer's pixels as premultiplied ARGB, the
    // form the layered window takes; GDI+ over the DC would drop the alpha.
    Gdiplus::Bitmap canvas(width, height, width * 4, PixelFormat32bppPARGB,
                           reinterpret_cast<BYTE*>(buffer.pixels()));
    Gdiplus::Graphics graphics(&canvas);
    Paint(graphics, width, height);
  }
  POINT origin = {window.left, window.top};
  SIZE size = {width, height};
  POINT source = {0, 0};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(m_hWnd, screen.dc(), &origin, &size, buffer.dc(), &source, 0, &blend, ULW_ALPHA);
}

void CMsgDisplay::Paint(Gdiplus::Graphics& graphics, int width, int height) const {
  if (!family_) return;
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  Gdiplus::StringFormat format;
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  // TextPlace centres a text that fits; one wider than the strip must start
  // at its left edge, which a centring format would move off both ends.
  format.SetAlignment(Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(Gdiplus::StringAlignmentNear);
  Gdiplus::Font font(family_.get(), emSize_, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::RectF measured;
  const int length = static_cast<int>(text_.size());
  graphics.MeasureString(text_.c_str(), length, &font, Gdiplus::PointF(0, 0), &format, &measured);
  const Gdiplus::RectF place = TextPlace(Gdiplus::SizeF(measured.Width, measured.Height), width, height);

  Gdiplus::GraphicsPath shadow;
  Gdiplus::RectF shadowPlace = place;
  shadowPlace.Offset(2, 2);
  shadow.AddString(text_.c_str(), length, family_.get(), Gdiplus::FontStyleRegular, emSize_, shadowPlace,
                   &format);
  Gdiplus::SolidBrush shadowBrush(Gdiplus::Color(0x96000000));
  graphics.FillPath(&shadowBrush, &shadow);

  Gdiplus::GraphicsPath path;
  path.AddString(text_.c_str(), length, family_.get(), Gdiplus::FontStyleRegular, emSize_, place, &format);
  Gdiplus::Pen outline(Gdiplus::Color(0xFF000000), 1.0f);
  graphics.DrawPath(&outline, &path);
  std::unique_ptr<Gdiplus::Brush> fill;
  if (fillKind_ == 0) {
    fill = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(fill_[0]));
  } else {
    const float bottom = fillKind_ == 1 ? place.GetBottom() : place.Y + place.Height / 2;
    auto gradient = std::make_unique<Gdiplus::LinearGradientBrush>(
        Gdiplus::PointF(0, place.Y), Gdiplus::PointF(0, bottom), Gdiplus::Color(fill_[0]),
        Gdiplus::Color(fill_[1]));
    gradient->SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    fill = std::move(gradient);
  }
  graphics.FillPath(fill.get(), &path);
}

LRESULT CMsgDisplay::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (copy == nullptr) return FALSE;
      std::optional<std::wstring> text = ReadDisplayText(copy->lpData, copy->cbData);
      if (!text) return FALSE;
      ShowText(*text);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      // The strip can be dragged anywhere by its text.
      ReleaseCapture();
      SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return fw::CWnd::WindowProc(message, wParam, lParam);
  }
}

}  // namespace tools
