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

// Where a tablet position lands on the whole desktop with the work area
// stretched over the tablet, worked out independently of the service: the
// active rectangle runs to max + 1, so the stretch scales by max / (max + 1);
// then the desktop position, the primary-screen absolute position and the
// device and WinTab scales.
struct Expected {
  long long absoluteX, absoluteY, deviceX, deviceY, winTabX, winTabY;
};

Expected ExpectedOnDesktop(long long x, long long y, long long maxX, long long maxY) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const long long sx = x * maxX / (maxX + 1);
  const long long sy = y * maxY / (maxY + 1);
  const int desktopX = static_cast<int>(static_cast<float>(width * sx) / static_cast<float>(maxX) +
                                        static_cast<float>(left));
  const int desktopY = static_cast<int>(static_cast<float>(height * sy) / static_cast<float>(maxY) +
                                        static_cast<float>(top));
  Expected e;
  e.absoluteX = desktopX * 65535 / GetSystemMetrics(SM_CXSCREEN);
  e.absoluteY = desktopY * 65535 / GetSystemMetrics(SM_CYSCREEN);
  e.deviceX = static_cast<long long>(32767.0 / maxX * sx);
  e.deviceY = static_cast<long long>(32767.0 / maxY * sy);
  e.winTabX = static_cast<long long>(50000.0 / maxX * sx);
  e.winTabY = static_cast<long long>(30000.0 / maxY * sy);
  return e;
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
  // Writes the user settings file from the shipped template with one text
  // replaced inside the given device element, before the service starts.
  void SeedUserSettings(const std::string& device, const std::string& from, const std::string& to) {
    std::ifstream in(std::filesystem::path(harness->folder() + L"\\res\\config_user.xml"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    const size_t element = xml.find("<" + device + ">");
    ASSERT_NE(element, std::string::npos) << device;
    const size_t at = xml.find(from, element);
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size(), to);
    std::ofstream out(std::filesystem::path(harness->SettingsFile()), std::ios::binary);
    out << xml;
  }

  std::string ReadSettingsFile() {
    std::ifstream in(std::filesystem::path(harness->SettingsFile()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(PenPathTest, AStrokeIsDecodedAndMappedOntoTheDesktop) {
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
  ExpectMapped(*down, ExpectedOnDesktop(0, 0, 15200, 9500));
  ExpectMapped(*centre, ExpectedOnDesktop(7600, 4750, 15200, 9500));
  ExpectMapped(*corner, ExpectedOnDesktop(15200, 9500, 15200, 9500));
  // A straight pressure curve: 6000 of 8191 stays 6000 of 8191.
  EXPECT_NEAR(centre->Number("pressure"), 6000, 1);
}

TEST_F(PenPathTest, SettingsInTheUserFileTurnTheTabletAndAreSavedBackOnRemoval) {
  harness = std::make_unique<ServiceHarness>();
  ASSERT_TRUE(harness->error.empty()) << harness->error;
  SeedUserSettings("PX_2FEB_0001", "<WorkOrientation>0</WorkOrientation>",
                   "<WorkOrientation>2</WorkOrientation>");
  ASSERT_TRUE(harness->StartSimulator()) << harness->error;
  Plug("sketch_s");
  ASSERT_TRUE(harness->StartService()) << harness->error;
  AwaitReading("sketch_s");

  Sim("stroke sketch_s 0 0 15200 9500 3 6000");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 5; }));
  const std::vector<TraceLine> pens = TraceOf("pen");
  // Turned half round: the tablet's top-left corner is the screen's
  // bottom-right, and the other way round.
  const TraceLine* down = PenAt(pens, "0,0", "0xA1");
  const TraceLine* corner = PenAt(pens, "15200,9500", "0xA1");
  ASSERT_TRUE(down && corner);
  ExpectMapped(*down, ExpectedOnDesktop(15200, 9500, 15200, 9500));
  ExpectMapped(*corner, ExpectedOnDesktop(0, 0, 15200, 9500));

  Sim("unplug sketch_s");
  const std::string saved = ReadSettingsFile();
  const size_t element = saved.find("<PX_2FEB_0001>");
  ASSERT_NE(element, std::string::npos);
  EXPECT_THAT(saved.substr(element, saved.find("</PX_2FEB_0001>") - element),
              HasSubstr("<WorkOrientation>2</WorkOrientation>"));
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
