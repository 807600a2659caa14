// The short forms a person types into TabletCtl.exe and the simulator
// commands they stand for.

#include "tools/simulator/hand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/simulator/command.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Checks sim::TranslateHand, which expands a short typed form into zero or more simulator command
// lines. Each good case lists the exact commands expected and feeds every one back through
// ParseCommand, so the two grammars stay in step. Bad forms must fail with a hint about their
// usage.
struct Case {
  const char* typed;
  std::vector<std::string> commands;
};

// Key n sends mask bit n-1, so 5 gives 16 and 24 gives 8388608; without down or up, the press is
// followed by a release. stroke fills in count 20 and pressure 4000 when they are left out, and
// dial defaults to 2.
TEST(HandCommands, ShortFormsBecomeTheSimulatorsCommands) {
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"list", {"list"}},
      {"plug studio_m", {"plug studio_m"}},
      {"  plug   pro_l as p  ", {"plug pro_l as p"}},
      {"unplug p", {"unplug p"}},
      // The n-th key is bit n-1, pressed and then released.
      {"key s 1", {"key s 1 1", "key s 1 0"}},
      {"key s 5", {"key s 16 1", "key s 16 0"}},
      {"key s 24", {"key s 8388608 1", "key s 8388608 0"}},
      {"key s 3 down", {"key s 4 1"}},
      {"key s 3 up", {"key s 4 0"}},
      // The simulator's own form, with the mask, goes as it is.
      {"key s 0x10 1", {"key s 0x10 1"}},
      {"stroke s 1 2 3 4", {"stroke s 1 2 3 4 20 4000"}},
      {"stroke s 1 2 3 4 50", {"stroke s 1 2 3 4 50 4000"}},
      {"stroke s 1 2 3 4 50 8000", {"stroke s 1 2 3 4 50 8000"}},
      {"dial s", {"dial s 2"}},
      {"dial s 3", {"dial s 3"}},
      {"pen s 0xA1 100 200 3000", {"pen s 0xA1 100 200 3000"}},
      {"record", {"record"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Seeded so the check shows that TranslateHand replaces the vector's contents instead of
    // appending to them.
    std::vector<std::string> commands = {"left over"};
    std::string error;
    ASSERT_TRUE(sim::TranslateHand(c.typed, commands, error)) << error;
    EXPECT_THAT(commands, ElementsAreArray(c.commands));
    // Whatever comes out is a command the simulator understands.
    for (const std::string& command : commands) {
      sim::Command parsed;
      std::string why;
      EXPECT_TRUE(sim::ParseCommand(command, parsed, why)) << command << ": " << why;
    }
  }
}

// Dial 3 is accepted while 0 and 5 are refused. Key numbers outside 1 to 24, or not numeric at
// all, share one message.
TEST(HandCommands, WrongFormsAreRefusedWithTheirUsage) {
  const std::pair<const char*, const char*> cases[] = {
      {"key s 0", "n from 1 to 24"},
      {"key s 25", "n from 1 to 24"},
      {"key s two", "n from 1 to 24"},
      {"key s 3 sideways", "down or up"},
      {"key s 3 down now", "usage: key"},
      {"stroke s 1 2 3", "usage: stroke"},
      {"stroke s 1 2 3 4 5 6 7", "usage: stroke"},
      {"dial s 5", "usage: dial"},
      {"dial s 0", "usage: dial"},
  };
  for (const auto& [typed, says] : cases) {
    SCOPED_TRACE(typed);
    std::vector<std::string> commands;
    std::string error;
    EXPECT_FALSE(sim::TranslateHand(typed, commands, error));
    EXPECT_THAT(error, HasSubstr(says));
  }
}

}  // namespace
