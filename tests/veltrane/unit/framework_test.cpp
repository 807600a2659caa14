// The framework's handle owners, window binding, modal loop and images.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "settings_app/framework/app.h"
#include "settings_app/framework/dialog.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/image.h"
#include "settings_app/framework/visual_styles.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/resource_ids.h"

namespace {

TEST(Handles, OwnersCloseWhatTheyHoldAndMoveWithoutDoubleClose) {
  const long before = fw::LiveHandles();
  {
    fw::UniqueBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
    EXPECT_EQ(fw::LiveHandles(), before + 1);
    fw::UniqueBrush moved(std::move(brush));
    EXPECT_FALSE(brush);
    EXPECT_EQ(fw::LiveHandles(), before + 1);
    moved.Reset(CreateSolidBrush(RGB(4, 5, 6)));
    EXPECT_EQ(fw::LiveHandles(), before + 1);
    fw::WindowDC screen(nullptr);
    fw::BackBuffer buffer(screen.dc(), 8, 4);
    ASSERT_TRUE(buffer.ok());
    EXPECT_EQ(fw::LiveHandles(), before + 3);
    RECT all = {0, 0, 8, 4};
    FillRect(buffer.dc(), &all, moved.get());
    EXPECT_EQ(buffer.pixels()[0] & 0xFFFFFF, 0x040506u);
  }
  EXPECT_EQ(fw::LiveHandles(), before);
}

class EndingDialog : public fw::CDialog {
 public:
  EndingDialog() : fw::CDialog(IDD_KEYBOARD) {}
  bool inited = false;
  HWND edit = nullptr;

