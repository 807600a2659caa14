// The template and factory files that ship in res\: every accepted model has
// an element whose default profile matches the model's keys.

#include <gtest/gtest.h>

#include <vector>

#include "service/settings/settings_core.h"
#include "tests/unit/settings_test_support.h"

namespace {

using settings_test::Model;
using settings_test::SourcePath;

// One accepted model by vendor and product id, the list sizes its default profile must have, and
// whether Model treats it as a pen display.
struct ShippedModel {
  uint16_t vendor;
  uint16_t product;
  size_t hotkeys;   // express keys, plus the dial's centre key
  size_t softkeys;
  size_t dial;      // four per dial group
  size_t touch;
  bool penDisplay;
};

// 17 models; the number of top-level elements in each shipped file must equal this count, so a
// model missing or added on one side fails.
constexpr ShippedModel kModels[] = {
    {0x3A17, 0x0001, 0, 0, 0, 0, false}, {0x3A17, 0x0002, 4, 0, 0, 0, false},
    {0x3A17, 0x0003, 6, 0, 0, 0, false}, {0x3A17, 0x0004, 8, 0, 0, 0, false},
    {0x3A17, 0x0005, 4, 0, 0, 0, false}, {0x3A17, 0x0006, 9, 0, 8, 0, false},
    {0x3A17, 0x0007, 9, 0, 8, 0, false}, {0x3A17, 0x0008, 8, 0, 0, 0, false},
    {0x3A17, 0x0009, 7, 0, 8, 0, false}, {0x3A17, 0x000A, 8, 0, 0, 0, false},
    {0x3A17, 0x000F, 4, 0, 0, 8, false}, {0x3A17, 0x1001, 6, 4, 0, 0, true},
    {0x3A17, 0x1002, 8, 0, 0, 0, true},  {0x3A17, 0x1003, 7, 0, 8, 0, true},
    {0x3A17, 0x1004, 8, 0, 0, 0, true},  {0x3A17, 0x1005, 0, 0, 0, 0, true},
    {0x3E15, 0x004D, 9, 0, 8, 0, true},
};

// Parameterised by file name under res/.
class ShippedFile : public ::testing::TestWithParam<const wchar_t*> {};

// Each model's element is read with extents of 50000 by 30000, and the expected work area matches
// that extent. Every shipped file must give the same defaults and one "All applications" profile
// whose lists match the model.
TEST_P(ShippedFile, HoldsEveryModelWithListsMatchingItsKeys) {
  SettingsDocument document;
  ASSERT_EQ(document.Open(SourcePath(std::wstring(L"res/") + GetParam())), 0);
  auto root = document.Root();
  EXPECT_EQ(settings_test::ChildNames(root.get()).size(), std::size(kModels));

  for (const ShippedModel& m : kModels) {
    // The extents passed here are the ones the work-area expectations below compare against.
    const DeviceInfo info = Model(m.vendor, m.product, 50000, 30000, m.penDisplay);
    const std::string name = settings::Utf8(settings::DeviceElementName(m.vendor, m.product));
    TabletSettings s;
    // ReadTabletSettings is called on the opened document directly; a failing read stops that
    // file's test at the model named.
    ASSERT_EQ(settings::ReadTabletSettings(document, info, s, nullptr), 0) << name;
    EXPECT_EQ(s.tabletWorkMode, 1) << name;
    EXPECT_EQ(s.screenId, 0u) << name;
    EXPECT_EQ(s.mouseRate, 4) << name;
    EXPECT_EQ(s.pressureLeft, 0.0f) << name;
    EXPECT_EQ(s.pressureMiddleX, 0.5f) << name;
    EXPECT_EQ(s.pressureMiddleY, 0.5f) << name;
    EXPECT_EQ(s.pressureRight, 1.0f) << name;
    EXPECT_EQ(s.reportRate, 1.0f) << name;
    EXPECT_EQ(s.workArea.right, 50000) << name;
    EXPECT_EQ(s.workArea.bottom, 30000) << name;
    EXPECT_EQ(s.calibrated, 0) << name;
    EXPECT_EQ(s.kX, 1.0f) << name;

    ASSERT_EQ(s.apps.size(), 1u) << name;
    const AppProfile& profile = *s.apps[0];
    EXPECT_EQ(std::wstring(profile.applicationName), L"All applications") << name;
    EXPECT_EQ(std::wstring(profile.applicationPath), L"") << name;
    EXPECT_EQ(profile.penButtons.size(), 3u) << name;
    EXPECT_EQ(profile.hotkeys.size(), m.hotkeys) << name;
    EXPECT_EQ(profile.softkeys.size(), m.softkeys) << name;
    EXPECT_EQ(profile.dial.size(), m.dial) << name;
    EXPECT_EQ(profile.touch.size(), m.touch) << name;
    // Function 0 is never a valid shipped assignment in any list.
    for (const auto* list : {&profile.penButtons, &profile.hotkeys, &profile.softkeys,
                             &profile.dial, &profile.touch}) {
      for (const auto& entry : *list) EXPECT_NE(entry->function, 0) << name;
    }
    for (const auto& entry : profile.touch) {
      EXPECT_FALSE(entry->gestureName.empty()) << name;
    }
    // Models with a dial must end their hotkey list with the centre key, function 23.
    if (m.dial > 0) {
      EXPECT_EQ(profile.hotkeys.back()->function, 23) << name << ": centre key";
    }
  }
}

// Both files are held to the same expectations.
INSTANTIATE_TEST_SUITE_P(Res, ShippedFile,
                         ::testing::Values(L"config_user.xml", L"config_default.xml"));

}  // namespace
