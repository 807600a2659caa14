// The settings window's own texts in every language: the title and the page
// tabs set up on real controls as the window sets them up, then measured
// there; how a text is fitted into a box; the tablet selector's field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_app/controls/caption.h"
#include "settings_app/controls/custom_button.h"
#include "settings_app/controls/scale.h"
#include "settings_app/controls/tablet_selector.h"
#include "settings_app/controls/text_fit.h"
#include "settings_app/framework/handles.h"
#include "settings_app/main/veltrane_dlg.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

std::wstring Read(const std::wstring& file, const wchar_t* key) {
  wchar_t text[100] = {};
  GetPrivateProfileStringW(L"main_window", key, L"", text, 100, file.c_str());
  return text;
}

// Measured apart from DrawText: the text on one line, or split at one of its
// spaces into two lines, each no wider than the box, the lines no taller.
bool ShowsWhole(HFONT font, const std::wstring& text, int width, int height, bool twoLines) {
  fw::UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
  fw::SelectScope select(dc.get(), font);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc.get(), &metrics);
  auto widthOf = [&](const std::wstring& part) {
    SIZE extent = {};
    GetTextExtentPoint32W(dc.get(), part.c_str(), static_cast<int>(part.size()), &extent);
    return static_cast<int>(extent.cx);
  };
  if (!twoLines) return widthOf(text) <= width && metrics.tmHeight <= height;
  if (2 * metrics.tmHeight > height) return false;
  for (size_t space = text.find(L' '); space != std::wstring::npos; space = text.find(L' ', space + 1)) {
    if (widthOf(text.substr(0, space)) <= width && widthOf(text.substr(space + 1)) <= width) return true;
  }
  return false;
}

class WindowTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }
  HWND Child(const wchar_t* windowClass, DWORD style) {
    return CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent_, nullptr,
                           nullptr, nullptr);
  }
  // The width the window gives the selector's text.
  int SelectorTextWidth() {
    const ctl::Scale s = ctl::Scale::Screen();
    ctl::CTabletSelector selector;
    selector.SubclassWindow(Child(L"BUTTON", BS_OWNERDRAW));
    selector.SetArrowImage(IDB_MENU_ARROW);
    ::MoveWindow(selector, 0, 0, s.X(110), s.Y(24), FALSE);
    const RECT box = selector.TextBox();
    return box.right - box.left;
  }
  HWND parent_ = nullptr;
};

TEST_F(WindowTexts, EveryLanguageShowsTheTitleAndTheTabLabelsWhole) {
  const std::vector<std::wstring> files = vtest::LanguageFiles();
  ASSERT_EQ(files.size(), 10u);
  ctl::CCaption title;
  ASSERT_TRUE(title.SubclassWindow(Child(L"STATIC", SS_LEFT | SS_NOPREFIX)));
  ctl::CCustomButton tab;
  ASSERT_TRUE(tab.SubclassWindow(Child(L"BUTTON", BS_OWNERDRAW)));
  const ctl::Scale s = ctl::Scale::Screen();
  for (const std::wstring& file : files) {
    SCOPED_TRACE(file);
    const std::wstring titleText = Read(file, L"title");
    ASSERT_FALSE(titleText.empty());
    EXPECT_NE(titleText.find(L"Corvex"), std::wstring::npos) << "the brand is part of the title";
    app::SetUpTitle(title, titleText);
    const RECT titleBox = title.ClientRect();
    EXPECT_TRUE(title.textFit().fits);
    EXPECT_GE(title.textFit().fontSize, app::kTitleSmallestFontSize);
    EXPECT_TRUE(ShowsWhole(title.font(), titleText, titleBox.right, titleBox.bottom, title.textFit().twoLines))
        << "title at size " << title.textFit().fontSize;

    // What the empty selector says, whole at its smallest font.
    const std::wstring placeholder = Read(file, L"no_tablet");
    ASSERT_FALSE(placeholder.empty());
    EXPECT_LE(ctl::MeasureText(placeholder, app::kSelectorSmallestFontSize, false, 1000).cx, SelectorTextWidth())
        << "no_tablet";

    for (const wchar_t* key : {L"pen_label", L"map_label", L"function_label", L"about_label"}) {
      const std::wstring label = Read(file, key);
      SCOPED_TRACE(key);
      ASSERT_FALSE(label.empty());
      app::SetUpTab(tab, label);
      const RECT box = tab.TextBox();
      const RECT whole = tab.ClientRect();
      // Clear of the selected tab's pill, which ends 6 reference pixels in.
      EXPECT_LE(box.right, whole.right - s.X(6) - s.X(4));
      const ctl::TextFit fit = tab.textFit();
      EXPECT_TRUE(fit.fits);
      EXPECT_GE(fit.fontSize, app::kTabSmallestFontSize);
      fw::UniqueFont font(ctl::CreateControlFont(fit.fontSize));
      EXPECT_TRUE(ShowsWhole(font.get(), label, box.right - box.left, box.bottom - box.top, fit.twoLines))
          << "at size " << fit.fontSize;
    }
  }
}

