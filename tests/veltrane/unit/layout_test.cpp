// Reading the layout file into a tablet's key, on-screen-key, dial and
// touch label positions.

#include <gtest/gtest.h>
#include <objbase.h>

#include "settings_app/resources/layout.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

// The document tests run with COM initialised apartment-threaded for the length of each test and
// released afterwards; the LayoutValue tests use plain TEST and need neither.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

// Leading blanks and tabs are skipped, a sign is taken, digits are read up to the first non-digit,
// and no digits gives 0. A value past the int32 range is held at INT32_MAX, and null reads as 0.
TEST(LayoutValue, ReadsLikeTheFileWritesNumbers) {
  struct Case {
    const wchar_t* text;
    int32_t value;
  };
  const Case cases[] = {{L"120", 120}, {L" 12abc", 12},  {L"abc", 0},     {L"", 0},
                        {L"-40", -40}, {L"\t 7 8", 7},   {L"99999999999", INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(res::LayoutValue(c.text), c.value) << "'" << c.text << "'";
  EXPECT_EQ(res::LayoutValue(nullptr), 0);
}

// Vendor and product are each written as four upper-case hex digits, padded with zeros: 0x4d
// becomes "004D".
TEST(LayoutValue, ModelElementNamesAreUpperCaseWithLeadingZeros) {
  EXPECT_EQ(res::ModelElementName(0x3A17, 0x000A), L"PX_3A17_000A");
  EXPECT_EQ(res::ModelElementName(0x3e15, 0x4d), L"PX_3E15_004D");
}

// The model's own element holds HOTKEY, DIAL and TOUCH groups. Entries keep document order, the
// XML comment is skipped, " 12px" reads as 12, "x" reads as 0, and a missing coordinate is 0.
TEST_F(LayoutTest, ReadsTheModelsGroupsInDocumentOrder) {
  vtest::TempFile file(L"layout.xml",
                       "<?xml version=\"1.0\"?><any>"
                       "<PX_3A17_000A>"
                       "<HOTKEY><K1><left>10</left><top>20</top><right>30</right><bottom>40</bottom></K1>"
                       "<!-- a note is no key --><K2><left> 12px</left><top>x</top></K2></HOTKEY>"
                       "<DIAL><D0><left>1</left><top>2</top><right>3</right><bottom>4</bottom></D0></DIAL>"
                       "<TOUCH><T1><english>Slide</english><chinesesimplified>滑动</chinesesimplified>"
                       "<left>5</left></T1></TOUCH>"
                       "</PX_3A17_000A>"
                       "<HOTKEY><G1/></HOTKEY>"
                       "</any>");
  res::LayoutDocument document;
  ASSERT_TRUE(document.Load(file.path()));
  // With 0x0409 the touch label is taken from the <english> child, while hotkeys and dials are
  // labelled by their element names.
  res::KeyLayout layout = document.Read(0x3A17, 0x000A, 0x0409);
  ASSERT_EQ(layout.hotkeys.size(), 2u);
  EXPECT_EQ(layout.hotkeys[0].label, L"K1");
  EXPECT_EQ(layout.hotkeys[0].left, 10);
  EXPECT_EQ(layout.hotkeys[0].top, 20);
  EXPECT_EQ(layout.hotkeys[0].right, 30);
  EXPECT_EQ(layout.hotkeys[0].bottom, 40);
  EXPECT_EQ(layout.hotkeys[1].label, L"K2");
  EXPECT_EQ(layout.hotkeys[1].left, 12);
  EXPECT_EQ(layout.hotkeys[1].top, 0);
  EXPECT_EQ(layout.hotkeys[1].bottom, 0);  // missing element
  EXPECT_TRUE(layout.softkeys.empty());
  ASSERT_EQ(layout.dials.size(), 1u);
  EXPECT_EQ(layout.dials[0].label, L"D0");
  ASSERT_EQ(layout.touch.size(), 1u);
  EXPECT_EQ(layout.touch[0].label, L"Slide");
  EXPECT_EQ(layout.touch[0].left, 5);

  // Only Simplified Chinese reads the Chinese label; Traditional does not.
  EXPECT_EQ(document.Read(0x3A17, 0x000A, 0x0804).touch[0].label, L"滑动");
  // 0x0404 does not select <chinesesimplified> and falls back to the English label.
  EXPECT_EQ(document.Read(0x3A17, 0x000A, 0x0404).touch[0].label, L"Slide");

  // Without its own element a tablet takes the groups under the document element.
  res::KeyLayout other = document.Read(0x3A17, 0x0001, 0x0409);
  ASSERT_EQ(other.hotkeys.size(), 1u);
  EXPECT_EQ(other.hotkeys[0].label, L"G1");
  EXPECT_TRUE(other.dials.empty());
}

// A missing file and a truncated one both make Load fail; Read then gives empty groups, even on a
// document object that has been loaded before.
TEST_F(LayoutTest, AMissingOrBrokenFileGivesEmptyLayouts) {
  res::LayoutDocument document;
  EXPECT_FALSE(document.Load(vtest::BinFolder() + L"\\res\\no_such_layout.xml"));
  EXPECT_FALSE(document.loaded());
  EXPECT_TRUE(document.Read(0x3A17, 0x0007, 0x0409).hotkeys.empty());
  vtest::TempFile broken(L"broken.xml", "<layout><PX_3A17_0007><HOTKEY>");
  EXPECT_FALSE(document.Load(broken.path()));
  EXPECT_TRUE(document.Read(0x3A17, 0x0007, 0x0409).hotkeys.empty());
}

// Each model's group sizes come from the shipped layout file. Every hotkey rectangle must have
// positive width and height, and every touch entry must have an English label.
TEST_F(LayoutTest, TheShippedFileCoversEverySimulatedModel) {
  res::LayoutDocument document;
  ASSERT_TRUE(document.Load(vtest::BinFolder() + L"\\res\\layout_panel.xml"));
  struct Case {
    uint16_t vendor, product;
    size_t hotkeys, softkeys, dials, touch;
  };
  const Case cases[] = {
      {0x3A17, 0x0001, 0, 0, 0, 0},  // sketch_s
      {0x3A17, 0x0007, 8, 0, 8, 0},  // studio_m: a dial of two groups of four
      {0x3A17, 0x000F, 4, 0, 0, 1},  // pro_l
      {0x3A17, 0x1001, 6, 4, 0, 0},  // display_13
      {0x3A17, 0x1005, 4, 0, 0, 0},  // mini_1005
      {0x3E15, 0x004D, 8, 0, 8, 0},  // link_u
  };
  for (const Case& c : cases) {
    res::KeyLayout layout = document.Read(c.vendor, c.product, 0x0409);
    EXPECT_EQ(layout.hotkeys.size(), c.hotkeys) << std::hex << c.product;
    EXPECT_EQ(layout.softkeys.size(), c.softkeys) << std::hex << c.product;
    EXPECT_EQ(layout.dials.size(), c.dials) << std::hex << c.product;
    EXPECT_EQ(layout.touch.size(), c.touch) << std::hex << c.product;
    for (const res::LayoutEntry& entry : layout.hotkeys) {
      EXPECT_LT(entry.left, entry.right);
      EXPECT_LT(entry.top, entry.bottom);
    }
    for (const res::LayoutEntry& entry : layout.touch) EXPECT_FALSE(entry.label.empty());
  }
}

}  // namespace
