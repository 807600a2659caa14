/*
 * Fills a tablet record's DeviceInfo by querying the tablet and decoding its answers.
 * GetTabletInfo follows the connection's mode: HID tablets answer indexed strings, WinUsb tablets
 * answer string descriptors. Both read the model name, then the info blocks, then finish with the
 * firmware read and report-mode commands (HID) or the pen-data descriptor (WinUsb). A fixed pause
 * through the record's clock separates the requests. The decoders read bytes past the end of an
 * answer as zero, and the first failed required read returns its kTabletInfo error code.
 */
#include "service/device/tablet_info.h"

#include <cstring>
#include <string>

#include "common/diag.h"
#include "service/core/clock.h"
#include "service/core/service_context.h"
#include "service/device/device_paths.h"
#include "service/device/usb_connection.h"
#include "service/core/tablet_record.h"

namespace dev {
namespace {

// An out-of-range index yields 0 instead of reading past the span, so every decoder below accepts
// a short answer.
uint8_t ByteAt(std::span<const uint8_t> bytes, size_t index) {
  return index < bytes.size() ? bytes[index] : 0;
}

// Assembles count bytes low byte first: bytes {0x10, 0x27} at first = 0 give 0x2710 = 10000.
// Callers pass a count of 2, 3 or 4, so the shift stays within 32 bits.
uint32_t LittleEndian(std::span<const uint8_t> bytes, size_t first, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= static_cast<uint32_t>(ByteAt(bytes, first + i)) << (8 * i);
  return value;
}

// Keeps the last of the 32 name bytes for the terminating zero.
constexpr size_t kModelNameMaxBytes = 31;

}  // namespace

// The command and its argument take the second and third of the nine bytes, and the last six stay
// zero.
CommandReport BuildCommand(uint8_t command, uint8_t argument) {
  return CommandReport{0x09, command, argument, 0, 0, 0, 0, 0, 0};
}

// Must run before DecodeHidTabletInfo, whose layout depends on wideCoordinates. If the extension
// read fails, both fields keep whatever the record already held.
void DecodeHidExtension(std::span<const uint8_t> bytes, DeviceInfo& info) {
  info.wideCoordinates = ByteAt(bytes, 2);
  info.tilt = ByteAt(bytes, 3);
}

void DecodeHidTabletInfo(std::span<const uint8_t> bytes, DeviceInfo& info) {
  // The wide layout widens both axes to 24 bits; everything after them
  // shifts by two bytes.
  const size_t axisBytes = info.wideCoordinates ? 3 : 2;
  // With wide coordinates, axisBytes is 3 and rest is 6, so pressure is at bytes 6–7 and the
  // counts at 10–14. With narrow coordinates, rest is 4, pressure is at 4–5 and the counts at
  // 8–12.
  const size_t rest = 2 * axisBytes;
  info.maxX = LittleEndian(bytes, 0, axisBytes);
  info.maxY = LittleEndian(bytes, axisBytes, axisBytes);
  info.maxPressure = LittleEndian(bytes, rest, 2);
  info.attributeWord = static_cast<uint16_t>(LittleEndian(bytes, rest + 2, 2));
  info.attributeByte = ByteAt(bytes, rest + 4);
  info.hotkeyCount = ByteAt(bytes, rest + 5);
  info.touchCount = ByteAt(bytes, rest + 6);
  info.dialCount = ByteAt(bytes, rest + 7);
  info.softkeyCount = ByteAt(bytes, rest + 8);
}

// Uses a fixed 16-bit layout. Bytes 0–1 and byte 7 are not read, and softkeyCount is left
// untouched.
void DecodeWinUsbCoreInfo(std::span<const uint8_t> bytes, DeviceInfo& info) {
  info.maxX = LittleEndian(bytes, 2, 2);
  info.maxY = LittleEndian(bytes, 4, 2);
  info.attributeByte = ByteAt(bytes, 6);
  info.maxPressure = LittleEndian(bytes, 8, 2);
  info.attributeWord = static_cast<uint16_t>(LittleEndian(bytes, 10, 2));
}

void DecodeWinUsbKeyInfo(std::span<const uint8_t> bytes, DeviceInfo& info) {
  info.hotkeyCount = ByteAt(bytes, 3);
  info.dialCount = ByteAt(bytes, 4);
  // Zero touch reports for WinUsb.
  info.touchCount = 0;
}

uint32_t DecodeFirmwareVersion(std::span<const uint8_t> bytes) { return LittleEndian(bytes, 0, 4); }

// Reads UTF-16 little-endian pairs. withHeader skips the two header bytes of a USB string
// descriptor, and the loop stops at a zero character or when no whole pair remains.
void ModelNameFromProduct(std::span<const uint8_t> bytes, bool withHeader, char (&name)[32]) {
  std::memset(name, 0, sizeof name);
  std::wstring text;
  for (size_t i = withHeader ? 2 : 0; i + 1 < bytes.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  // Every character converts to at least one byte, so no more than 31 can
  // fit; drop characters from the end until the converted text does, never
  // splitting a surrogate pair or a double-byte character.
  int count = static_cast<int>(text.size() < kModelNameMaxBytes ? text.size() : kModelNameMaxBytes);
  // For example, 40 characters start the loop at count 31. A count that would leave a low
  // surrogate as the next character is skipped. If no prefix fits, the name stays all zeros.
  for (; count > 0; --count) {
    if (static_cast<size_t>(count) < text.size() && IS_LOW_SURROGATE(text[static_cast<size_t>(count)])) continue;
    int needed = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), count, nullptr, 0, nullptr, nullptr);
    if (needed > 0 && static_cast<size_t>(needed) <= kModelNameMaxBytes) {
      WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), count, name, static_cast<int>(kModelNameMaxBytes),
                          nullptr, nullptr);
      return;
    }
  }
}