 protected:
  BOOL OnInitDialog() override {
    inited = true;
    edit = GetDlgItem(IDC_KEY_EDIT);
    // Ends through the loop, as a user's OK would.
    PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
  }
};

TEST(Dialogs, AModalDialogRunsItsLoopUntilOkAndUnbinds) {
  EndingDialog dialog;
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(dialog.inited);
  EXPECT_NE(dialog.edit, nullptr);
  EXPECT_EQ(dialog.hwnd(), nullptr);
  EXPECT_EQ(fw::CWnd::BoundCount(), 0u);
}

TEST(Dialogs, AMissingTemplateFailsCleanly) {
  fw::CDialog dialog(4321);
  EXPECT_EQ(dialog.DoModal(nullptr), -1);
  EXPECT_FALSE(dialog.Create(nullptr));
  EXPECT_EQ(fw::CWnd::BoundCount(), 0u);
}

std::vector<BYTE> TemplateBytes(UINT id) {
  const HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (found == nullptr) return {};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

// A plain (not extended) template of one window and the given controls,
// each named by class text with its style and followed by creation data of
// creationSize bytes with the size word, laid out as the system reads it.
std::vector<BYTE> PlainTemplate(const std::vector<std::pair<const wchar_t*, DWORD>>& controls,
                                WORD creationSize = 6) {
  std::vector<BYTE> bytes;
  auto word = [&](WORD value) { bytes.insert(bytes.end(), {BYTE(value & 0xFF), BYTE(value >> 8)}); };
  auto dword = [&](DWORD value) { word(WORD(value & 0xFFFF)), word(WORD(value >> 16)); };
  auto text = [&](const wchar_t* value) {
    for (; *value != 0; ++value) word(*value);
    word(0);
  };
  dword(WS_POPUP | DS_SETFONT);
  dword(0);
  word(static_cast<WORD>(controls.size()));
  for (int i = 0; i < 4; ++i) word(10);
  word(0), word(0), text(L"Title");  // no menu, the dialog class, a title
  word(8), text(L"Tahoma");
  for (const auto& [name, style] : controls) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    dword(WS_CHILD | style), dword(0);
    for (int i = 0; i < 4; ++i) word(5);
    word(100);
    text(name), text(L"x");
    // Creation data, its size counted with its size word (0: none).
    word(creationSize);
    for (int i = 2; i < creationSize; i += 2) word(0xABCD);
  }
  return bytes;
}

TEST(Dialogs, ATemplateTellsWhetherItNeedsTheSystemsDrawingAndTheCommonControls) {
  struct Case {
    UINT id;
    bool systemDrawn;
    bool commonControls;
  };
  // The main window and the pages that can open first (the pen page, or
  // the about page without tablets) are texts and buttons of our own
  // drawing: the program starts without the common controls' library.
  for (const Case& c : {Case{IDD_VELTRANE_DIALOG, false, false}, Case{IDD_PEN_PAGE, false, false},
                        Case{IDD_ABOUT_PAGE, false, false},
                        Case{IDD_KEYBOARD, true, false}, Case{IDD_MAP_PAGE, true, true},
                        Case{IDD_FUNCTION_PAGE, true, true}, Case{IDD_SOFT_UPDATE, true, true},
                        Case{IDD_MONITOR_SETTING, true, true}}) {
    const std::vector<BYTE> bytes = TemplateBytes(c.id);
    ASSERT_FALSE(bytes.empty()) << c.id;
    const fw::TemplateNeeds needs = fw::ReadTemplateNeeds(bytes.data(), bytes.size());
    EXPECT_EQ(needs.systemDrawn, c.systemDrawn) << c.id;
    EXPECT_EQ(needs.commonControls, c.commonControls) << c.id;
  }
  EXPECT_FALSE(fw::ReadTemplateNeeds(nullptr, 0).systemDrawn);

  // The plain form, with the system's names in any case and creation data
  // to step over before the item that counts.
  struct Plain {
    std::vector<std::pair<const wchar_t*, DWORD>> controls;
    bool systemDrawn;
    bool commonControls;
  };
  const Plain plains[] = {
      {{{L"STATIC", SS_LEFT}, {L"button", BS_OWNERDRAW}}, false, false},
      {{{L"Static", SS_LEFT}, {L"BUTTON", BS_AUTOCHECKBOX}}, true, false},
      {{{L"edit", 0}}, true, false},
      {{{L"button", BS_OWNERDRAW}, {L"msctls_trackbar32", 0}}, true, true},
  };
  for (const Plain& plain : plains) {
    const std::vector<BYTE> bytes = PlainTemplate(plain.controls);
    const fw::TemplateNeeds needs = fw::ReadTemplateNeeds(bytes.data(), bytes.size());
    EXPECT_EQ(needs.systemDrawn, plain.systemDrawn) << plain.controls.back().first;
    EXPECT_EQ(needs.commonControls, plain.commonControls) << plain.controls.back().first;
  }
  // The plain form's creation data at its ends: none, the size word alone,
  // one word of data. Stepping over one word too few or too many would
  // misread the trackbar's class after it.
  for (WORD creationSize : {WORD(0), WORD(2), WORD(4)}) {
    const std::vector<BYTE> bytes =
        PlainTemplate({{L"button", BS_OWNERDRAW}, {L"msctls_trackbar32", 0}}, creationSize);
    EXPECT_TRUE(fw::ReadTemplateNeeds(bytes.data(), bytes.size()).commonControls) << creationSize;
  }

  // Cut short anywhere, a template is read no further than its end and
  // needs nothing: only the whole one names its common controls.
  const std::vector<BYTE> map = TemplateBytes(IDD_MAP_PAGE);
  for (size_t length = 0; length < map.size(); ++length) {
    const std::vector<BYTE> piece(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(length));
    const fw::TemplateNeeds needs = fw::ReadTemplateNeeds(piece.data(), piece.size());
    ASSERT_FALSE(needs.commonControls || needs.systemDrawn) << "cut at " << length << " of " << map.size();
  }
  EXPECT_TRUE(fw::ReadTemplateNeeds(map.data(), map.size()).commonControls);
}

// Whether a button is the common controls' version 6 one: only that one
// tells its ideal size.
bool IsVersion6Button(HWND button) {
  SIZE ideal = {};
  return SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) != 0 && ideal.cx > 0;
}

