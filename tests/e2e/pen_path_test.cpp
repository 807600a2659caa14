// A scripted stroke through the real service: decoded from the tablet's
// reports, mapped onto the desktop with the settings from the user file,
// observed in the service's trace.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

// Where the stroke's points land with the Sketch S (15200 x 9500) stretched
// over the whole desktop of the test session, one 1920 x 1080 screen at
// (0, 0). Worked out by hand, exactly, from the mapping rules:
//   the active rectangle of the work area (0, 0, 15200, 9500) runs to
//   (15201, 9501), so the stretch gives s = p * max / (max + 1), truncated;
//   desktop d = trunc(1920 * sx / 15200), trunc(1080 * sy / 9500);
//   absolute  = trunc(d * 65535 / 1920), trunc(d * 65535 / 1080);
//   device    = trunc(32767 * s / max);  WinTab = trunc(50000 * sx / 15200),
//   trunc(30000 * sy / 9500).
//   p = 7600:  s = 115520000 / 15201 = 7599.50 -> 7599;  d = 959.87 -> 959;
//              absolute 32733.4; device 16381.3; WinTab 24996.7
//   p = 4750:  s = 45125000 / 9501 = 4749.50 -> 4749;  d = 539.89 -> 539;
//              absolute 32706.8; device 16380.05; WinTab 14996.8
//   p = 15200: s = 231040000 / 15201 = 15199.0001 -> 15199;  d = 1919.87 -> 1919;
//              absolute 65500.9; device 32764.8; WinTab 49996.7
//   p = 9500:  s = 90250000 / 9501 = 9499.0001 -> 9499;  d = 1079.89 -> 1079;
//              absolute 65474.3; device 32763.6; WinTab 29996.8
// No value lies within 0.05 of an integer, so the service's float and double
// steps land on the same integers.
struct Expected {
  long long absoluteX, absoluteY, deviceX, deviceY, winTabX, winTabY;
};

constexpr Expected kTopLeft{0, 0, 0, 0, 0, 0};
constexpr Expected kCentre{32733, 32706, 16381, 16380, 24996, 14996};
constexpr Expected kBottomRight{65500, 65474, 32764, 32763, 49996, 29996};

// The figures above hold for this desktop only.
void ExpectTestDesktop() {
  ASSERT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
  ASSERT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), 0);
  ASSERT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920);
  ASSERT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
}

void ExpectMapped(const TraceLine& line, const Expected& e) {
  std::ostringstream absolute, device, wintab;
  absolute << e.absoluteX << "," << e.absoluteY;
  device << e.deviceX << "," << e.deviceY;
  wintab << e.winTabX << "," << e.winTabY;
  EXPECT_EQ(line.Field("absolute"), absolute.str()) << line.raw;
  EXPECT_EQ(line.Field("device"), device.str()) << line.raw;
  EXPECT_EQ(line.Field("wintab"), wintab.str()) << line.raw;
}

const TraceLine* PenAt(const std::vector<TraceLine>& pens, const std::string& position,
                       const std::string& status) {
  for (const TraceLine& line : pens) {
    if (line.Field("tablet") == position && line.Field("status") == status) return &line;
  }
  return nullptr;
}

class PenPathTest : public ServiceTest {
 protected:
  std::string ReadSettingsFile() {
    std::ifstream in(std::filesystem::path(harness->SettingsFile()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(PenPathTest, AStrokeIsDecodedAndMappedOntoTheDesktop) {
  ExpectTestDesktop();
  if (HasFatalFailure()) return;
  Start({"sketch_s"});
  // Into range at the top-left corner, down, through the centre, to the far
  // corner, up, out of range.
  Sim("stroke sketch_s 0 0 15200 9500 3 6000");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 5; }));
  const std::vector<TraceLine> pens = TraceOf("pen");

  const TraceLine* down = PenAt(pens, "0,0", "0xA1");
  const TraceLine* centre = PenAt(pens, "7600,4750", "0xA1");
  const TraceLine* corner = PenAt(pens, "15200,9500", "0xA1");
  ASSERT_TRUE(down && centre && corner);
  ExpectMapped(*down, kTopLeft);
  ExpectMapped(*centre, kCentre);
  ExpectMapped(*corner, kBottomRight);
  // A straight pressure curve: 6000 of 8191 stays 6000 of 8191.
  EXPECT_NEAR(centre->Number("pressure"), 6000, 1);
}

TEST_F(PenPathTest, SettingsInTheUserFileTurnTheTabletAndAreSavedBackOnRemoval) {
  ExpectTestDesktop();
  if (HasFatalFailure()) return;
  Prepare();
  ASSERT_FALSE(HasFatalFailure());
  Seed("PX_3A17_0001", {"WorkOrientation"}, "2");
  Launch({"sketch_s"});
  ASSERT_FALSE(HasFatalFailure());

  Sim("stroke sketch_s 0 0 15200 9500 3 6000");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 5; }));
  const std::vector<TraceLine> pens = TraceOf("pen");
  // Turned half round: the tablet's top-left corner is the screen's
  // bottom-right, and the other way round.
  const TraceLine* down = PenAt(pens, "0,0", "0xA1");
  const TraceLine* corner = PenAt(pens, "15200,9500", "0xA1");
  ASSERT_TRUE(down && corner);
  ExpectMapped(*down, kBottomRight);
  ExpectMapped(*corner, kTopLeft);

  // The seeded file already says 2: only a file written on removal can
  // bring it back once it is gone.
  std::error_code error;
  ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(harness->SettingsFile()), error))
      << error.message();
  Sim("unplug sketch_s");
  // The removal is handled before the unplug returns; the wait only covers
  // an unplug that came back unconfirmed on a slow machine.
  const auto savedOrientation = [&] {
    const std::string saved = ReadSettingsFile();
    const size_t element = saved.find("<PX_3A17_0001>");
    const size_t end = saved.find("</PX_3A17_0001>", element);
    if (element == std::string::npos || end == std::string::npos) return std::string();
    const std::string device = saved.substr(element, end - element);
    const size_t at = device.find("<WorkOrientation>");
    return at == std::string::npos ? std::string() : device.substr(at, device.find('<', at + 1) - at);
  };
  EXPECT_TRUE(WaitFor([&] { return !savedOrientation().empty(); }))
      << "no settings file with the tablet's element after its removal";
  EXPECT_EQ(savedOrientation(), "<WorkOrientation>2");
}

TEST_F(PenPathTest, KeysAndTheDialRunTheAssignmentsOfTheDefaultProfile) {
  Start({"studio_m"});
  Sim("key studio_m 0x04 1");
  Sim("key studio_m 0x04 0");
  Sim("dial studio_m 2");
  AwaitReading("studio_m");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("exec").size() >= 3; }));
  const std::vector<TraceLine> execs = TraceOf("exec");
  ASSERT_EQ(execs.size(), 3u);
  EXPECT_EQ(execs[0].Field("list"), "hotkey");
  EXPECT_EQ(execs[0].Field("index"), "2");
  EXPECT_EQ(execs[0].Field("arg"), "1");
  EXPECT_EQ(execs[1].Field("list"), "hotkey");
  EXPECT_EQ(execs[1].Field("index"), "2");
  EXPECT_EQ(execs[1].Field("arg"), "0");
  EXPECT_EQ(execs[2].Field("list"), "dial");
  EXPECT_EQ(execs[2].Field("index"), "0");
  EXPECT_EQ(execs[2].Field("arg"), "1");
}

}  // namespace
}  // namespace e2e
