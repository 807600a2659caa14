#pragma once
// The device-information query: what a tablet says it is, read from string
// descriptors whose contents are binary, and the commands that switch it
// into the reporting mode the decoder expects. The byte layouts are plain
// decoders over the received buffers so every layout and every short or
// garbage answer can be tested without a device.

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "service/core/tablet_types.h"

class CTabletRecord;

namespace dev {

// HID indexed strings (no header) and their buffer sizes.
constexpr ULONG kHidProductIndex = 2;
constexpr ULONG kHidInfoIndex = 20;
constexpr ULONG kHidFirmwareIndex = 21;
constexpr ULONG kHidExtensionIndex = 22;
constexpr size_t kHidProductBytes = 64;
constexpr size_t kHidInfoBytes = 20;
constexpr size_t kHidFirmwareBytes = 6;
constexpr size_t kHidExtensionBytes = 20;

// WinUSB string descriptors (2-byte header included) and their buffer sizes.
constexpr UCHAR kUsbProductDescriptor = 6;
constexpr UCHAR kUsbCoreInfoDescriptor = 100;
constexpr UCHAR kUsbKeyInfoDescriptor = 122;
constexpr UCHAR kUsbPenDataDescriptor = 123;  // requesting it switches the tablet
constexpr size_t kUsbProductBytes = 128;
constexpr size_t kUsbCoreInfoBytes = 100;
constexpr size_t kUsbKeyInfoBytes = 100;
constexpr size_t kUsbPenDataBytes = 128;

// Command report: report ID 0x09, command, argument, six zero bytes.
constexpr size_t kCommandBytes = 9;
using CommandReport = std::array<uint8_t, kCommandBytes>;
CommandReport BuildCommand(uint8_t command, uint8_t argument);

constexpr uint8_t kCommandReportMode = 0x01;
constexpr uint8_t kCommandKeys = 0x02;
constexpr uint8_t kCommandTouch = 0x03;
constexpr uint8_t kArgumentPenData = 0x04;
constexpr uint8_t kArgumentEnable = 0x02;

// Each decoder reads only bytes inside the span; bytes beyond it count as 0.
// Extension string: wide coordinates and tilt.
void DecodeHidExtension(std::span<const uint8_t> bytes, DeviceInfo& info);
// Tablet info in the narrow or wide layout, chosen by info.wideCoordinates.
void DecodeHidTabletInfo(std::span<const uint8_t> bytes, DeviceInfo& info);
// WinUSB core info (descriptor 100).
void DecodeWinUsbCoreInfo(std::span<const uint8_t> bytes, DeviceInfo& info);
// WinUSB key info (descriptor 122): hotkeys and dial; no touch; softkeys kept.
void DecodeWinUsbKeyInfo(std::span<const uint8_t> bytes, DeviceInfo& info);
uint32_t DecodeFirmwareVersion(std::span<const uint8_t> bytes);

// The UTF-16LE product string, up to its first zero, converted with the
// thread's ANSI code page and cut to 31 bytes on a character boundary.
// withHeader: the bytes start with the 2-byte descriptor header, which is
// not part of the name.
void ModelNameFromProduct(std::span<const uint8_t> bytes, bool withHeader, char (&name)[32]);

// Pen displays: every WinUSB tablet and the 0x3A17 products above 0x1000.
uint8_t IsNewGeneration(uint16_t vendorId, uint16_t productId);

struct PenStatusTemplate {
  uint8_t low;   // pen in range, tip and buttons up
  uint8_t high;  // pen leaving the range
};
PenStatusTemplate PenStatusTemplateFor(bool winUsb, uint16_t productId);

// A WinUSB tablet's pen status as a HID tablet reports it, told by its upper
// four bits against the tablet's status template: in range, the button bits
// under 0xA0; leaving, the status with 0xC0 set. Any other upper half names
// no pen state (nullopt), and the caller keeps the status it had.
std::optional<uint8_t> HidFormOfWinUsbStatus(const DeviceInfo& info, uint8_t status);

}  // namespace dev

// Failure codes of GetTabletInfo, each with its own diagnostic line.
constexpr int kTabletInfoModelNameError = -1;
constexpr int kTabletInfoHidInfoError = -2;
constexpr int kTabletInfoCoreInfoError = -3;
constexpr int kTabletInfoKeyInfoError = -4;
constexpr int kTabletInfoFirmwareError = -5;
constexpr int kTabletInfoPenDataError = -6;
// Not a query failure: CTabletRecord::Initialize when a thread cannot be started.
constexpr int kTabletThreadError = -7;

// Reads the device information into tablet.info and switches the tablet to
// pen data. Runs at creation and again after resume from sleep (a tablet
// that lost power forgets its mode). Every wait goes through the context's
// clock. Returns 0 or one of the codes above; on failure the fields keep
// what was read so far. A tablet without a connection fails with -1.
int GetTabletInfo(CTabletRecord& tablet);