// kWinUsbVendor always counts. kTabletVendor counts only above 0x1000: 0x1005 gives 1, 0x00D1
// gives 0.
uint8_t IsNewGeneration(uint16_t vendorId, uint16_t productId) {
  return (vendorId == kWinUsbVendor || (vendorId == kTabletVendor && productId > 0x1000)) ? 1 : 0;
}

// These are the high-nibble status values that HidFormOfWinUsbStatus matches against.
PenStatusTemplate PenStatusTemplateFor(bool winUsb, uint16_t productId) {
  if (!winUsb) return {0xA0, 0xC0};
  if (productId == 0x004D) return {0xC0, 0x80};
  return {0x80, 0xC0};
}

// With the template {0x80, 0xC0}, status 0x83 becomes 0xA3, while 0xC1 keeps its bits and gains
// kStatusLeaving. Any other high nibble yields nullopt.
std::optional<uint8_t> HidFormOfWinUsbStatus(const DeviceInfo& info, uint8_t status) {
  const uint8_t kind = status & 0xF0;
  if (kind == info.penStatusLow) return static_cast<uint8_t>((status & 0x0F) | 0xA0);
  if (kind == info.penStatusHigh) return static_cast<uint8_t>(status | kStatusLeaving);
  return std::nullopt;
}

}  // namespace dev

namespace {

constexpr DWORD kRequestGapMs = 30;
// Extra time a tablet needs before it takes a key or touch command.
constexpr DWORD kEnableDelayMs = 100;
constexpr uint16_t kProductWithoutKeys = 0x1005;

// Each request gets a freshly zeroed buffer, so an answer shorter than the
// buffer (or none at all) decodes as zeros, never as the previous answer.
bool ReadIndexedString(dev::IDevice* device, ULONG index, std::span<uint8_t> buffer) {
  std::memset(buffer.data(), 0, buffer.size());
  return device != nullptr &&
         device->HidGetIndexedString(index, buffer.data(), static_cast<ULONG>(buffer.size()));
}

bool ReadStringDescriptor(dev::IDevice* device, UCHAR index, std::span<uint8_t> buffer) {
  std::memset(buffer.data(), 0, buffer.size());
  // The transferred count is not used; zeroing the buffer first makes a short answer decode as
  // trailing zeros.
  ULONG transferred = 0;
  return device != nullptr &&
         device->WinUsbGetStringDescriptor(index, 0, buffer.data(), static_cast<ULONG>(buffer.size()),
                                           transferred);
}

void SendCommand(CUsbConnection& connection, uint8_t command, uint8_t argument) {
  dev::CommandReport report = dev::BuildCommand(command, argument);
  connection.WriteCommand(report.data());
}

// Steps after the tablet info: firmware and the switch to pen data, with
// the key and touch reports enabled when the tablet has them.
int FinishHid(CUsbConnection& connection, svc::IClock& clock, DeviceInfo& info) {
  std::array<uint8_t, dev::kHidFirmwareBytes> firmware;
  if (!ReadIndexedString(connection.device(), dev::kHidFirmwareIndex, firmware)) {
    DWORD error = GetLastError();
    diag::Print("get firmware version error %d\n", static_cast<int>(error));
    return kTabletInfoFirmwareError;
  }
  // Overwrites the zero that GetTabletInfo stored just before calling.
  info.firmwareVersion = dev::DecodeFirmwareVersion(firmware);
  clock.Sleep(kRequestGapMs);
  SendCommand(connection, dev::kCommandReportMode, dev::kArgumentPenData);
  clock.Sleep(kRequestGapMs);
  // softkeyCount is only set by the HID info decoder, which is always the decoder on this path.
  if (info.hotkeyCount != 0 || info.softkeyCount != 0 || info.dialCount != 0) {
    clock.Sleep(kEnableDelayMs);
    SendCommand(connection, dev::kCommandKeys, dev::kArgumentEnable);
  }
  clock.Sleep(kRequestGapMs);
  if (info.touchCount != 0) {
    clock.Sleep(kEnableDelayMs);
    SendCommand(connection, dev::kCommandTouch, dev::kArgumentEnable);
  }
  return 0;
}

}  // namespace

