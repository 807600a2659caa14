// The command language of scenario files and the control pipe.

#include <gtest/gtest.h>

#include <functional>

#include "tools/simulator/command.h"

namespace {

using sim::Command;
using sim::Verb;

// Checks sim::ParseCommand, which turns one line of the command language into a Command holding a
// Verb and the fields that verb uses. It also checks IsBlankOrComment and ValidTabletId, which
// callers use to skip lines and vet ids. Each good line pairs an expected verb with a lambda that
// inspects only the fields that verb fills. Each bad line must fail with an error containing a
// given fragment and must leave the Command as it was. Separate tests pin the size bounds on raw
// bytes and plug paths by trying both the limit and one past it.
struct GoodLine {
  const char* line;
  Verb verb;
  std::function<void(const Command&)> check;
};

class GoodCommands : public ::testing::TestWithParam<GoodLine> {};

// ASSERT rather than EXPECT, so a failed parse stops here before the check lambda reads fields
// that were never filled.
TEST_P(GoodCommands, Parse) {
  const GoodLine& g = GetParam();
  Command c;
  std::string error;
  ASSERT_TRUE(sim::ParseCommand(g.line, c, error)) << g.line << ": " << error;
  EXPECT_EQ(c.verb, g.verb) << g.line;
  g.check(c);
}

// Check for verbs that carry nothing beyond the verb itself.
void Nothing(const Command&) {}

INSTANTIATE_TEST_SUITE_P(
    Lines, GoodCommands,
    ::testing::Values(
        GoodLine{"plug sketch_s", Verb::Plug,
                 [](const Command& c) {
                   // Without 'as' or 'path', the id and path stay empty; only the model is set.
                   EXPECT_EQ(c.model, "sketch_s");
                   EXPECT_TRUE(c.id.empty());
                   EXPECT_TRUE(c.path.empty());
                 }},
        GoodLine{"plug test/mi01 as left", Verb::Plug,
                 [](const Command& c) {
                   // Model keys may name a subfolder, as test/mi01 does.
                   EXPECT_EQ(c.model, "test/mi01");
                   EXPECT_EQ(c.id, "left");
                 }},
        // Paths hold '#': it starts a comment only at the start of a line.
        GoodLine{"plug sketch_s path \\\\?\\HID#VID_3A17&PID_0001&MI_02#7&1&0&0001#{x} as two", Verb::Plug,
                 [](const Command& c) {
                   // The path arrives as a wide string, kept whole although it holds '#', '&', '?'
                   // and braces.
                   EXPECT_EQ(c.path, L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&1&0&0001#{x}");
                   EXPECT_EQ(c.id, "two");
                 }},
        GoodLine{"  unplug   t1  ", Verb::Unplug, [](const Command& c) { EXPECT_EQ(c.id, "t1"); }},
        GoodLine{"pen t 0xA1 15200 9500 8191", Verb::Pen,
                 [](const Command& c) {
                   // Status accepts hex and decimal alike: 0xA1 here and 161 in the next case are
                   // the same value. With only four numbers after the id, tilt stays empty.
                   EXPECT_EQ(c.status, 0xA1);
                   EXPECT_EQ(c.x, 15200u);
                   EXPECT_EQ(c.y, 9500u);
                   EXPECT_EQ(c.pressure, 8191);
                   EXPECT_FALSE(c.tilt.has_value());
                 }},
        GoodLine{"pen t 161 100000 62500 16383 -128 255", Verb::Pen,
                 [](const Command& c) {
                   EXPECT_EQ(c.status, 161);
                   EXPECT_EQ(c.x, 100000u);
                   ASSERT_TRUE(c.tilt.has_value());
                   // Tilt takes -128 to 255, and 255 reads back as -1 because it is stored as a
                   // signed byte.
                   EXPECT_EQ(c.tilt->x, -128);
                   EXPECT_EQ(c.tilt->y, -1) << "255 is the byte 0xFF";
                 }},
        GoodLine{"pen7 t 0xC0 65535 0 0", Verb::Pen7, [](const Command& c) { EXPECT_EQ(c.x, 65535u); }},
        GoodLine{"stroke t 1 2 3 4 5 6", Verb::Stroke,
                 [](const Command& c) {
                   // Stroke numbers run x0, y0, x1, y1, count, pressure in that order, so y1 is
                   // the fourth number and count the fifth.
                   EXPECT_EQ(c.stroke.x0, 1u);
                   EXPECT_EQ(c.stroke.y1, 4u);
                   EXPECT_EQ(c.stroke.count, 5u);
                   EXPECT_EQ(c.stroke.pressure, 6);
                   EXPECT_FALSE(c.stroke.tilt.has_value());
                 }},
        GoodLine{"stroke t 1 2 3 4 5 6 -40 255", Verb::Stroke,
                 [](const Command& c) {
                   // An optional tilt pair follows pressure, read the same way as for pen.
                   EXPECT_EQ(c.stroke.pressure, 6);
                   ASSERT_TRUE(c.stroke.tilt.has_value());
                   EXPECT_EQ(c.stroke.tilt->x, -40);
                   EXPECT_EQ(c.stroke.tilt->y, -1) << "255 is the byte 0xFF";
                 }},
        GoodLine{"key t 0x10000 1", Verb::Key,
                 [](const Command& c) {
                   // 0x10000 needs 17 bits, so key codes are not limited to 16; the bad lines put
                   // the ceiling at 16777215.
                   EXPECT_EQ(c.code, 0x10000u);
                   EXPECT_EQ(c.state, 1);
                 }},
        GoodLine{"softkey t 8 0", Verb::Softkey, [](const Command& c) { EXPECT_EQ(c.code, 8u); }},
        GoodLine{"key7 t 4 1", Verb::Key7, [](const Command& c) { EXPECT_EQ(c.code, 4u); }},
        GoodLine{"dial t 3", Verb::Dial,
                 [](const Command& c) {
                   EXPECT_EQ(c.code, 3u);
                   EXPECT_EQ(c.state, 1) << "turned unless said otherwise";
                 }},
        GoodLine{"dial t 3 0", Verb::Dial, [](const Command& c) { EXPECT_EQ(c.state, 0); }},
        GoodLine{"dial7 t 2", Verb::Dial7, [](const Command& c) { EXPECT_EQ(c.code, 2u); }},
        GoodLine{"touch t 1 7", Verb::Touch,
                 [](const Command& c) {
                   // touch takes the state before the area code, the reverse of key's
                   // code-then-state order.
                   EXPECT_EQ(c.state, 1);
                   EXPECT_EQ(c.code, 7u);
                 }},
        GoodLine{"mode t 5", Verb::Mode, [](const Command& c) { EXPECT_EQ(c.code, 5u); }},
        GoodLine{"raw t", Verb::Raw, [](const Command& c) { EXPECT_TRUE(c.bytes.empty()); }},
        GoodLine{"raw t 09 41 a1 0203", Verb::Raw,
                 [](const Command& c) { EXPECT_EQ(c.bytes, (sim::Bytes{0x09, 0x41, 0xA1, 0x02, 0x03})); }},
        GoodLine{"rate 200", Verb::Rate, [](const Command& c) { EXPECT_EQ(c.value, 200u); }},
        GoodLine{"deliveries", Verb::Deliveries, [](const Command& c) { EXPECT_TRUE(c.list); }},
        GoodLine{"deliveries on", Verb::Deliveries,
                 [](const Command& c) { EXPECT_TRUE(!c.list && c.on); }},
        GoodLine{"deliveries off", Verb::Deliveries,
                 [](const Command& c) { EXPECT_TRUE(!c.list && !c.on); }},
        GoodLine{"wait 0", Verb::Wait, [](const Command& c) { EXPECT_EQ(c.value, 0u); }},
        GoodLine{"wait-read t.2 5000", Verb::WaitRead,
                 [](const Command& c) {
                   // Ids may contain dots, so t.2 is a single id.
                   EXPECT_EQ(c.id, "t.2");
                   EXPECT_EQ(c.value, 5000u);
                 }},
        GoodLine{"wait-listener 3000", Verb::WaitListener,
                 [](const Command& c) { EXPECT_EQ(c.value, 3000u); }},
        GoodLine{"virtualhid on", Verb::VirtualHid, [](const Command& c) { EXPECT_TRUE(c.on); }},
        GoodLine{"virtualhid off", Verb::VirtualHid, [](const Command& c) { EXPECT_FALSE(c.on); }},
        GoodLine{"elevated 1", Verb::Elevated, [](const Command& c) { EXPECT_TRUE(c.on); }},
        GoodLine{"record", Verb::Record, Nothing},
        GoodLine{"record clear", Verb::RecordClear, Nothing},
        GoodLine{"list\r", Verb::List, Nothing},
        GoodLine{"quit", Verb::Quit, Nothing}));

// expected is matched as a substring, so a short fragment such as 'usage: plug' covers several
// lines.
struct BadLine {
  const char* line;
  const char* expected;  // part of the error
};

class BadCommands : public ::testing::TestWithParam<BadLine> {};

// Among these cases, verbs are case-sensitive, and a lone tilt value or a third tilt number breaks
// the usage. Each numeric field has its own ceiling: status 255, x 16777215 for pen but 65535 for
// pen7, count 1 to 100000, and wait 600000 ms.
TEST_P(BadCommands, SayWhatIsWrong) {
  const BadLine& b = GetParam();
  Command c;
  // Seeded so the test can show that a rejected line writes nothing into the Command, not even an
  // id it had already read.
  c.id = "untouched";
  std::string error;
  EXPECT_FALSE(sim::ParseCommand(b.line, c, error)) << b.line;
  // find returns npos when the fragment is absent, so this asserts that the fragment appears
  // somewhere in the message.
  EXPECT_NE(error.find(b.expected), std::string::npos) << b.line << " -> " << error;
  EXPECT_EQ(c.id, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommands,
    ::testing::Values(
        BadLine{"", "empty command"},
        BadLine{"   ", "empty command"},
        BadLine{"jump t", "unknown command 'jump'"},
        BadLine{"PEN t 1 2 3 4", "unknown command 'PEN'"},
        BadLine{"plug", "usage: plug <model> [as <id>]"},
        BadLine{"plug m as", "usage: plug"},
        BadLine{"plug m as a as b", "usage: plug"},
        BadLine{"plug m with x", "usage: plug"},
        BadLine{"plug m as bad/id", "'bad/id' is not a tablet id"},
        BadLine{"unplug", "usage: unplug <id>"},
        BadLine{"pen t 1 2 3", "usage: pen <id> <status> <x> <y> <pressure> [<tiltx> <tilty>]"},
        BadLine{"pen t 1 2 3 4 5", "usage: pen"},
        BadLine{"pen t 0x100 2 3 4", "status must be at most 255"},
        BadLine{"pen t 1 0x1000000 3 4", "x must be at most 16777215"},
        BadLine{"pen t 1 2 3 65536", "pressure must be at most 65535"},
        BadLine{"pen t 1 2 3 4 -129 0", "tilt: '-129' is not a number from -128 to 255"},
        BadLine{"pen t 1 two 3 4", "x: 'two' is not a number"},
        BadLine{"pen7 t 1 65536 3 4", "x must be at most 65535"},
        BadLine{"stroke t 1 2 3 4 0 6", "count must be at least 1"},
        BadLine{"stroke t 1 2 3 4 100001 6", "count must be at most 100000"},
        BadLine{"stroke t 1 2 3 4 5 6 7", "usage: stroke"},
        BadLine{"stroke t 1 2 3 4 5 6 0 256", "tilt: '256' is not a number from -128 to 255"},
        BadLine{"key t 0x1000000 1", "code must be at most 16777215"},
        BadLine{"key7 t 4 2", "state must be at most 1"},
        BadLine{"key7 t 256 1", "code must be at most 255"},
        BadLine{"touch t 1 8", "area must be at most 7"},
        BadLine{"raw t 0", "expected hex bytes"},
        BadLine{"raw", "usage: raw"},
        BadLine{"rate -1", "rate: reports per second: '-1' is not a number"},
        BadLine{"wait 600001", "ms must be at most 600000"},
        BadLine{"wait-read t", "usage: wait-read <id> <timeout ms>"},
        BadLine{"wait-listener", "usage: wait-listener <timeout ms>"},
        BadLine{"virtualhid yes", "usage: virtualhid on|off"},
        BadLine{"elevated true", "usage: elevated 0|1"},
        BadLine{"record all", "usage: record [clear]"},
        BadLine{"deliveries yes", "usage: deliveries [on|off]"},
        BadLine{"quit now", "usage: quit"}));

TEST(Commands, RawReportsUpTo4096Bytes) {
  std::string line = "raw t";
  // Builds 4096 byte tokens of 5A, the most a raw report may carry; one more must fail.
  for (int i = 0; i < 4096; ++i) line += " 5A";
  Command c;
  std::string error;
  ASSERT_TRUE(sim::ParseCommand(line, c, error)) << error;
  EXPECT_EQ(c.bytes.size(), 4096u);
  // c is reused after a successful parse; for the oversized line only the verdict and the error
  // text are checked.
  EXPECT_FALSE(sim::ParseCommand(line + " 5A", c, error));
  EXPECT_NE(error.find("at most 4096 bytes"), std::string::npos) << error;
}

TEST(Commands, PlugPathsHaveABound) {
  Command c;
  std::string error;
  // A 4096-character path is accepted and 4097 is rejected, so the bound is inclusive at 4096.
  EXPECT_TRUE(sim::ParseCommand("plug m path " + std::string(4096, 'p'), c, error)) << error;
  EXPECT_FALSE(sim::ParseCommand("plug m path " + std::string(4097, 'p'), c, error));
  EXPECT_NE(error.find("the path is too long"), std::string::npos) << error;
}

TEST(Commands, CommentsAndBlankLines) {
  EXPECT_TRUE(sim::IsBlankOrComment(""));
  // Spaces, tabs and a stray carriage return all count as blank.
  EXPECT_TRUE(sim::IsBlankOrComment(" \t\r"));
  EXPECT_TRUE(sim::IsBlankOrComment("# plug sketch_s"));
  EXPECT_TRUE(sim::IsBlankOrComment("   # indented"));
  // '#' marks a comment only as the first non-blank character; here it sits mid-line, so the line
  // is a command.
  EXPECT_FALSE(sim::IsBlankOrComment("plug sketch_s path \\\\?\\HID#VID"));
}

TEST(Commands, TabletIds) {
  // Letters, digits, '_', '-' and '.' are accepted, and the length runs from 1 to 64.
  EXPECT_TRUE(sim::ValidTabletId("sketch_s-2.left"));
  EXPECT_TRUE(sim::ValidTabletId(std::string(64, 'a')));
  EXPECT_FALSE(sim::ValidTabletId(std::string(65, 'a')));
  EXPECT_FALSE(sim::ValidTabletId(""));
  // A space or '#' makes the id invalid.
  EXPECT_FALSE(sim::ValidTabletId("a b"));
  EXPECT_FALSE(sim::ValidTabletId("a#b"));
}

}  // namespace
