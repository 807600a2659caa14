// DoskaryCtl live's reading of the section: what it counts, what it reports
// lost when it falls more than a ring behind, and the line it prints.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "service/cli/live_view.h"

namespace {

using corvex::DrawPacket;

class LiveViewTest : public ::testing::Test {
 protected:
  LiveViewTest() : section(std::make_unique<corvex::DrawProtocolSection>()) {
    // The section is zeroed so counter starts at 0 and every ring slot is empty before a test
    // publishes.
    std::memset(section.get(), 0, sizeof *section);
  }
  // Acts as the writer: each packet takes the current counter as its serial and is stored in that
  // serial's ring slot, with x equal to the serial and y counting down from 30000. The counter
  // moves on only after the slot is written.
  void Publish(uint32_t count, uint32_t pressure = 100) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t serial = section->counter;
      section->ring[corvex::RingSlot(serial)] = {0xA1, serial, 30000 - serial % 30000, pressure, 449, 627, 0};
      section->counter = serial + 1;
    }
  }
  std::unique_ptr<corvex::DrawProtocolSection> section;
  ctl::Monitor monitor;
};

// The first Poll only records the counter as the start, so the 50 earlier packets are not counted.
// samples ends at 50, and last().x is 99, the serial of the hundredth packet.
TEST_F(LiveViewTest, StartsWithTheNextSampleAndCountsEveryOne) {
  Publish(50);
  monitor.Poll(*section, 1000);
  EXPECT_FALSE(monitor.seen()) << "what came before the view is not its own";
  EXPECT_EQ(monitor.Line(1000), "waiting for the pen");
  Publish(30);
  monitor.Poll(*section, 1100);
  Publish(20, 4096);
  monitor.Poll(*section, 1200);
  EXPECT_EQ(monitor.samples(), 50u);
  EXPECT_EQ(monitor.lost(), 0u);
  EXPECT_EQ(monitor.last().x, 99u);
  EXPECT_EQ(monitor.last().pressure, 4096u);
}

// Each of 30 polls, 100 ms apart, finds 100 new packets; rate(3000) counts the 11 polls from 2000
// to 3000, which gives 1100.
TEST_F(LiveViewTest, RateCountsTheLastSecond) {
  monitor.Poll(*section, 0);
  for (uint32_t tick = 100; tick <= 3000; tick += 100) {
    Publish(100);
    monitor.Poll(*section, tick);
  }
  EXPECT_EQ(monitor.rate(3000), 1100u) << "ticks 2000 to 3000 inclusive";
  EXPECT_EQ(monitor.rate(5000), 0u) << "nothing came for two seconds";
}

// 2500 packets arrive between two polls but the ring holds only the last 1000. So serials
// 1500..2499 are read and 1500 are reported lost.
TEST_F(LiveViewTest, SamplesOverwrittenBeforeTheyWereReadAreLost) {
  monitor.Poll(*section, 0);
  Publish(2500);
  monitor.Poll(*section, 10);
  EXPECT_EQ(monitor.samples(), 1000u);
  EXPECT_EQ(monitor.lost(), 1500u);
  EXPECT_EQ(monitor.last().x, 2499u);
}

TEST_F(LiveViewTest, CountsAcrossTheWrapOfTheSerials) {
  // The counter runs past 0xFFFFFFFF to 0x10, and the unsigned difference still gives 0x20 read
  // and none lost.
  section->counter = 0xFFFFFFF0;
  monitor.Poll(*section, 0);
  Publish(0x20);
  monitor.Poll(*section, 10);
  EXPECT_EQ(monitor.samples(), 0x20u);
  EXPECT_EQ(monitor.lost(), 0u);
}

TEST(LiveViewDescribe, SaysPositionPressureTiltButtonsAndRange) {
  // Azimuth and altitude are printed in tenths of a degree (449 becomes 44.9). Status 0xA3 prints
  // as tip and lower button in range, and 0xC0 as no buttons, leaving.
  EXPECT_EQ(ctl::Describe(DrawPacket{0xA3, 24999, 15002, 4096, 449, 627, 0}),
            "x 24999  y 15002  pressure 4096  azimuth  44.9  altitude 62.7  buttons tip lower        in range");
  EXPECT_EQ(ctl::Describe(DrawPacket{0xC0, 0, 30000, 0, 0, 900, 0}),
            "x     0  y 30000  pressure    0  azimuth   0.0  altitude 90.0  buttons none             leaving");
}

// Published positions span the whole desktop, y from its bottom edge; the
// far edges stay on the desktop's last pixel.
TEST(LiveViewPixels, PublishedPositionsLandOnTheDesktopsPixels) {
  // Packet x from 0 to 50000 spans the 3840 desktop pixels from -1920, and y from 0 to 30000 is
  // flipped. So x 37500 gives -1920 + 0.75 x 3840 = 960, y 7500 gives (30000 - 7500) / 30000 x
  // 1080 = 810, and x 50000 stops at 1919.
  const ctl::DesktopRect twoScreens{-1920, 0, 1920, 1080};
  const struct {
    uint32_t x, y;
    long px, py;
  } cases[] = {{0, 30000, -1920, 0},   {50000, 0, 1919, 1079}, {25000, 15000, 0, 540},
               {0, 0, -1920, 1079},    {50000, 30000, 1919, 0}, {37500, 7500, 960, 810}};
  for (const auto& c : cases) {
    const ctl::ScreenPixel pixel = ctl::PixelOf(DrawPacket{0xA1, c.x, c.y, 0, 0, 0, 0}, twoScreens);
    EXPECT_EQ(pixel.x, c.px) << c.x << "," << c.y;
    EXPECT_EQ(pixel.y, c.py) << c.x << "," << c.y;
  }
  // Given a desktop, Describe prints the pixel in place of raw x and y.
  EXPECT_EQ(ctl::Describe(DrawPacket{0xA1, 25000, 15000, 4096, 449, 627, 0}, twoScreens),
            "screen     0,   540 px  pressure 4096  azimuth  44.9  altitude 62.7  buttons tip              in range");
}

}  // namespace
