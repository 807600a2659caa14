/*
 * Turns a tablet's assignment lists into plain page plans and back. kTraits gives each PageKind
 * its template, control-id blocks, menu resource and group size. EntryCount, ReadEntry and
 * WriteEntry touch a doc::Assignments list only within whole groups. PlanPage scales a resource
 * layout to the page and builds one EntryPlan per shown entry, plus dial group boxes;
 * PlaceDefaultsButton then looks for a free corner in that finished plan. ActionOf maps a menu
 * choice to what it needs before storing, and no function keeps state between calls.
 */
#include "settings_app/pages/function/assignment_plan.h"

#include <algorithm>

#include "common/function_codes.h"
#include "common/key_names.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/resources/resource_ids.h"

namespace assign {

namespace {

// Indexed by the PageKind value, so rows must stay in the enum's order. Each row's id bases sit 32
// apart, the kMaxEntries block PlanPage adds entry numbers to; entriesPerGroup must not be zero,
// since EntryCount divides by it.
const PageTraits kTraits[] = {
    {PageKind::kHotkey, IDD_HOTKEY_PAGE, 33000, 33032, 33064, 33096, IDR_FUNCTION_MENU, IDC_HOTKEY_DEFAULTS,
     doc::ListKind::kHotkeys, 1},
    {PageKind::kSoftkey, IDD_SOFTKEY_PAGE, 33200, 33232, 33264, 33296, IDR_FUNCTION_MENU, IDC_SOFTKEY_DEFAULTS,
     doc::ListKind::kSoftkeys, 1},
    {PageKind::kDial, IDD_DIAL_PAGE, 33400, 33432, 33464, 33496, IDR_DIAL_MENU, IDC_DIAL_DEFAULTS,
     doc::ListKind::kDial, corvex::kDialGroupEntries},
    {PageKind::kTouch, IDD_TOUCH_PAGE, 33600, 33632, 33664, 33696, IDR_FUNCTION_MENU, IDC_TOUCH_DEFAULTS,
     doc::ListKind::kTouch, 1},
};

RECT Rect(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }

}  // namespace

// kind must be one of the four enumerators; any other value reads past the table.
const PageTraits& TraitsOf(PageKind kind) { return kTraits[static_cast<int>(kind)]; }

uint32_t EntryCount(PageKind kind, const doc::Assignments& list) {
  const uint32_t perGroup = TraitsOf(kind).entriesPerGroup;
  // Rounds the size down to whole groups: with a group size of 4, a list of 10 gives 10 / 4 * 4 =
  // 8; for kinds whose size is 1 it is the full size.
  return static_cast<uint32_t>(list.size() / perGroup * perGroup);
}

std::optional<Assignment> ReadEntry(PageKind kind, const doc::Assignments& list, uint32_t index) {
  // Bounds come from EntryCount, not the list size, so a dial entry in an unfinished last group
  // reads as nullopt.
  if (index >= EntryCount(kind, list)) return std::nullopt;
  const corvex::WireAssignment& entry = list[index];
  return Assignment{entry.function, entry.keyStroke, entry.appPath};
}

bool WriteEntry(PageKind kind, doc::Assignments& list, uint32_t index, const Assignment& assignment) {
  if (index >= EntryCount(kind, list)) return false;
  // Both checks run before any field is touched, so a refused write leaves the entry as it was; a
  // text of exactly the unit count is refused too.
  if (assignment.keyStroke.size() >= corvex::kKeyStrokeUnits || assignment.appPath.size() >= corvex::kAppPathUnits) {
    return false;
  }
  // Only these three fields are written; any other field of the wire entry keeps its value.
  corvex::WireAssignment& entry = list[index];
  entry.function = assignment.function;
  entry.keyStroke = assignment.keyStroke;
  entry.appPath = assignment.appPath;
  return true;
}

// Linear search of a per-kind table by product id; an unknown id, or the touch page, gives 0.
UINT PictureOf(PageKind kind, uint16_t productId) {
  struct Picture {
    uint16_t productId;
    UINT image;
  };
  static const Picture kHotkeys[] = {{3, 231},   {4, 246},   {5, 278},   {6, 259},   {8, 280},    {9, 345},
                                     {77, 218},  {4097, 218}, {4098, 255}, {4099, 265}, {4100, 228}};
  static const Picture kSoftkeys[] = {{1, 268}, {4, 264}};
  static const Picture kDials[] = {{6, 258}, {77, 227}, {4100, 227}, {4097, 217}};
  const Picture* begin = nullptr;
  const Picture* end = nullptr;
  switch (kind) {
    case PageKind::kHotkey:
      begin = std::begin(kHotkeys), end = std::end(kHotkeys);
      break;
    case PageKind::kSoftkey:
      begin = std::begin(kSoftkeys), end = std::end(kSoftkeys);
      break;
    case PageKind::kDial:
      begin = std::begin(kDials), end = std::end(kDials);
      break;
    case PageKind::kTouch:
      return 0;
  }
  for (const Picture* p = begin; p != end; ++p) {
    if (p->productId == productId) return p->image;
  }
  return 0;
}

// Hotkeys and softkeys show a keystroke or a program path, the dial only its own keystroke code,
// touch either keystroke code; other functions show nothing.
std::wstring DetailText(PageKind kind, const Assignment& assignment) {
  const int32_t code = assignment.function;
  switch (kind) {
    case PageKind::kHotkey:
    case PageKind::kSoftkey:
      if (code == corvex::kFunctionKeystroke) return corvex::KeystrokeText(assignment.keyStroke);
      if (code == corvex::kFunctionRun) return assignment.appPath;
      return {};
    case PageKind::kDial:
      return code == corvex::kFunctionDialKeystroke ? corvex::KeystrokeText(assignment.keyStroke) : std::wstring();
    case PageKind::kTouch:
      return code == corvex::kFunctionKeystroke || code == corvex::kFunctionDialKeystroke
                 ? corvex::KeystrokeText(assignment.keyStroke)
                 : std::wstring();
  }
  return {};
}

// Example: a 600 x 400 page, an 80 x 24 button and a 10 x 10 margin give right = 510 and bottom =
// 366, so the first try is {510, 366, 590, 390}.
RECT PlaceDefaultsButton(const PagePlan& plan, int width, int height, SIZE button, SIZE margin) {
  const int right = width - margin.cx - button.cx;
  const int bottom = height - margin.cy - button.cy;
  const POINT corners[] = {{right, bottom}, {margin.cx, bottom}, {right, margin.cy}};
  auto overlaps = [&](const RECT& place, const RECT& taken) {
    RECT common = {};
    // Empty rectangles count as free space, so a control with no area never blocks a corner.
    return IsRectEmpty(&taken) == FALSE && IntersectRect(&common, &place, &taken) != FALSE;
  };
  for (const POINT& corner : corners) {
    const RECT place = {corner.x, corner.y, corner.x + button.cx, corner.y + button.cy};
    bool free = true;
    for (const EntryPlan& entry : plan.entries) {
      free = free && !overlaps(place, entry.menu) && !overlaps(place, entry.label) && !overlaps(place, entry.detail);
    }
    for (const GroupPlan& group : plan.groups) free = free && !overlaps(place, group.rect);
    if (free) return place;
  }
  return {right, bottom, right + button.cx, bottom + button.cy};
}

PagePlan PlanPage(PageKind kind, const std::vector<res::LayoutEntry>& layout, const doc::Assignments& record,
                  int width, int height, uint16_t productId, const std::wstring& dialTitle) {
  const PageTraits& traits = TraitsOf(kind);
  PagePlan plan;
  plan.picture = PictureOf(kind, productId);
  // Each axis scales on its own; a 1275-wide page gives sx = 1.5, and every position is then
  // truncated toward zero.
  const double sx = double(width) / kLayoutWidth;
  const double sy = double(height) / kLayoutHeight;
  // The record is indexed by the layout's entry number: a layout listing
  // more entries than the record holds shows only those it holds.
  const uint32_t count =
      std::min({static_cast<uint32_t>(layout.size()), EntryCount(kind, record), kMaxEntries});
  for (uint32_t v = 0; v < count; ++v) {
    const res::LayoutEntry& place = layout[v];
    const int left = static_cast<int>(place.left * sx);
    const int top = static_cast<int>(place.top * sy);
    // The layout's boxes are as wide as its Chinese texts need; the menus
    // grow right by half again, inside the page, so that longer languages
    // keep a readable size.
    const int layoutRight = static_cast<int>(place.right * sx);
    // Example: left 100, layoutRight 200 and page width 1000 give min(250, 988) = 250; when width
    // - 12 falls left of layoutRight, max keeps the layout's own edge.
    const int right = std::max(layoutRight, std::min(layoutRight + (layoutRight - left) / 2, width - 12));
    const int bottom = static_cast<int>(place.bottom * sy);
    EntryPlan entry;
    entry.index = v;
    // count is at most kMaxEntries, so these ids stay inside the page's own block.
    entry.menuId = traits.firstMenuId + static_cast<int>(v);
    entry.labelId = traits.firstLabelId + static_cast<int>(v);
    entry.detailId = traits.firstDetailId + static_cast<int>(v);
    entry.menu = Rect(left, top, right, bottom);
    // v is below count, which never exceeds EntryCount, so this read always succeeds.
    const Assignment assignment = ReadEntry(kind, record, v).value_or(Assignment{});
    entry.function = assignment.function;
    entry.detailText = DetailText(kind, assignment);
    switch (kind) {
      case PageKind::kHotkey:
      case PageKind::kSoftkey:
        // Key labels count from 1 (K1:), while dial labels below count from 0 (D0:).
        entry.labelText = L"K" + std::to_wstring(v + 1) + L":";
        entry.label = Rect(left - 60, top, left - 20, bottom);
        entry.detail = Rect(left - 30, bottom, right + 30, bottom + 24);
        break;
      case PageKind::kDial:
        entry.labelText = L"D" + std::to_wstring(v) + L":";
        entry.label = Rect(left - 60, top, left - 20, bottom);
        entry.detail = Rect(left - 30, bottom + 10, right + 30, bottom + 34);
        break;
      case PageKind::kTouch:
        entry.labelText = place.label;
        // A gap before the menu, as the keys' labels keep.
        entry.label = Rect(left - 138, top, left - 8, bottom);
        entry.detail = Rect(left - 30, bottom, right + 30, bottom + 20);
        break;
    }
    plan.entries.push_back(entry);
  }
  if (kind == PageKind::kDial) {
    // One box around each group of four entries the page shows whole.
    for (uint32_t first = 0; first + corvex::kDialGroupEntries <= count; first += corvex::kDialGroupEntries) {
      const EntryPlan& top = plan.entries[first];
      const EntryPlan& bottom = plan.entries[first + corvex::kDialGroupEntries - 1];
      GroupPlan group;
      const uint32_t number = first / corvex::kDialGroupEntries;
      group.id = traits.firstGroupId + static_cast<int>(number);
      // Spans the group's first menu to its last, widened by fixed margins that take in the labels
      // and the title.
      group.rect = Rect(top.menu.left - 60, top.menu.top - 20, bottom.menu.right + 20, bottom.menu.bottom + 25);
      group.title = dialTitle + std::to_wstring(number);
      plan.groups.push_back(group);
    }
  }
  return plan;
}

ChoiceAction ActionOf(PageKind kind, int32_t code) {
  // The restore code is tested before the sign check, so it is honoured even if it is zero or
  // negative.
  if (code == ctl::kRestoreDefaultCode) return ChoiceAction::kRestoreDefault;
  if (code <= 0) return ChoiceAction::kIgnore;
  switch (kind) {
    case PageKind::kHotkey:
    case PageKind::kSoftkey:
      if (code == corvex::kFunctionKeystroke) return ChoiceAction::kAskKeystroke;
      if (code == corvex::kFunctionRun) return ChoiceAction::kAskProgram;
      return ChoiceAction::kStoreCode;
    case PageKind::kDial:
      if (code == corvex::kFunctionDialKeystroke) return ChoiceAction::kAskDialKeystroke;
      return ChoiceAction::kStoreCode;
    case PageKind::kTouch:
      // Touch lists keep no program path.
      if (code == corvex::kFunctionRun || code == corvex::kFunctionRunToo) return ChoiceAction::kIgnore;
      if (code == corvex::kFunctionKeystroke) return ChoiceAction::kAskKeystroke;
      return ChoiceAction::kStoreCode;
  }
  return ChoiceAction::kIgnore;
}

}  // namespace assign
