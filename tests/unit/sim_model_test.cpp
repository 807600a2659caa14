// Tablet model files: the parser, and the bytes of the shipped models read
// back through the layouts the service decodes them with.

#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/sim_test_support.h"
#include "tools/simulator/model.h"

namespace {

using sim::Bytes;
using sim::DeviceMode;
using sim::TabletModel;

// Checks how tablet model files become sim::TabletModel values. ParseModel turns key = value text
// into a model, and LoadModel resolves a model key to a file under the models folder. A table of
// shipped models is loaded, and each model's published strings and descriptors are decoded
// little-endian at its coordinate width, then compared to the expected facts. Further cases cover
// required keys, defaults taken from the extension string and mode, the interface number, error
// messages, keeping keys inside the models folder, and the number and hex-byte parsers the files
// use.
uint32_t Little(const Bytes& b, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
  return value;
}

// All fields default to zero. For WinUSB models, touch and softkeys are never decoded and never
// compared.
struct Facts {
  uint32_t maxX = 0, maxY = 0, pressure = 0;
  uint32_t hotkeys = 0, touch = 0, dial = 0, softkeys = 0;
};

// What a tablet publishes, decoded with the byte layouts of its info strings.
Facts Decode(const TabletModel& m) {
  Facts f;
  // WinUSB models publish their limits in USB descriptors. Descriptor 100 holds max X, max Y and
  // pressure as 2-byte fields at offsets 2, 4 and 8. Descriptor 122 holds the hotkey count at
  // offset 3 and the dial count at offset 4.
  if (m.mode == DeviceMode::WinUsb) {
    const Bytes& core = m.usbDescriptors.at(100);
    const Bytes& keys = m.usbDescriptors.at(122);
    f.maxX = Little(core, 2, 2);
    f.maxY = Little(core, 4, 2);
    f.pressure = Little(core, 8, 2);
    f.hotkeys = keys.at(3);
    f.dial = keys.at(4);
    return f;
  }
  const Bytes& info = m.hidStrings.at(20);
  // HID string 20 packs max X and max Y at 3 bytes each on wide models and 2 bytes otherwise,
  // followed by a 2-byte pressure.
  const size_t w = m.wideCoordinates ? 3 : 2;
  f.maxX = Little(info, 0, w);
  f.maxY = Little(info, w, w);
  f.pressure = Little(info, 2 * w, 2);
  const size_t counts = 2 * w + 5;  // after pressure, attribute word and attribute byte
  // For a narrow model, 2*2+5 = 9, so the four counts sit at bytes 9 to 12; on a wide model they
  // sit at 11 to 14.
  f.hotkeys = info.at(counts);
  f.touch = info.at(counts + 1);
  f.dial = info.at(counts + 2);
  f.softkeys = info.at(counts + 3);
  return f;
}

std::string ProductString(const TabletModel& m) {
  // The product name comes from HID string 2, or from USB descriptor 6 on WinUSB.
  Bytes bytes = m.mode == DeviceMode::Hid ? m.hidStrings.at(2) : m.usbDescriptors.at(6);
  size_t start = 0;
  if (m.mode == DeviceMode::WinUsb) {
    // A USB string descriptor starts with its own length and then type 3, so its text begins at
    // byte 2.
    EXPECT_EQ(bytes.at(0), bytes.size()) << "descriptor length byte";
    EXPECT_EQ(bytes.at(1), 0x03) << "string descriptor type";
    start = 2;
  }
  std::string text;
  // Reads UTF-16LE two bytes at a time and keeps only the low byte; the i + 1 < size test drops a
  // trailing odd byte.
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    EXPECT_EQ(bytes[i + 1], 0) << "ASCII text in UTF-16";
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

// Expected facts for one shipped model; penIn and penLeaving are the status bytes it uses for in
// range and leaving.
struct Shipped {
  const char* key;
  const char* name;
  uint16_t vendor, product;
  DeviceMode mode;
  bool wide, tilt;
  Facts facts;
  bool hasExtension;
  uint32_t firmware;  // 0: none expected (WinUSB)
  uint8_t penIn, penLeaving;
};

// Each row's facts run maxX, maxY, pressure, hotkeys, touch, dial, softkeys, in Facts order.
const Shipped kShipped[] = {
    {"sketch_s", "Corvex Sketch S", 0x3A17, 0x0001, DeviceMode::Hid, false, false,
     {15200, 9500, 8191, 0, 0, 0, 0}, false, 0x01020304, 0xA0, 0xC0},
    {"studio_m", "Corvex Studio M", 0x3A17, 0x0007, DeviceMode::Hid, false, true,
     {32767, 20000, 8191, 8, 0, 2, 0}, true, 0x02000105, 0xA0, 0xC0},
    {"pro_l", "Corvex Pro L", 0x3A17, 0x000F, DeviceMode::Hid, true, true,
     {100000, 62500, 16383, 4, 1, 0, 0}, true, 0x03010000, 0xA0, 0xC0},
    {"display_13", "Corvex Display 13", 0x3A17, 0x1001, DeviceMode::Hid, false, true,
     {29376, 16524, 8191, 6, 0, 0, 4}, true, 0x01000700, 0xA0, 0xC0},
    {"mini_1005", "Corvex Mini", 0x3A17, 0x1005, DeviceMode::Hid, false, false,
     {21600, 13500, 8191, 4, 0, 0, 0}, false, 0x01000002, 0xA0, 0xC0},
    {"link_u", "Corvex Link U", 0x3E15, 0x004D, DeviceMode::WinUsb, false, false,
     {20000, 12500, 8191, 8, 0, 2, 0}, false, 0, 0xC0, 0x80},
};

class ShippedModel : public ::testing::TestWithParam<Shipped> {};

TEST_P(ShippedModel, PublishesWhatTheTabletIs) {
  const Shipped& s = GetParam();
  auto model = simtest::Model(s.key);
  // ASSERT, since every later check dereferences the model.
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->name, s.name);
  EXPECT_EQ(ProductString(*model), s.name);
  EXPECT_EQ(model->vendorId, s.vendor);
  EXPECT_EQ(model->productId, s.product);
  EXPECT_EQ(model->mode, s.mode);
  EXPECT_EQ(model->wideCoordinates, s.wide);
  EXPECT_EQ(model->tilt, s.tilt);
  // HID string 22 exists on exactly the models marked hasExtension.
  EXPECT_EQ(model->hidStrings.count(22) != 0, s.hasExtension);
  EXPECT_EQ(model->penInRange, s.penIn);
  EXPECT_EQ(model->penLeaving, s.penLeaving);

  const Facts f = Decode(*model);
  EXPECT_EQ(f.maxX, s.facts.maxX);
  EXPECT_EQ(f.maxY, s.facts.maxY);
  EXPECT_EQ(f.pressure, s.facts.pressure);
  EXPECT_EQ(f.hotkeys, s.facts.hotkeys);
  EXPECT_EQ(f.dial, s.facts.dial);
  if (s.mode == DeviceMode::Hid) {
    EXPECT_EQ(f.touch, s.facts.touch);
    EXPECT_EQ(f.softkeys, s.facts.softkeys);
    // The firmware version is the first four bytes of HID string 21, read little-endian.
    EXPECT_EQ(Little(model->hidStrings.at(21), 0, 4), s.firmware);
    EXPECT_GE(model->hidStrings.at(21).size(), 4u);
  } else {
    // Each checked WinUSB descriptor must be well formed: its length byte equals its size and its
    // type is 3.
    for (uint32_t index : {6u, 100u, 122u, 123u}) {
      const Bytes& d = model->usbDescriptors.at(index);
      EXPECT_EQ(d.at(0), d.size()) << "descriptor " << index;
      EXPECT_EQ(d.at(1), 0x03) << "descriptor " << index;
    }
    ASSERT_FALSE(model->endpoints.empty());
    EXPECT_EQ(model->endpoints[0].pipeId, 0x81);
  }

  // Hardware ID and path name the device's own interface 2 ...
  char own[32];
  // Builds a string such as VID_3A17&PID_0001 with upper-case 4-digit hex; the path is upper-cased
  // so its own hex case does not matter.
  snprintf(own, sizeof own, "VID_%04X&PID_%04X", s.vendor, s.product);
  std::wstring upperPath = model->path;
  for (auto& c : upperPath) c = static_cast<wchar_t>(towupper(c));
  ASSERT_TRUE(model->hardwareId.has_value());
  EXPECT_NE(model->hardwareId->find(simtest::Wide(own)), std::wstring::npos);
  EXPECT_NE(model->hardwareId->find(L"MI_02"), std::wstring::npos);
  // Equal positions mean the first VID_ in the path is this device's own ID.
  EXPECT_EQ(upperPath.find(simtest::Wide(own)), upperPath.find(L"VID_") )
      << "the first VID/PID of the path is the device's own";
  EXPECT_EQ(model->interfaceNumber, 2);
  // ... and the path holds a 3A17 interface pattern past its start.
  EXPECT_GT(upperPath.find(L"VID_3A17&PID_"), 0u);
  EXPECT_NE(upperPath.find(L"&MI_02#"), std::wstring::npos);
  EXPECT_NE(upperPath.find(L"{4D1E55B2-F16F-11CF-88CB-001111000030}"), std::wstring::npos);
}

// Each test is named after its model key, for example Models/ShippedModel.sketch_s.
INSTANTIATE_TEST_SUITE_P(Models, ShippedModel, ::testing::ValuesIn(kShipped),
                         [](const auto& info) { return std::string(info.param.key); });

// Every model file that ships, test models included, must load.
TEST(ModelFiles, AllShippedFilesParse) {
  std::vector<std::string> keys;
  // Scans the models folder and its test subfolder; models in the subfolder get keys with the
  // 'test/' prefix.
  for (const wchar_t* folder : {L"", L"test\\"}) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((simtest::ModelsDir() + L"\\" + folder + L"*.model").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
      std::wstring name = found.cFileName;
      // Drops the 6-character '.model' extension to get the key.
      name.resize(name.size() - 6);
      std::string key = *folder ? "test/" : "";
      // Each wide character is narrowed to one char.
      for (wchar_t c : name) key.push_back(static_cast<char>(c));
      keys.push_back(key);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // At least twenty model files must ship across both folders.
  EXPECT_GE(keys.size(), 20u);
  for (const std::string& key : keys) {
    TabletModel model;
    std::string error;
    EXPECT_TRUE(sim::LoadModel(simtest::ModelsDir(), key, model, error)) << key << ": " << error;
    // A loaded model records the key it was loaded by.
    EXPECT_EQ(model.key, key);
  }
}

TEST(ModelFiles, FailureModelsLackWhatTheyAreNamedFor) {
  auto noProduct = simtest::Model("test/no_product");
  auto noInfo = simtest::Model("test/no_info");
  auto noFirmware = simtest::Model("test/no_firmware");
  auto noCore = simtest::Model("test/winusb_no_core");
  auto noKeys = simtest::Model("test/winusb_no_keys");
  auto noSwitch = simtest::Model("test/winusb_no_switch");
  auto noIn = simtest::Model("test/winusb_no_in");
  auto mi01 = simtest::Model("test/mi01");
  auto longName = simtest::Model("test/long_name");
  // ASSERT before dereferencing; after that, each model must lack the string, descriptor, endpoint
  // or interface its name refers to.
  ASSERT_TRUE(noProduct && noInfo && noFirmware && noCore && noKeys && noSwitch && noIn && mi01 && longName);
  EXPECT_EQ(noProduct->hidStrings.count(2), 0u);
  EXPECT_EQ(noInfo->hidStrings.count(20), 0u);
  EXPECT_EQ(noFirmware->hidStrings.count(21), 0u);
  EXPECT_EQ(noCore->usbDescriptors.count(100), 0u);
  EXPECT_EQ(noKeys->usbDescriptors.count(122), 0u);
  EXPECT_EQ(noSwitch->usbDescriptors.count(123), 0u);
  // Bit 0x80 of a pipe ID marks an IN endpoint, so no endpoint may have it set.
  for (const auto& e : noIn->endpoints) EXPECT_EQ(e.pipeId & 0x80, 0) << "no IN endpoint";
  EXPECT_EQ(mi01->path.find(L"MI_02"), std::wstring::npos);
  EXPECT_EQ(mi01->interfaceNumber, 1);
  EXPECT_EQ(longName->hidStrings.at(2).size(), 80u);
}

// ---- the parser ----

const char kMinimal[] =
    "name = T\nvendor = 0x3A17\nproduct = 1\nmode = hid\n"
    "hardware_id = HID\\VID_3A17&PID_0001&MI_02\npath = \\\\?\\HID#VID_3A17&PID_0001&MI_02#x\n"
    "report_length = 16\n";

TEST(ModelParser, ReadsEveryKindOfValue) {
  const std::string text = std::string("# a comment\r\n\r\n  \t# an indented one\n") + kMinimal +
                           "string.20 = 60 3B 1c25\n"
                           "string.2 =\n"
                           "descriptor.100 = 0C 03\n"
                           "endpoint = 0x81 interrupt 64 1\n"
                           "endpoint = 2 bulk 512 0\n"
                           "open_error = 5\n";
  TabletModel m;
  std::string error;
  ASSERT_TRUE(sim::ParseModel(text, "k", m, error)) << error;
  EXPECT_EQ(m.key, "k");
  EXPECT_EQ(m.name, "T");
  EXPECT_EQ(m.productId, 1);
  EXPECT_EQ(m.hardwareId, L"HID\\VID_3A17&PID_0001&MI_02");
  EXPECT_EQ(m.path, L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#x");
  EXPECT_EQ(m.reportLength, 16);
  EXPECT_EQ(m.hidStrings.at(20), (Bytes{0x60, 0x3B, 0x1C, 0x25}));
  EXPECT_TRUE(m.hidStrings.at(2).empty()) << "present but empty";
  EXPECT_EQ(m.usbDescriptors.at(100), (Bytes{0x0C, 0x03}));
  ASSERT_EQ(m.endpoints.size(), 2u);
  EXPECT_EQ(m.endpoints[0].pipeId, 0x81);
  EXPECT_EQ(m.endpoints[0].pipeType, 3);
  EXPECT_EQ(m.endpoints[0].maxPacketSize, 64);
  EXPECT_EQ(m.endpoints[1].pipeType, 2);
  EXPECT_EQ(m.endpoints[1].maxPacketSize, 512);
  EXPECT_EQ(m.openError, 5u);
  // Interface 2 comes from MI_02 in the hardware_id, even in hid mode.
  EXPECT_EQ(m.interfaceNumber, 2);
}

// The word 'unreadable' makes hardware_id absent. On path it sets hasPath false and keeps the
// error code that follows, and report_length 'none' leaves the length absent.
TEST(ModelParser, PlaysUnreadableProperties) {
  const char text[] =
      "name = T\nvendor = 1\nproduct = 1\nmode = hid\nhardware_id = unreadable\n"
      "path = unreadable 1784\nreport_length = none\n";
  TabletModel m;
  std::string error;
  ASSERT_TRUE(sim::ParseModel(text, "k", m, error)) << error;
  EXPECT_FALSE(m.hardwareId.has_value());
  EXPECT_FALSE(m.hasPath);
  EXPECT_EQ(m.pathError, 1784u);
  EXPECT_FALSE(m.reportLength.has_value());
}

// The WinUSB interface number comes from the hardware ID, or from the path
// when the hardware ID cannot be read.
TEST(ModelParser, InterfaceNumberFromHardwareIdOrPath) {
  struct Case {
    const char* hardwareId;
    const char* path;
    uint8_t expected;
  };
  // In the first case a readable hardware ID wins over the path. MI_0G is not hex, so the next MI_
  // in the path gives 0x0A = 10. When both are unreadable, or the hardware ID is readable but has
  // no MI_, the number is 0, and the path is not consulted.
  const Case cases[] = {
      {"HID\\VID_3A17&PID_0001&MI_02", "\\\\?\\HID#VID_3A17&PID_0001&MI_03#x", 2},
      {"unreadable", "\\\\?\\HID#VID_3A17&PID_0001&MI_03#x", 3},
      {"unreadable", "\\\\?\\HID#VID_3A17&PID_0001&MI_0G#MI_0A#x", 10},
      {"unreadable", "unreadable 1784", 0},
      {"HID\\VID_3A17&PID_0001", "\\\\?\\HID#VID_3A17&PID_0001&MI_03#x", 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("name = T\nvendor = 1\nproduct = 1\nmode = winusb\nhardware_id = ") +
                             c.hardwareId + "\npath = " + c.path + "\nreport_length = 16\n";
    TabletModel m;
    std::string error;
    ASSERT_TRUE(sim::ParseModel(text, "k", m, error)) << error;
    EXPECT_EQ(m.interfaceNumber, c.expected) << c.hardwareId << " / " << c.path;
  }
}

// extra is appended to kMinimal, and in and leaving are the expected pen status bytes.
struct LayoutCase {
  const char* name;
  const char* extra;
  bool wide, tilt;
  uint8_t in, leaving;
};

class ModelDefaults : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ModelDefaults, FollowTheExtensionStringAndMode) {
  const LayoutCase& c = GetParam();
  TabletModel m;
  std::string error;
  ASSERT_TRUE(sim::ParseModel(std::string(kMinimal) + c.extra, "k", m, error)) << error;
  EXPECT_EQ(m.wideCoordinates, c.wide);
  EXPECT_EQ(m.tilt, c.tilt);
  EXPECT_EQ(m.penInRange, c.in);
  EXPECT_EQ(m.penLeaving, c.leaving);
}

// In string 22, byte 2 selects wide coordinates and byte 3 selects tilt, so a three-byte string
// still sets wide but leaves tilt off. The coordinates and tilt keys override the string, and HID
// models default to 0xA0 and 0xC0.
const LayoutCase kLayouts[] = {
    {"NoExtension", "", false, false, 0xA0, 0xC0},
    {"ExtensionWideTilt", "string.22 = 16 03 01 01\n", true, true, 0xA0, 0xC0},
    {"ExtensionNarrowTilt", "string.22 = 16 03 00 01\n", false, true, 0xA0, 0xC0},
    {"ExtensionTooShortForTilt", "string.22 = 16 03 01\n", true, false, 0xA0, 0xC0},
    {"ExplicitOverridesExtension", "string.22 = 16 03 01 01\ncoordinates = narrow\ntilt = 0\n", false, false, 0xA0, 0xC0},
    {"ExplicitStatuses", "pen_in_range = 0x90\npen_leaving = 0x10\n", false, false, 0x90, 0x10},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModelDefaults, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// WinUSB tablets mark range differently, and product 0x004D differently again.
TEST(ModelDefaultsWinUsb, StatusTemplatesByProduct) {
  // Product 0x004D swaps the in-range and leaving bytes used by the other WinUSB product here:
  // 0xC0/0x80 against 0x80/0xC0.
  for (auto [product, in, leaving] : {std::tuple{"0x004D", 0xC0, 0x80}, std::tuple{"0x0050", 0x80, 0xC0}}) {
    std::string text = kMinimal;
    // 10 and 11 are the lengths of 'mode = hid' and 'product = 1', so each replace swaps exactly
    // that text.
    text.replace(text.find("mode = hid"), 10, "mode = winusb");
    text.replace(text.find("product = 1"), 11, std::string("product = ") + product);
    TabletModel m;
    std::string error;
    ASSERT_TRUE(sim::ParseModel(text, "k", m, error)) << error;
    EXPECT_EQ(m.penInRange, in) << product;
    EXPECT_EQ(m.penLeaving, leaving) << product;
  }
}

struct BadModel {
  const char* name;
  const char* extra;     // appended to the minimal model
  const char* drop;      // key whose line is removed, or ""
  const char* expected;  // part of the error
};

class ModelErrors : public ::testing::TestWithParam<BadModel> {};

TEST_P(ModelErrors, SayWhatIsWrong) {
  const BadModel& c = GetParam();
  std::string text = kMinimal;
  if (*c.drop) {
    // Erases the dropped key's line together with its newline.
    size_t at = text.find(std::string(c.drop) + " =");
    text.erase(at, text.find('\n', at) + 1 - at);
  }
  text += c.extra;
  TabletModel m;
  m.name = "untouched";
  std::string error;
  EXPECT_FALSE(sim::ParseModel(text, "k", m, error));
  EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  EXPECT_EQ(m.name, "untouched") << "a failed parse leaves the model alone";
}

// Each of kMinimal's seven keys is required. An index above 255, an odd hex digit count and an
// unknown endpoint type are each refused.
const BadModel kBadModels[] = {
    {"MissingName", "", "name", "missing key 'name'"},
    {"MissingVendor", "", "vendor", "missing key 'vendor'"},
    {"MissingProduct", "", "product", "missing key 'product'"},
    {"MissingHardwareId", "", "hardware_id", "missing key 'hardware_id'"},
    {"MissingPath", "", "path", "missing key 'path'"},
    {"MissingMode", "", "mode", "missing key 'mode'"},
    {"MissingReportLength", "", "report_length", "missing key 'report_length'"},
    {"UnknownKey", "nmae = x\n", "", "line 8: unknown key 'nmae'"},
    {"Duplicate", "vendor = 1\n", "", "line 8: duplicate key 'vendor'"},
    {"NoEquals", "string.2 43 00\n", "", "line 8: expected 'key = value'"},
    {"OddHex", "string.2 = 4\n", "", "'string.2' expects hex bytes"},
    {"NotHex", "string.2 = zz\n", "", "'string.2' expects hex bytes"},
    {"IndexTooBig", "string.256 = 00\n", "", "index is 0 to 255"},
    {"BadEndpointType", "endpoint = 0x81 fast 64 1\n", "", "'endpoint' is"},
    {"EndpointMissingField", "endpoint = 0x81 interrupt 64\n", "", "'endpoint' is"},
    {"BadTilt", "tilt = yes\n", "", "'tilt' is 0 or 1"},
    {"BadCoordinates", "coordinates = huge\n", "", "'coordinates' is 'narrow' or 'wide'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModelErrors, ::testing::ValuesIn(kBadModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Broken values of the required keys.
TEST(ModelErrorsReplaced, BrokenValuesOfRequiredKeys) {
  struct Case {
    const char* key;
    std::string line;
    const char* expected;
  };
  // A path of 'unreadable' needs a nonzero error code. The long path is 4 + 4093 = 4097 characters
  // and the long hardware_id is 4097, both rejected as too long, and vendor must fit in 16 bits.
  const Case cases[] = {
      {"vendor", "vendor = 0x12345\n", "'vendor' expects a number from 0 to 0xFFFF"},
      {"mode", "mode = serial\n", "'mode' is 'hid' or 'winusb'"},
      {"path", "path = unreadable\n", "needs the error code"},
      {"path", "path = unreadable 0\n", "needs the error code"},
      {"report_length", "report_length = 70000\n", "'report_length' expects a number"},
      {"name", "name =\n", "'name' is empty"},
      {"path", "path = \\\\?\\" + std::string(4093, 'p') + "\n", "'path' is too long"},
      {"hardware_id", "hardware_id = " + std::string(4097, 'h') + "\n", "'hardware_id' is too long"},
  };
  for (const Case& c : cases) {
    std::string text = kMinimal;
    size_t at = text.find(std::string(c.key) + " =");
    // Replaces the key's whole line, newline included, with the broken one.
    text.replace(at, text.find('\n', at) + 1 - at, c.line);
    TabletModel m;
    std::string error;
    EXPECT_FALSE(sim::ParseModel(text, "k", m, error)) << c.line;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.line << " -> " << error;
  }
}

TEST(ModelLoading, KeysStayInsideTheFolder) {
  TabletModel m;
  std::string error;
  // test/mi01 loads below, but parent steps, leading or doubled slashes, an extension, backslashes
  // and the empty key are all refused as model names.
  for (const char* key : {"../sketch_s", "/sketch_s", "test//mi01", "sketch_s.model", "a\\b", ""}) {
    EXPECT_FALSE(sim::LoadModel(simtest::ModelsDir(), key, m, error)) << key;
    EXPECT_NE(error.find("is not a model name"), std::string::npos) << key << ": " << error;
  }
  EXPECT_FALSE(sim::LoadModel(simtest::ModelsDir(), "no_such_tablet", m, error));
  // A well-formed key with no file behind it gets a different message.
  EXPECT_EQ(error, "no model 'no_such_tablet'");
  EXPECT_TRUE(sim::LoadModel(simtest::ModelsDir(), "test/mi01", m, error)) << error;
}

TEST(ValueParsers, Numbers) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  };
  // Accepts decimal or 0x/0X hex. Signs, leading spaces, trailing junk and a bare 0x are refused.
  const Case cases[] = {
      {"0", true, 0},          {"42", true, 42},       {"0x3A17", true, 0x3A17}, {"0X3a17", true, 0x3A17},
      {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},        {"18446744073709551615", false, 0},
      {"0x", false, 0},        {"", false, 0},         {"-1", false, 0},         {"12a", false, 0},
      {"0x1G", false, 0},      {" 1", false, 0},
  };
  for (const Case& c : cases) {
    // Seeded with 7; the value is compared only when parsing succeeds.
    uint64_t value = 7;
    EXPECT_EQ(sim::ParseNumber(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  int64_t signedValue = 0;
  // The signed parser takes a single minus sign and also reads hex.
  EXPECT_TRUE(sim::ParseSignedNumber("-128", signedValue));
  EXPECT_EQ(signedValue, -128);
  EXPECT_TRUE(sim::ParseSignedNumber("0x7F", signedValue));
  EXPECT_EQ(signedValue, 127);
  EXPECT_FALSE(sim::ParseSignedNumber("--1", signedValue));
}

TEST(ValueParsers, HexBytes) {
  struct Case {
    const char* text;
    bool ok;
    Bytes bytes;
  };
  // Byte pairs may be packed or separated by spaces or tabs, in any case. An empty text gives no
  // bytes, while an odd digit count or a 0x prefix fails.
  const Case cases[] = {
      {"09 41", true, {0x09, 0x41}},
      {"0941", true, {0x09, 0x41}},
      {" 0a\tFf  ", true, {0x0A, 0xFF}},
      {"", true, {}},
      {"0", false, {}},
      {"09 4", false, {}},
      {"0x09", false, {}},
      {"g0", false, {}},
  };
  for (const Case& c : cases) {
    // Seeded with 0xEE, so a success must replace the contents rather than append to them.
    Bytes bytes{0xEE};
    EXPECT_EQ(sim::ParseHexBytes(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  // Output is upper-case pairs joined by single spaces, and empty when there are no bytes.
  EXPECT_EQ(sim::FormatHexBytes({0x09, 0x41, 0x0A}), "09 41 0A");
  EXPECT_EQ(sim::FormatHexBytes({}), "");
}

}  // namespace