// A system control made inside a scope comes from the common controls'
// version 6 (the look of the desktop); made outside, it is the system's
// plain one: the program's own manifest does not ask for more.
TEST(Dialogs, SystemControlsComeInTheDesktopsLookOnlyInsideAScope) {
  auto button = [] {
    return CreateWindowExW(0, L"Button", L"Restore", WS_POPUP | BS_PUSHBUTTON, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  };
  HWND plain = button();
  HWND styled = nullptr;
  {
    fw::VisualStylesScope styles;
    ASSERT_TRUE(styles.active());
    styled = button();
  }
  HWND plainAgain = button();
  ASSERT_TRUE(plain != nullptr && styled != nullptr && plainAgain != nullptr);
  EXPECT_TRUE(IsVersion6Button(styled));
  EXPECT_FALSE(IsVersion6Button(plain));
  EXPECT_FALSE(IsVersion6Button(plainAgain));
  for (HWND window : {plain, styled, plainAgain}) DestroyWindow(window);
}

// A static control subclassed by an object that takes WM_TIMER: the rest
// still reaches the control's own procedure (its text), the object's end
// gives the procedure back, and a subclass another party placed over ours
// keeps working after our object is gone.
class TimerCounter : public fw::CWnd {
 public:
  int timers = 0;

 protected:
  bool OnTimer(UINT_PTR) override {
    ++timers;
    return true;
  }
};

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static_cast<void>(InterlockedIncrement(reinterpret_cast<LONG*>(GetPropW(window, L"count"))));
  return CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(window, L"next")), window, message, wParam, lParam);
}

TEST(Windows, ASubclassedControlKeepsItsOwnBehaviourAndGetsItsProcedureBack) {
  HWND control = CreateWindowExW(0, L"STATIC", L"before", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(control, nullptr);
  const LONG_PTR own = GetWindowLongPtrW(control, GWLP_WNDPROC);
  {
    TimerCounter counter;
    ASSERT_TRUE(counter.SubclassWindow(control));
    EXPECT_FALSE(TimerCounter().SubclassWindow(control)) << "a window is bound to one object";
    EXPECT_NE(GetWindowLongPtrW(control, GWLP_WNDPROC), own);
    SendMessageW(control, WM_TIMER, 7, 0);
    SetWindowTextW(control, L"after");
    EXPECT_EQ(counter.timers, 1);
    EXPECT_EQ(fw::WindowText(control), L"after");
  }
  EXPECT_EQ(GetWindowLongPtrW(control, GWLP_WNDPROC), own);
  EXPECT_EQ(fw::CWnd::BoundCount(), 0u);

  // Another subclass over ours, then our object goes first.
  LONG count = 0;
  {
    TimerCounter counter;
    ASSERT_TRUE(counter.SubclassWindow(control));
    SetPropW(control, L"count", &count);
    SetPropW(control, L"next", reinterpret_cast<HANDLE>(SetWindowLongPtrW(
                                   control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc))));
  }
  EXPECT_EQ(GetWindowLongPtrW(control, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(CountingProc));
  SetWindowTextW(control, L"still");
  EXPECT_EQ(fw::WindowText(control), L"still");
  EXPECT_GT(count, 0);
  EXPECT_TRUE(DestroyWindow(control));
  EXPECT_EQ(fw::CWnd::BoundCount(), 0u);
}

TEST(Images, PngResourcesDecodeAndButtonsGetPremultipliedAlpha) {
  fw::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.ok());
  {
    std::unique_ptr<Gdiplus::Bitmap> skin;
    ASSERT_EQ(res::LoadImageFromResource(IDB_MAIN_SKIN, skin), 0);
    EXPECT_EQ(skin->GetWidth(), 756u);
    EXPECT_EQ(skin->GetHeight(), 569u);
    EXPECT_EQ(res::LoadImageFromResource(4321, skin), -1);
    EXPECT_EQ(skin, nullptr);

    fw::CImage tab;
    ASSERT_EQ(res::LoadImageFromResource(tab, IDB_TAB_PEN_SELECTED), 0);
    EXPECT_EQ(tab.GetWidth(), 148);
    EXPECT_EQ(tab.GetHeight(), 26);
    EXPECT_EQ(tab.GetBPP(), 32);
    int partial = 0;
    for (int y = 0; y < tab.GetHeight(); ++y) {
      for (int x = 0; x < tab.GetWidth(); ++x) {
        const uint32_t p = tab.Pixel(x, y);
        const uint32_t a = p >> 24;
        // Premultiplied: no colour channel exceeds its alpha.
        EXPECT_LE((p >> 16) & 0xFF, a);
        EXPECT_LE((p >> 8) & 0xFF, a);
        EXPECT_LE(p & 0xFF, a);
        partial += a > 0 && a < 255;
      }
    }
    EXPECT_GT(partial, 0) << "the tab's rounded edge should be soft";
    fw::CImage missing;
    EXPECT_EQ(res::LoadImageFromResource(missing, 4321), -1);
    EXPECT_TRUE(missing.IsNull());
  }
}

