// The assignment pages built from a tablet's layout: labels, positions,
// detail captions, control ids, entry counts, and what a menu choice asks.

#include "settings_app/pages/function/assignment_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/function_codes.h"

namespace {

using assign::Assignment;
using assign::ChoiceAction;
using assign::PageKind;

// A list of `count` entries (groups for the dial) whose entry i has
// function functions[i % size], keystroke "ks<i>" and path "C:\p<i>.exe";
// touch entries are named "g<i>".
doc::Assignments Record(PageKind kind, uint32_t count, std::vector<int32_t> functions) {
  // Counts are in groups. Keys and gestures take one entry a group, while the dial takes four, so
  // a dial record of 2 groups holds 8 entries.
  const uint32_t entries = count * assign::TraitsOf(kind).entriesPerGroup;
  doc::Assignments list(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    // The gesture name is set before the write because WriteEntry leaves it in place, as the write
    // test checks. Only touch lists carry one.
    if (kind == PageKind::kTouch) list[i].gestureName = L"g" + std::to_wstring(i);
    // A failed write here fails the calling test. Functions cycle, so {7, 40, 2} gives entries 0,
    // 1 and 2 functions 7, 40 and 2, and entry 3 function 7 again.
    EXPECT_TRUE(assign::WriteEntry(kind, list, i,
                                   {functions[i % functions.size()], L"ks" + std::to_wstring(i),
                                    L"C:\\p" + std::to_wstring(i) + L".exe"}));
  }
  return list;
}

std::vector<res::LayoutEntry> Layout(uint32_t count) {
  std::vector<res::LayoutEntry> layout;
  for (uint32_t i = 0; i < count; ++i) {
    // Twelve rows make a column, 40 pixels apart from top 20, and columns sit 300 apart from left
    // 150. Entry 13 lands at left 450, top 60, and every box is 170 by 30.
    const int32_t top = 20 + 40 * static_cast<int32_t>(i % 12);
    const int32_t left = 150 + 300 * static_cast<int32_t>(i / 12);
    layout.push_back({L"G" + std::to_wstring(i), left, top, left + 170, top + 30});
  }
  return layout;
}

// The defaults button takes the first corner the tablet's controls leave
// free: bottom right, bottom left, top right.
TEST(AssignmentPlan, TheDefaultsButtonTakesAFreeCorner) {
  const SIZE button = {100, 30};
  const SIZE margin = {10, 10};
  auto group = [](RECT rect) {
    assign::GroupPlan plan;
    plan.rect = rect;
    return plan;
  };
  auto entry = [](RECT menu, RECT detail) {
    assign::EntryPlan plan;
    plan.menu = menu;
    plan.detail = detail;
    return plan;
  };
  struct Case {
    const char* name;
    assign::PagePlan plan;
    RECT expected;
  };
  // On the 500 by 300 page with a 100 by 30 button and 10 pixel margins, bottom right is
  // 390,260-490,290 (500-10-100, 300-10-30). Bottom left starts at x 10 and top right at y 10.
  // When all three are taken the button falls back to bottom right. In the key case the detail
  // 20,270-120,285 fills the bottom-left corner and the group fills the bottom right, leaving top
  // right.
  const Case cases[] = {
      {"nothing in the way", {}, {390, 260, 490, 290}},
      {"a dial's groups down the right side", {0, {}, {group({350, 20, 480, 150}), group({350, 160, 480, 290})}},
       {10, 260, 110, 290}},
      {"a key's detail at the bottom left too",
       {0, {entry({200, 100, 300, 120}, {20, 270, 120, 285})}, {group({350, 160, 480, 290})}},
       {390, 10, 490, 40}},
      {"every corner taken", {0, {}, {group({0, 0, 500, 300})}}, {390, 260, 490, 290}},
      // A group that ends where the corner's place begins leaves it free;
      // one pixel further, it takes it.
      {"a group ending at the corner's edge", {0, {}, {group({350, 20, 480, 260})}}, {390, 260, 490, 290}},
      {"a group one pixel into the corner", {0, {}, {group({350, 20, 480, 261})}}, {10, 260, 110, 290}},
      // Empty rectangles (a detail that shows nothing) take no place.
      {"an empty detail", {0, {entry({20, 20, 120, 40}, {400, 270, 400, 270})}, {}}, {390, 260, 490, 290}},
  };
  for (const Case& c : cases) {
    // EqualRect is the Win32 comparison, and a mismatch prints the rectangle that came back.
    const RECT place = assign::PlaceDefaultsButton(c.plan, 500, 300, button, margin);
    EXPECT_TRUE(EqualRect(&place, &c.expected))
        << c.name << ": " << place.left << "," << place.top << "-" << place.right << "," << place.bottom;
  }
}

TEST(AssignmentPlan, KeysAreLabelledFromOneAndTheDialFromZero) {
  // The record's nine entries are cut to the layout's eight, and key labels count from K1.
  const assign::PagePlan keys =
      assign::PlanPage(PageKind::kHotkey, Layout(8), Record(PageKind::kHotkey, 9, {1}), 850, 562, 3, L"Dial");
  ASSERT_EQ(keys.entries.size(), 8u);  // the record's ninth entry is the dial's centre key
  for (uint32_t v = 0; v < 8; ++v) {
    EXPECT_EQ(keys.entries[v].labelText, L"K" + std::to_wstring(v + 1) + L":");
  }
  // Dial labels run D0 to D7. Each group title is the given prefix with the group index appended,
  // so "Dial " gives "Dial 0" and "Dial 1".
  const assign::PagePlan dial =
      assign::PlanPage(PageKind::kDial, Layout(8), Record(PageKind::kDial, 2, {51}), 850, 562, 6, L"Dial ");
  ASSERT_EQ(dial.entries.size(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(dial.entries[i].labelText, L"D" + std::to_wstring(i) + L":");
  }
  ASSERT_EQ(dial.groups.size(), 2u);
  EXPECT_EQ(dial.groups[0].title, L"Dial 0");
  EXPECT_EQ(dial.groups[1].title, L"Dial 1");
  // The box runs from the first entry's corner to the fourth's.
  EXPECT_EQ(dial.groups[1].rect.left, dial.entries[4].menu.left - 60);
  EXPECT_EQ(dial.groups[1].rect.top, dial.entries[4].menu.top - 20);
  EXPECT_EQ(dial.groups[1].rect.right, dial.entries[7].menu.right + 20);
  EXPECT_EQ(dial.groups[1].rect.bottom, dial.entries[7].menu.bottom + 25);

  // Touch labels come from the layout's own labels rather than a numbered prefix.
  std::vector<res::LayoutEntry> gestures = Layout(2);
  gestures[0].label = L"Slide up";
  gestures[1].label = L"Slide down";
  const assign::PagePlan touch =
      assign::PlanPage(PageKind::kTouch, gestures, Record(PageKind::kTouch, 2, {5}), 850, 562, 0, L"");
  ASSERT_EQ(touch.entries.size(), 2u);
  EXPECT_EQ(touch.entries[0].labelText, L"Slide up");
  EXPECT_EQ(touch.entries[1].labelText, L"Slide down");
  // A touch label is 130 wide and ends 8 pixels left of its menu. A key label is 40 wide and ends
  // 20 left, as the next test shows with 15-55 against a menu at 75.
  EXPECT_EQ(touch.entries[0].label.right, touch.entries[0].menu.left - 8) << "the label keeps clear of its menu";
  EXPECT_EQ(touch.entries[0].label.left, touch.entries[0].menu.left - 138);
}

TEST(AssignmentPlan, PositionsScaleFromTheLayoutPictureAndLabelsSitBesideTheButtons) {
  std::vector<res::LayoutEntry> layout = {{L"", 150, 60, 320, 96}};
  // 425 is half of 850 and 843 is one and a half times 562, the page size the other tests pass. So
  // the layout box 150,60-320,96 maps to left 75, top 90 and bottom 144.
  const assign::PagePlan plan =
      assign::PlanPage(PageKind::kHotkey, layout, Record(PageKind::kHotkey, 1, {7}), 425, 843, 0, L"");
  ASSERT_EQ(plan.entries.size(), 1u);
  const assign::EntryPlan& e = plan.entries[0];
  // Half as wide, one and a half times as high, truncated; the menu half
  // as wide again.
  EXPECT_EQ(e.menu.left, 75);
  EXPECT_EQ(e.menu.top, 90);
  // The scaled width is 160-75 = 85, and half as wide again is 127.5, truncated to 127, so right
  // is 75+127 = 202.
  EXPECT_EQ(e.menu.right, 202);
  EXPECT_EQ(e.menu.bottom, 144);
  // The label shares the menu's top and bottom.
  EXPECT_EQ(e.label.left, 15);
  EXPECT_EQ(e.label.right, 55);
  EXPECT_EQ(e.label.top, 90);
  EXPECT_EQ(e.label.bottom, 144);
  // The detail hangs below the menu, 24 high from its bottom at 144, and reaches 30 pixels past
  // the menu on each side: 45 to 232.
  EXPECT_EQ(e.detail.left, 45);
  EXPECT_EQ(e.detail.right, 232);
  EXPECT_EQ(e.detail.top, 144);
  EXPECT_EQ(e.detail.bottom, 168);
  EXPECT_EQ(plan.picture, 0u);

  const assign::PagePlan dial =
      assign::PlanPage(PageKind::kDial, layout, Record(PageKind::kDial, 1, {50}), 850, 562, 0, L"");
  // At 850 by 562 nothing is scaled, so 96 is the menu bottom. The dial detail sits 10 below it
  // with the same 24 height.
  EXPECT_EQ(dial.entries[0].detail.top, 96 + 10);
  EXPECT_EQ(dial.entries[0].detail.bottom, 96 + 34);
  // The record holds one group of four entries, but the one-entry layout shows only one of them.
  EXPECT_TRUE(dial.groups.empty());  // a group shows its box only when all four entries are shown
}

TEST(AssignmentPlan, TheDetailCaptionShowsTheKeystrokeAsWrittenOrTheProgram) {
  struct Case {
    PageKind kind;
    int32_t function;
    const wchar_t* detail;
  };
  // Function 7 shows the keystroke in readable form on every kind except the dial. 40 shows the
  // program path on keys and softkeys only. On the dial, 50 is the keystroke code, and touch shows
  // keystrokes for both 7 and 50. Every other case here shows nothing.
  const Case cases[] = {
      {PageKind::kHotkey, 7, L"Ctrl+Z"},   {PageKind::kHotkey, 40, L"C:\\paint.exe"}, {PageKind::kHotkey, 1, L""},
      {PageKind::kHotkey, 50, L""},         {PageKind::kSoftkey, 7, L"Ctrl+Z"},       {PageKind::kSoftkey, 40, L"C:\\paint.exe"},
      {PageKind::kDial, 50, L"Ctrl+Z"},    {PageKind::kDial, 7, L""},                 {PageKind::kDial, 40, L""},
      {PageKind::kTouch, 7, L"Ctrl+Z"},    {PageKind::kTouch, 50, L"Ctrl+Z"},        {PageKind::kTouch, 40, L""},
      {PageKind::kTouch, 5, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assign::DetailText(c.kind, {c.function, L"{CTRL}z", L"C:\\paint.exe"}), c.detail)
        << static_cast<int>(c.kind) << "/" << c.function;
  }
  // From the record: entry 1 starts a program and shows its path.
  const assign::PagePlan plan =
      assign::PlanPage(PageKind::kHotkey, Layout(3), Record(PageKind::kHotkey, 3, {7, 40, 2}), 850, 562, 0, L"");
  EXPECT_EQ(plan.entries[0].detailText, L"k s 0");  // stored "ks0": three keys
  EXPECT_EQ(plan.entries[1].detailText, L"C:\\p1.exe");
  EXPECT_EQ(plan.entries[2].detailText, L"");
  // An empty caption does not drop the function code, which the plan still carries.
  EXPECT_EQ(plan.entries[2].function, 2);
}

TEST(AssignmentPlan, NoTwoControlsOfAnyPageShareAnId) {
  // Every page at its largest, plus the template's own controls.
  std::set<int> ids = {1038, 1125, 1126, 1143, 1280};
  for (PageKind kind : {PageKind::kHotkey, PageKind::kSoftkey, PageKind::kDial, PageKind::kTouch}) {
    // This is the group count that fills kMaxEntries for each kind, so the dial reaches it with a
    // quarter as many groups as keys.
    const uint32_t count = assign::kMaxEntries / assign::TraitsOf(kind).entriesPerGroup;
    const assign::PagePlan plan =
        assign::PlanPage(kind, Layout(assign::kMaxEntries), Record(kind, count, {1}), 850, 562, 0, L"");
    ASSERT_EQ(plan.entries.size(), assign::kMaxEntries);
    for (const assign::EntryPlan& e : plan.entries) {
      // insert returns false in second on a duplicate, which catches clashes within a page, across
      // pages and with the five template ids.
      EXPECT_TRUE(ids.insert(e.menuId).second) << e.menuId;
      EXPECT_TRUE(ids.insert(e.labelId).second) << e.labelId;
      EXPECT_TRUE(ids.insert(e.detailId).second) << e.detailId;
    }
    for (const assign::GroupPlan& g : plan.groups) EXPECT_TRUE(ids.insert(g.id).second) << g.id;
  }
}

TEST(AssignmentPlan, APageShowsTheSmallerOfTheLayoutsAndTheRecordsCounts) {
  struct Case {
    PageKind kind;
    uint32_t layout;
    uint32_t recordCount;
    size_t shown;
  };
  // Dial records of one group show at most 4 entries, and a six-entry layout against an
  // eight-entry record shows 6. Softkeys with 40 of each are capped at kMaxEntries.
  const Case cases[] = {
      {PageKind::kHotkey, 8, 9, 8},  {PageKind::kHotkey, 8, 4, 4},   {PageKind::kHotkey, 0, 9, 0},
      {PageKind::kDial, 8, 1, 4},    {PageKind::kDial, 6, 2, 6},     {PageKind::kTouch, 4, 2, 2},
      {PageKind::kSoftkey, 40, 40, assign::kMaxEntries},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assign::PlanPage(c.kind, Layout(c.layout), Record(c.kind, c.recordCount, {1}), 850, 562, 0, L"")
                  .entries.size(),
              c.shown)
        << static_cast<int>(c.kind) << " " << c.layout << "/" << c.recordCount;
  }
  // Past the list's end there is no entry.
  const doc::Assignments keys = Record(PageKind::kHotkey, 5, {1});
  EXPECT_EQ(assign::EntryCount(PageKind::kHotkey, keys), 5u);
  // Reading at index 5 of a five-entry list gives an empty optional rather than an entry.
  EXPECT_FALSE(assign::ReadEntry(PageKind::kHotkey, keys, 5).has_value());
  // A dial list holding six entries is one whole group.
  doc::Assignments dial = Record(PageKind::kDial, 2, {51});
  // Cutting the eight entries to six leaves one whole group and two stray entries. EntryCount
  // drops the strays, so index 4 reads as nothing.
  dial.resize(6);
  EXPECT_EQ(assign::EntryCount(PageKind::kDial, dial), 4u);
  EXPECT_FALSE(assign::ReadEntry(PageKind::kDial, dial, 4).has_value());
}

TEST(AssignmentPlan, EntriesAreWrittenWholeOrNotAtAll) {
  doc::Assignments touch = Record(PageKind::kTouch, 2, {5});
  const Assignment keystroke{7, L"{CTRL}{SHIFT}z", L""};
  // The write replaces function, keystroke and path together and reads back equal, while the
  // gesture name stays.
  ASSERT_TRUE(assign::WriteEntry(PageKind::kTouch, touch, 1, keystroke));
  EXPECT_EQ(assign::ReadEntry(PageKind::kTouch, touch, 1), keystroke);
  EXPECT_EQ(touch[1].gestureName, L"g1");  // the gesture stays with its entry
  EXPECT_EQ(assign::ReadEntry(PageKind::kTouch, touch, 0)->function, 5);
  // Index 2 is past this two-entry list.
  EXPECT_FALSE(assign::WriteEntry(PageKind::kTouch, touch, 2, keystroke));
  // A 1040-character keystroke is refused, and so is a 130-character path next. Entry 0 still
  // holds function 5 after both refusals.
  EXPECT_FALSE(assign::WriteEntry(PageKind::kTouch, touch, 0, {7, std::wstring(1040, L'a'), L""}));
  EXPECT_FALSE(assign::WriteEntry(PageKind::kHotkey, touch, 0, {40, L"", std::wstring(130, L'p')}));
  EXPECT_EQ(assign::ReadEntry(PageKind::kTouch, touch, 0)->function, 5);
  doc::Assignments keys = Record(PageKind::kHotkey, 2, {1});
  // A 129-character path is accepted where 130 was refused.
  EXPECT_TRUE(assign::WriteEntry(PageKind::kHotkey, keys, 0, {40, L"", std::wstring(129, L'p')}));
}

TEST(AssignmentPlan, AMenuChoiceAsksForWhatItsFunctionNeeds) {
  struct Case {
    PageKind kind;
    int32_t code;
    ChoiceAction action;
  };
  // Code 100 restores the default on keys and the dial, and 0 on keys is ignored. Codes that need
  // no further input (1, 99, 51, 5) are stored as they are. 40 on touch is ignored, matching its
  // empty caption.
  const Case cases[] = {
      {PageKind::kHotkey, 7, ChoiceAction::kAskKeystroke},     {PageKind::kHotkey, 40, ChoiceAction::kAskProgram},
      {PageKind::kHotkey, 100, ChoiceAction::kRestoreDefault}, {PageKind::kHotkey, 1, ChoiceAction::kStoreCode},
      {PageKind::kHotkey, 99, ChoiceAction::kStoreCode},       {PageKind::kHotkey, 0, ChoiceAction::kIgnore},
      {PageKind::kSoftkey, 7, ChoiceAction::kAskKeystroke},    {PageKind::kSoftkey, 40, ChoiceAction::kAskProgram},
      {PageKind::kDial, 50, ChoiceAction::kAskDialKeystroke},  {PageKind::kDial, 51, ChoiceAction::kStoreCode},
      {PageKind::kDial, 100, ChoiceAction::kRestoreDefault},   {PageKind::kTouch, 7, ChoiceAction::kAskKeystroke},
      {PageKind::kTouch, 40, ChoiceAction::kIgnore},           {PageKind::kTouch, 5, ChoiceAction::kStoreCode},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assign::ActionOf(c.kind, c.code), c.action) << static_cast<int>(c.kind) << "/" << c.code;
  }
}

TEST(AssignmentPlan, PicturesFollowTheProductId) {
  struct Case {
    PageKind kind;
    uint16_t product;
    UINT picture;
  };
  // Several products share a picture, with 77 and 4097 both giving 218 on keys. Some products give
  // 0, such as softkey product 3 and the touch product tried here.
  for (const Case& c : {Case{PageKind::kHotkey, 3, 231}, Case{PageKind::kHotkey, 77, 218},
                        Case{PageKind::kHotkey, 4097, 218}, Case{PageKind::kHotkey, 7, 0},
                        Case{PageKind::kSoftkey, 1, 268}, Case{PageKind::kSoftkey, 3, 0},
                        Case{PageKind::kDial, 4100, 227}, Case{PageKind::kDial, 4097, 217},
                        Case{PageKind::kTouch, 3, 0}}) {
    EXPECT_EQ(assign::PictureOf(c.kind, c.product), c.picture) << c.product;
  }
}

}  // namespace