int GetTabletInfo(CTabletRecord& tablet) {
  svc::IClock& clock = tablet.context.clock;
  DeviceInfo& info = tablet.info;
  CUsbConnection* connection = tablet.connection;
  // A null connection gives a null device, so the first read fails and returns before connection
  // is dereferenced below.
  dev::IDevice* device = connection != nullptr ? connection->device() : nullptr;
  const bool winUsb = connection != nullptr && connection->winUsbMode != 0;

  std::memset(info.modelName, 0, sizeof info.modelName);
  clock.Sleep(kRequestGapMs);

  // HID reads use only the first kHidProductBytes of this buffer.
  std::array<uint8_t, dev::kUsbProductBytes> product;  // large enough for both modes
  bool productRead =
      winUsb ? ReadStringDescriptor(device, dev::kUsbProductDescriptor, product)
             : ReadIndexedString(device, dev::kHidProductIndex,
                                 std::span<uint8_t>(product).first(dev::kHidProductBytes));
  clock.Sleep(kRequestGapMs);
  if (!productRead) {
    diag::Print("get model name error \n");
    return kTabletInfoModelNameError;
  }
  dev::ModelNameFromProduct(
      std::span<const uint8_t>(product).first(winUsb ? dev::kUsbProductBytes : dev::kHidProductBytes),
      winUsb, info.modelName);

  clock.Sleep(kRequestGapMs);
  if (!winUsb) {
    std::array<uint8_t, dev::kHidExtensionBytes> extension;
    // A failed extension read is not fatal.
    if (ReadIndexedString(device, dev::kHidExtensionIndex, extension)) {
      dev::DecodeHidExtension(extension, info);
    }
  }

  clock.Sleep(kRequestGapMs);
  if (winUsb) {
    std::array<uint8_t, dev::kUsbCoreInfoBytes> core;
    if (!ReadStringDescriptor(device, dev::kUsbCoreInfoDescriptor, core)) {
      diag::Print("get tablet cora info error \n");
      return kTabletInfoCoreInfoError;
    }
    dev::DecodeWinUsbCoreInfo(core, info);
    std::array<uint8_t, dev::kUsbKeyInfoBytes> keys;
    if (!ReadStringDescriptor(device, dev::kUsbKeyInfoDescriptor, keys)) {
      diag::Print("get tablet hotkey info error \n");
      return kTabletInfoKeyInfoError;
    }
    dev::DecodeWinUsbKeyInfo(keys, info);
  } else {
    std::array<uint8_t, dev::kHidInfoBytes> tabletInfo;
    if (!ReadIndexedString(device, dev::kHidInfoIndex, tabletInfo)) {
      diag::Print("get tablet info error \n");
      return kTabletInfoHidInfoError;
    }
    dev::DecodeHidTabletInfo(tabletInfo, info);
  }

  clock.Sleep(kRequestGapMs);
  // This model's express keys are not wired to anything.
  if (connection->vendorId == dev::kTabletVendor && connection->productId == kProductWithoutKeys) {
    info.hotkeyCount = 0;
  }

  // WinUsb tablets keep 0 here; HID tablets get the firmware value in FinishHid.
  info.firmwareVersion = 0;
  if (winUsb) {
    std::array<uint8_t, dev::kUsbPenDataBytes> answer;
    // Only the success of this request matters; its answer is not decoded.
    if (!ReadStringDescriptor(device, dev::kUsbPenDataDescriptor, answer)) {
      diag::Print("switch pen data error \n");
      return kTabletInfoPenDataError;
    }
  } else if (int result = FinishHid(*connection, clock, info); result != 0) {
    return result;
  }

  // Derived after every read succeeds, so a failed call leaves these fields as they were.
  info.newGeneration = dev::IsNewGeneration(connection->vendorId, connection->productId);
  dev::PenStatusTemplate status = dev::PenStatusTemplateFor(winUsb, connection->productId);
  info.penStatusLow = status.low;
  info.penStatusHigh = status.high;
  return 0;
}
