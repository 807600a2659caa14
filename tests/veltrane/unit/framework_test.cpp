// The framework's handle owners, window binding, modal loop and images.

#include <gtest/gtest.h>

#include <memory>

#include "settings_app/framework/app.h"
#include "settings_app/framework/dialog.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/image.h"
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

}  // namespace
