// The application classes' traits at the ends of their ranges: a range that
// is one class too short or too long sends the wrong chords or eraser bits
// to a whole family of programs.

#include <gtest/gtest.h>

#include "service/core/app_class.h"

namespace {

struct TraitCase {
  int32_t number;
  bool photoshop, ownEraser, wantsInk, wantsMouse, physical, sfl;
};

// Every class next to a range's end, and each end.
const TraitCase kTraits[] = {
    {0, false, false, false, false, false, false},
    {1, false, false, false, true, false, true},
    {2, false, false, false, false, false, true},
    {3, false, false, false, false, false, false},
    {5, false, false, false, false, false, false},
    {6, false, false, true, false, false, false},
    {8, false, false, true, false, false, false},
    {9, false, false, false, false, false, false},
    {12, false, false, false, false, false, false},
    {13, true, false, false, false, false, false},
    {15, true, false, false, false, false, false},
    {16, true, true, true, false, false, false},
    {19, true, true, true, false, false, false},
    {20, true, false, true, false, false, false},
    {21, false, false, false, false, false, false},
    {24, false, false, false, false, false, false},
    {25, false, false, false, true, true, false},
    {26, false, false, false, true, true, false},
    {27, false, false, false, true, false, false},
    {28, false, false, false, false, false, false},
    {37, false, false, false, false, false, false},
    {38, false, false, false, false, true, false},
    {39, false, false, false, false, false, false},
};

TEST(AppClassTraits, EndsOfEveryRange) {
  for (const TraitCase& c : kTraits) {
    SCOPED_TRACE(c.number);
    const AppClass app{c.number};
    EXPECT_EQ(appclass::IsPhotoshop(app), c.photoshop);
    EXPECT_EQ(appclass::HasOwnEraser(app), c.ownEraser);
    EXPECT_EQ(appclass::WantsInk(app), c.wantsInk);
    EXPECT_EQ(appclass::WantsMouse(app), c.wantsMouse);
    EXPECT_EQ(appclass::MapsPhysically(app), c.physical);
    EXPECT_EQ(appclass::IsSfl(app), c.sfl);
  }
}

}  // namespace
