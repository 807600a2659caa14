/*
 * Runs GetTabletInfo on a CTablet over a fake platform. It checks the exact order of HID string
 * requests, descriptor reads, sleeps and command writes in the journal, the DeviceInfo that
 * results, and each error code. The fixture stocks HID strings and USB descriptors by index.
 * Connect opens a path and clears the journal, and Writes filters the journal down to command
 * writes. HID paths send commands chosen by the key, dial and touch counts, while the WinUSB path
 * only reads descriptors. A failure must return its own negative code, log one line and write
 * nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/core/service_context.h"
#include "service/core/device_platform.h"
#include "service/device/tablet_info.h"
#include "service/device/usb_connection.h"
#include "service/tablet/tablet.h"
#include "tests/unit/fake_device.h"

namespace {

using fake::Bytes;
using Lines = std::vector<std::string>;

// The product in each path matters. PID_1005 counts as new generation and gets no express keys,
// and a USB path with PID_004D gets the swapped WinUSB status template.
const wchar_t kHidPath[] = L"\\\\?\\HID#VID_3A17&PID_0007&MI_02#7&1&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}";
const wchar_t kHidNoKeysPath[] = L"\\\\?\\HID#VID_3A17&PID_1005&MI_02#7&1&0&0000";
const wchar_t kWinUsbPath[] = L"\\\\?\\USB#VID_3E15&PID_004D#VID_3A17&PID_0001&MI_02";

// Each line is a nine-byte command: 0x09, two arguments, then six zeros.
const std::string kPenData = "write 09 01 04 00 00 00 00 00 00";
const std::string kKeys = "write 09 02 02 00 00 00 00 00 00";
const std::string kTouch = "write 09 03 02 00 00 00 00 00 00";

// HID tablet info in the narrow layout with X 10000, Y 6000 and pressure 8191, zero attributes,
// then hotkey, touch, dial and softkey counts in that order.
Bytes NarrowInfo(uint8_t hotkeys, uint8_t touch, uint8_t dial, uint8_t softkeys) {
  return {0x10, 0x27, 0x70, 0x17, 0xFF, 0x1F, 0x00, 0x00, 0x00, hotkeys, touch, dial, softkeys};
}

class TabletInfoQuery : public ::testing::Test {
 protected:
  // The failure messages below show what each index holds. HID 2 and descriptor 6 are model names,
  // 20 is tablet info and 21 is the firmware version. Descriptors 100, 122 and 123 back the core
  // info, hotkey info and pen data switch.
  void SetUp() override {
    platform.state->journal = &journal;
    auto& hid = platform.state->hidStrings;
    hid[2] = fake::Utf16(L"Corvex S640");
    hid[20] = NarrowInfo(0, 0, 0, 0);
    hid[21] = {0x04, 0x03, 0x02, 0x01, 0x00, 0x00};
    auto& usb = platform.state->descriptors;
    usb[6] = fake::Utf16(L"Corvex Pro 16", true);
    usb[100] = {0x0C, 0x03, 0x60, 0xEA, 0xF8, 0x83, 0x5A, 0x00, 0xFF, 0x1F, 0xCD, 0xAB};
    usb[122] = {0x06, 0x03, 0x00, 0x08, 0x02};
    usb[123] = {0x02, 0x03};
  }

  // Opens a connection on path and wraps a tablet around it, with the
  // journal cleared so it holds only what the query does.
  CTablet& Connect(const wchar_t* path) {
    auto connection = std::make_unique<CUsbConnection>(context);
    EXPECT_EQ(connection->Open(path), 1);
    tablet = std::make_unique<CTablet>(context, std::move(connection));
    // Clearing here keeps the open and the constructor's traffic out of the expected sequence.
    journal.Clear();
    return *tablet;
  }

  // rfind from position 0 works as a prefix test, so only lines starting with "write" are kept.
  Lines Writes() {
    Lines writes;
    for (const std::string& line : journal.Lines()) {
      if (line.rfind("write", 0) == 0) writes.push_back(line);
    }
    return writes;
  }

  fake::Journal journal;
  // The clock's sleeps go to the journal, so every wait appears as a "sleep n" line among the
  // requests.
  testclock::FakeClock clock{testclock::FakeClock::kStart, fake::SleepsInto(journal)};
  fake::Platform platform;
  // Members are declared so that platform and clock exist before the context uses them. The
  // tablet, declared last, is destroyed first.
  CServiceContext context{platform, clock};
  fake::DiagCapture diagnostics;
  std::unique_ptr<CTablet> tablet;
};

// The expected journal shows the order: string 2, then 22, 20 and 21 with 30 ms waits, then the
// pen data command. The keys and touch commands each come after an extra 100 ms wait. String 22 is
// absent, which is not an error, so wideCoordinates stays 0.
TEST_F(TabletInfoQuery, HidRequestsWaitsAndCommandsInOrder) {
  platform.state->hidStrings[20] = NarrowInfo(8, 1, 2, 0);
  CTablet& t = Connect(kHidPath);
  ASSERT_EQ(GetTabletInfo(t), 0);
  const Lines expected = {
      "sleep 30", "hid 2 64",   "sleep 30", "sleep 30", "hid 22 20", "sleep 30", "hid 20 20",
      "sleep 30", "hid 21 6",   "sleep 30", kPenData,   "sleep 30",  "sleep 100", kKeys,
      "sleep 30", "sleep 100", kTouch,
  };
  EXPECT_EQ(journal.Lines(), expected);
  EXPECT_TRUE(diagnostics.Lines().empty());

  EXPECT_STREQ(t.info.modelName, "Corvex S640");
  EXPECT_EQ(t.info.maxX, 10000u);
  EXPECT_EQ(t.info.maxY, 6000u);
  EXPECT_EQ(t.info.maxPressure, 8191u);
  EXPECT_EQ(t.info.hotkeyCount, 8);
  EXPECT_EQ(t.info.dialCount, 2);
  EXPECT_EQ(t.info.touchCount, 1);
  EXPECT_EQ(t.info.firmwareVersion, 0x01020304u);
  EXPECT_EQ(t.info.wideCoordinates, 0u);  // no extension string
  EXPECT_EQ(t.info.newGeneration, 0);
  EXPECT_EQ(t.info.penStatusLow, 0xA0);
  EXPECT_EQ(t.info.penStatusHigh, 0xC0);
}

struct CommandCase {
  const char* name;
  Bytes info;
  Lines writes;
};

// The pen data command always comes first. Express keys, on-screen keys or a dial add the keys
// command, and touch adds the touch command.
TEST_F(TabletInfoQuery, CommandsFollowTheKeysDialAndTouch) {
  const CommandCase cases[] = {
      {"nothing", NarrowInfo(0, 0, 0, 0), {kPenData}},
      {"express keys", NarrowInfo(4, 0, 0, 0), {kPenData, kKeys}},
      {"on-screen keys", NarrowInfo(0, 0, 0, 3), {kPenData, kKeys}},
      {"dial", NarrowInfo(0, 0, 1, 0), {kPenData, kKeys}},
      {"touch", NarrowInfo(0, 1, 0, 0), {kPenData, kTouch}},
      {"everything", NarrowInfo(8, 1, 2, 4), {kPenData, kKeys, kTouch}},
  };
  for (const CommandCase& c : cases) {
    platform.state->hidStrings[20] = c.info;
    CTablet& t = Connect(kHidPath);
    EXPECT_EQ(GetTabletInfo(t), 0) << c.name;
    EXPECT_EQ(Writes(), c.writes) << c.name;
  }
}

// Product 1005 forces hotkeyCount to 0 even though the info reports 8, so no keys command is
// written.
TEST_F(TabletInfoQuery, ProductWithoutExpressKeysEndsWithNone) {
  platform.state->hidStrings[20] = NarrowInfo(8, 0, 0, 0);
  CTablet& t = Connect(kHidNoKeysPath);
  ASSERT_EQ(GetTabletInfo(t), 0);
  EXPECT_EQ(t.info.hotkeyCount, 0);
  EXPECT_EQ(Writes(), Lines{kPenData});
  EXPECT_EQ(t.info.newGeneration, 1);
}

// The same info bytes decode differently by layout. Without string 22, X is 0x0D40 and Y is
// 0x2003. Once 22 reports wide coordinates, they are 0x030D40 and 0x07A120, and the counts move,
// so 22 has to be read before 20 is decoded.
TEST_F(TabletInfoQuery, ExtensionStringSelectsTheWideLayout) {
  auto& hid = platform.state->hidStrings;
  hid[20] = {0x40, 0x0D, 0x03, 0x20, 0xA1, 0x07, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  CTablet& narrow = Connect(kHidPath);
  ASSERT_EQ(GetTabletInfo(narrow), 0);
  EXPECT_EQ(narrow.info.maxX, 0x0D40u);
  EXPECT_EQ(narrow.info.maxY, 0x2003u);

  hid[22] = {0x14, 0x03, 0x01, 0x01};
  CTablet& wide = Connect(kHidPath);
  ASSERT_EQ(GetTabletInfo(wide), 0);
  EXPECT_EQ(wide.info.wideCoordinates, 1u);
  EXPECT_EQ(wide.info.tilt, 1u);
  EXPECT_EQ(wide.info.maxX, 0x030D40u);
  EXPECT_EQ(wide.info.maxY, 0x07A120u);
  EXPECT_EQ(wide.info.maxPressure, 16383u);
  EXPECT_EQ(wide.info.hotkeyCount, 2);
}

// Descriptors are read with language 0 and no command is written. The query reads no firmware
// version here, so the earlier 0x55 is cleared to 0, and the key info clears touchCount.
TEST_F(TabletInfoQuery, WinUsbReadsDescriptorsAndSendsNoCommand) {
  CTablet& t = Connect(kWinUsbPath);
  t.info.firmwareVersion = 0x55;  // left from an earlier query
  ASSERT_EQ(GetTabletInfo(t), 0);
  const Lines expected = {
      "sleep 30", "descriptor 6 128 lang 0", "sleep 30", "sleep 30", "sleep 30",
      "descriptor 100 100 lang 0", "descriptor 122 100 lang 0", "sleep 30", "descriptor 123 128 lang 0",
  };
  EXPECT_EQ(journal.Lines(), expected);
  EXPECT_STREQ(t.info.modelName, "Corvex Pro 16");
  EXPECT_EQ(t.info.maxX, 60000u);
  EXPECT_EQ(t.info.maxY, 33784u);
  EXPECT_EQ(t.info.maxPressure, 8191u);
  EXPECT_EQ(t.info.attributeWord, 0xABCD);
  EXPECT_EQ(t.info.hotkeyCount, 8);
  EXPECT_EQ(t.info.dialCount, 2);
  EXPECT_EQ(t.info.touchCount, 0);
  EXPECT_EQ(t.info.firmwareVersion, 0u);
  EXPECT_EQ(t.info.newGeneration, 1);
  EXPECT_EQ(t.info.penStatusLow, 0xC0);
  EXPECT_EQ(t.info.penStatusHigh, 0x80);
}

// Product 0x0050 gets the template low 0x80 and high 0xC0, unlike 0x004D.
TEST_F(TabletInfoQuery, WinUsbProductOtherThan004D) {
  CTablet& t = Connect(L"\\\\?\\USB#VID_3E15&PID_0050#VID_3A17&PID_0001&MI_02");
  ASSERT_EQ(GetTabletInfo(t), 0);
  EXPECT_EQ(t.info.penStatusLow, 0x80);
  EXPECT_EQ(t.info.penStatusHigh, 0xC0);
}

struct FailureCase {
  const wchar_t* path;
  bool hid;
  // The string or descriptor index removed for this case.
  unsigned missing;
  int code;
  std::string line;
};

// The codes are -1 for model name, -2 tablet info, -3 core info, -4 hotkey info, -5 firmware
// version and -6 pen data switch. Calling SetUp again restores the entry the previous case
// removed. Every failure stops before any command is written.
TEST_F(TabletInfoQuery, EveryFailureHasItsCodeAndLine) {
  const FailureCase cases[] = {
      {kHidPath, true, 2, -1, "get model name error \n"},
      {kHidPath, true, 20, -2, "get tablet info error \n"},
      {kHidPath, true, 21, -5, "get firmware version error 31\n"},
      {kWinUsbPath, false, 6, -1, "get model name error \n"},
      {kWinUsbPath, false, 100, -3, "get tablet cora info error \n"},
      {kWinUsbPath, false, 122, -4, "get tablet hotkey info error \n"},
      {kWinUsbPath, false, 123, -6, "switch pen data error \n"},
  };
  for (const FailureCase& c : cases) {
    SetUp();
    if (c.hid) {
      platform.state->hidStrings.erase(c.missing);
    } else {
      platform.state->descriptors.erase(static_cast<UCHAR>(c.missing));
    }
    fake::DiagCapture lines;
    CTablet& t = Connect(c.path);
    EXPECT_EQ(GetTabletInfo(t), c.code) << c.missing;
    EXPECT_EQ(lines.Lines(), Lines{c.line}) << c.missing;
    EXPECT_TRUE(Writes().empty()) << c.missing;
  }
}

// A failure at the firmware step keeps the model name and sizes already decoded, while the
// firmware version stays 0.
TEST_F(TabletInfoQuery, FailureKeepsWhatWasReadBefore) {
  platform.state->hidStrings.erase(21);
  CTablet& t = Connect(kHidPath);
  EXPECT_EQ(GetTabletInfo(t), -5);
  EXPECT_STREQ(t.info.modelName, "Corvex S640");
  EXPECT_EQ(t.info.maxX, 10000u);
  EXPECT_EQ(t.info.firmwareVersion, 0u);
}

// The shorter answers must replace the earlier ones entirely. Three info bytes give X 10000 and Y
// only 0x70, and the counts fall to 0 rather than keeping 8 and 1.
TEST_F(TabletInfoQuery, RepeatedQueryDecodesOnlyTheNewAnswer) {
  platform.state->hidStrings[20] = NarrowInfo(8, 1, 2, 4);
  CTablet& t = Connect(kHidPath);
  ASSERT_EQ(GetTabletInfo(t), 0);
  // After resume the tablet answers shorter: nothing of the earlier answer
  // may show through.
  platform.state->hidStrings[2] = fake::Utf16(L"S");
  platform.state->hidStrings[20] = {0x10, 0x27, 0x70};
  ASSERT_EQ(GetTabletInfo(t), 0);
  EXPECT_STREQ(t.info.modelName, "S");
  EXPECT_EQ(t.info.maxX, 10000u);
  EXPECT_EQ(t.info.maxY, 0x70u);
  EXPECT_EQ(t.info.hotkeyCount, 0);
  EXPECT_EQ(t.info.touchCount, 0);
}

// 300 bytes at every index must neither overrun the 32-byte name nor fail the query. With empty
// HID answers the query still succeeds: every field decodes as zero, and only the pen data command
// is sent.
TEST_F(TabletInfoQuery, OversizedAndGarbageAnswersStayInBounds) {
  Bytes garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 151 + 7);
  for (ULONG index : {2u, 20u, 21u, 22u}) platform.state->hidStrings[index] = garbage;
  for (UCHAR index : {6, 100, 122, 123}) platform.state->descriptors[index] = garbage;

  CTablet& hid = Connect(kHidPath);
  EXPECT_EQ(GetTabletInfo(hid), 0);
  EXPECT_LE(std::string(hid.info.modelName).size(), 31u);
  EXPECT_EQ(hid.info.modelName[31], '\0');

  CTablet& usb = Connect(kWinUsbPath);
  EXPECT_EQ(GetTabletInfo(usb), 0);
  EXPECT_EQ(usb.info.modelName[31], '\0');

  // Answers of no bytes at all.
  for (ULONG index : {2u, 20u, 21u, 22u}) platform.state->hidStrings[index] = {};
  CTablet& empty = Connect(kHidPath);
  EXPECT_EQ(GetTabletInfo(empty), 0);
  EXPECT_STREQ(empty.info.modelName, "");
  EXPECT_EQ(empty.info.maxX, 0u);
  EXPECT_EQ(Writes(), Lines{kPenData});
}

// Without a connection, the query fails at its first step with -1 and logs the model name error.
TEST_F(TabletInfoQuery, TabletWithoutConnectionFailsWithoutTouchingADevice) {
  CTablet detached(context, nullptr);
  EXPECT_EQ(GetTabletInfo(detached), -1);
  EXPECT_EQ(diagnostics.Lines(), Lines{"get model name error \n"});
}

}  // namespace
