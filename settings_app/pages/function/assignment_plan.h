#pragma once
// The four assignment pages (express keys, on-screen keys, dial, touch) as
// plain logic: what a page of each kind is made of, where its controls go
// for a tablet's layout, what its entries hold, and what a menu choice does.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/resources/layout.h"

namespace assign {

enum class PageKind { kHotkey, kSoftkey, kDial, kTouch };

// No record carries more entries than one pipe message holds (27 key
// entries, 25 touch entries); the control ids leave room for this many.
constexpr uint32_t kMaxEntries = 32;
// The layout's pixels: the pictures are drawn at this size.
constexpr int kLayoutWidth = 850;
constexpr int kLayoutHeight = 562;

struct PageTraits {
  PageKind kind;
  UINT templateId;
  // Control ids: menu buttons firstMenuId + v, labels firstLabelId + v,
  // detail captions firstDetailId + v, dial group boxes firstGroupId + g.
  // Each page has its own block, so no two controls ever share an id.
  int firstMenuId;
  int firstLabelId;
  int firstDetailId;
  int firstGroupId;
  UINT menuResource;
  int defaultsButton;
  doc::ListKind list;         // the profile's list the page shows
  uint32_t entriesPerGroup;  // the dial's entries come in groups of four
};
const PageTraits& TraitsOf(PageKind kind);

// The stored function of one entry.
struct Assignment {
  int32_t function = 0;
  std::wstring keyStroke;
  std::wstring appPath;
  bool operator==(const Assignment& other) const {
    return function == other.function && keyStroke == other.keyStroke && appPath == other.appPath;
  }
};

// The entries the list holds (the dial's in whole groups).
uint32_t EntryCount(PageKind kind, const doc::Assignments& list);
std::optional<Assignment> ReadEntry(PageKind kind, const doc::Assignments& list, uint32_t index);
// Writes entry index (a touch entry keeps its gesture); false when the list
// does not hold it or a text does not fit its field (texts are never cut).
bool WriteEntry(PageKind kind, doc::Assignments& list, uint32_t index, const Assignment& assignment);

// The picture of a page for a tablet's product id; 0 when there is none.
UINT PictureOf(PageKind kind, uint16_t productId);

struct EntryPlan {
  uint32_t index = 0;
  int menuId = 0;
  RECT menu{};
  int labelId = 0;
  RECT label{};
  std::wstring labelText;
  int detailId = 0;
  RECT detail{};
  std::wstring detailText;  // shown when not empty
  int32_t function = 0;
};

struct GroupPlan {
  int id = 0;
  RECT rect{};
  std::wstring title;
};

struct PagePlan {
  UINT picture = 0;
  std::vector<EntryPlan> entries;
  std::vector<GroupPlan> groups;
};

// Where the page's defaults button of the given size goes: the first of the
// bottom right, bottom left and top right corners of a width x height page
// (margin in from its edges) that none of the plan's controls and groups
// overlap; the bottom right when every corner is taken.
RECT PlaceDefaultsButton(const PagePlan& plan, int width, int height, SIZE button, SIZE margin);

// The text under an entry's button: its keystroke or program, or nothing.
std::wstring DetailText(PageKind kind, const Assignment& assignment);

// The page for a tablet: one entry per layout entry that the record also
// holds (at most kMaxEntries), placed by the layout scaled to a page of
// width x height. dialTitle names the dial's groups ("Dial" + number).
PagePlan PlanPage(PageKind kind, const std::vector<res::LayoutEntry>& layout, const doc::Assignments& list,
                  int width, int height, uint16_t productId, const std::wstring& dialTitle);

// What a function chosen from an entry's menu asks for before it is stored.
enum class ChoiceAction {
  kStoreCode,          // the code alone
  kAskKeystroke,       // the keystroke dialog
  kAskDialKeystroke,   // the dial pair's dialog
  kAskProgram,         // the program dialog
  kRestoreDefault,     // the service's default for this entry
  kIgnore,             // not a choice this page offers
};
ChoiceAction ActionOf(PageKind kind, int32_t code);

}  // namespace assign