// The pictures decoded ahead are the pictures a load would decode, handed
// out once each, and never a reason to wait for ever.
TEST(Images, PrefetchedPicturesMatchTheirDecodeAndAreTakenOnce) {
  const std::optional<fw::Pixels> skin = res::LoadPixels(IDB_MAIN_SKIN);
  const std::optional<fw::Pixels> tab = res::LoadPixels(IDB_TAB_PEN);
  ASSERT_TRUE(skin && tab);
  const fw::Pixels stretched = fw::Resample(*skin, 300, 200);

  res::PrefetchPictures({{IDB_TAB_PEN}, {IDB_MAIN_SKIN, 300, 200}, {4321}, {IDB_TAB_PEN}});
  // Asked out of order: the resampled skin, then the tab twice, then the
  // missing one, and once more than was prefetched.
  std::optional<fw::Pixels> got = res::LoadResampled(IDB_MAIN_SKIN, 300, 200);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, 300);
  EXPECT_EQ(got->height, 200);
  EXPECT_EQ(got->argb, stretched.argb);
  for (int i = 0; i < 3; ++i) {
    got = res::LoadPixels(IDB_TAB_PEN);
    ASSERT_TRUE(got) << "load " << i;
    EXPECT_EQ(got->argb, tab->argb) << "load " << i;
  }
  EXPECT_FALSE(res::LoadPixels(4321));
  // The skin at its own size was not prefetched: decoded in line.
  got = res::LoadPixels(IDB_MAIN_SKIN);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->argb, skin->argb);
  res::EndPrefetch();
}

// The sizes at the ends: a side of 1 resamples, a side of 0 is refused;
// a buffer takes pixels only when they fill exactly width x height.
TEST(Images, ResamplingAndBufferingTakeOnlyWholePositiveSizes) {
  EXPECT_TRUE(res::LoadResampled(IDB_TAB_PEN, 1, 1));
  EXPECT_FALSE(res::LoadResampled(IDB_TAB_PEN, 0, 1));
  EXPECT_FALSE(res::LoadResampled(IDB_TAB_PEN, 1, 0));
  fw::Pixels pixels{3, 2, std::vector<uint32_t>(6, 0xFF102030u)};
  std::unique_ptr<fw::BackBuffer> buffer = fw::BufferOf(pixels);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->pixels()[5], 0xFF102030u);
  pixels.argb.pop_back();
  EXPECT_EQ(fw::BufferOf(pixels), nullptr);
  pixels.argb.resize(7, 0);
  EXPECT_EQ(fw::BufferOf(pixels), nullptr);
  EXPECT_EQ(fw::BufferOf(fw::Pixels{0, 2, {}}), nullptr);
}

TEST(Images, ALoadWaitsForThePrefetchToReachItsPictureAndAStopLeavesTheRestToTheirLoad) {
  const std::optional<fw::Pixels> skin = res::LoadPixels(IDB_MAIN_SKIN);
  const std::optional<fw::Pixels> about = res::LoadPixels(IDB_TAB_ABOUT);
  ASSERT_TRUE(skin && about);
  std::vector<res::PictureRequest> queue(6, res::PictureRequest{IDB_MAIN_SKIN, 1200, 900});
  queue.push_back({IDB_TAB_ABOUT});
  res::PrefetchPictures(queue);
  // Last in the queue: taken once the worker has done the skins before it.
  std::optional<fw::Pixels> got = res::LoadPixels(IDB_TAB_ABOUT);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->argb, about->argb);
  res::EndPrefetch();

  res::PrefetchPictures(std::vector<res::PictureRequest>(40, res::PictureRequest{IDB_MAIN_SKIN, 1200, 900}));
  res::EndPrefetch();
  got = res::LoadResampled(IDB_MAIN_SKIN, 1200, 900);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->argb, fw::Resample(*skin, 1200, 900).argb);
}

}  // namespace