TEST(TextFit, ShrinksThenBreaksAtASpaceThenGivesUp) {
  // The box: what a 20-point line of "Pen" needs, and one line high.
  const SIZE pen = ctl::MeasureText(L"Pen", 20.0, false, 1000);
  const int width = pen.cx * 3;
  const int height = pen.cy;
  struct Case {
    const wchar_t* text;
    int width;
    int height;
    bool fits;
    bool twoLines;
    bool smaller;  // than the largest size
  };
  const std::wstring longWord(40, L'W');
  for (const Case& c : {
           Case{L"Pen", width, height, true, false, false},
           Case{L"Penpenpenpen", width, height, true, false, true},
           Case{L"Pen pen pen pen", width, height * 2, true, true, false},
           Case{L"Pen pen pen pen pen", width, height * 2, true, true, true},
           Case{L"Pen pen pen pen pen", width, height, false, false, true},
           Case{longWord.c_str(), width, height * 2, false, false, true},
       }) {
    SCOPED_TRACE(c.text);
    const ctl::TextFit fit = ctl::FitText(c.text, c.width, c.height, 20.0, 14.0);
    EXPECT_EQ(fit.fits, c.fits);
    EXPECT_EQ(fit.twoLines, c.twoLines);
    EXPECT_EQ(fit.fontSize < 20.0, c.smaller) << fit.fontSize;
    if (fit.fits) {
      const SIZE extent = ctl::MeasureText(c.text, fit.fontSize, fit.twoLines, c.width);
      EXPECT_LE(extent.cx, c.width);
      EXPECT_LE(extent.cy, c.height);
    }
  }
}

// The selector paints its own field: white on the skin, not the system's
// grey box, and its text stops short of the arrow.
TEST_F(WindowTexts, TheSelectorPaintsAWhiteFieldWithRoomBeforeTheArrow) {
  HWND combo = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 150, 24, parent_,
                               nullptr, nullptr, nullptr);
  ctl::CTabletSelector selector;
  ASSERT_TRUE(selector.SubclassWindow(combo));
  selector.SetArrowImage(IDB_MENU_ARROW);
  selector.InsertString(0, L"Corvex Display 13");
  selector.SetCurSel(0);
  EXPECT_EQ(selector.CurrentText(), L"Corvex Display 13");
  const RECT client = selector.ClientRect();
  const RECT box = selector.TextBox();
  const int arrowLeft = selector.ArrowPlace().left;
  EXPECT_LT(selector.ArrowPlace().right, client.right);
  EXPECT_LT(box.right, arrowLeft) << "the text would touch the arrow";
  EXPECT_GT(box.left, 0);

  fw::WindowDC screen(nullptr);
  fw::BackBuffer buffer(screen.dc(), client.right, client.bottom);
  ASSERT_TRUE(buffer.ok());
  SendMessageW(combo, WM_PAINT, reinterpret_cast<WPARAM>(buffer.dc()), 0);
  // Between the text and the arrow: the field's white, nothing else.
  const int x = (box.right + arrowLeft) / 2;
  const uint32_t pixel = buffer.pixels()[static_cast<size_t>(client.bottom / 2) * client.right + x] & 0xFFFFFF;
  EXPECT_EQ(pixel, 0xFFFFFFu);
  // Some of the name is drawn in the box.
  bool ink = false;
  for (int column = box.left; column < box.right && !ink; ++column) {
    for (int row = 0; row < client.bottom && !ink; ++row) {
      ink = (buffer.pixels()[static_cast<size_t>(row) * client.right + column] & 0xFF) < 0x80;
    }
  }
  EXPECT_TRUE(ink);

  // Listing nothing, the field says so in a muted colour instead of
  // standing empty.
  selector.ResetContent();
  selector.SetPlaceholder(L"No tablet");
  SendMessageW(combo, WM_PAINT, reinterpret_cast<WPARAM>(buffer.dc()), 0);
  int muted = 0;
  int dark = 0;
  for (int column = box.left; column < box.right; ++column) {
    for (int row = 0; row < client.bottom; ++row) {
      const uint32_t p = buffer.pixels()[static_cast<size_t>(row) * client.right + column] & 0xFFFFFF;
      muted += p == 0x707C8Au;
      dark += (p & 0xFF) < 0x50;
    }
  }
  EXPECT_GT(muted, 0) << "the placeholder is drawn in the muted colour";
  EXPECT_EQ(dark, 0) << "and not as a tablet's name";
}

}  // namespace
