#pragma once
// A tablet model: everything the simulator needs to play one kind of device,
// read from a small "key = value" text file (format in README.md).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class DeviceMode { Hid, WinUsb };

struct Endpoint {
  uint8_t pipeId = 0;    // bit 7 set: IN endpoint
  uint8_t pipeType = 3;  // USBD_PIPE_TYPE: 0 control, 1 isochronous, 2 bulk, 3 interrupt
  uint16_t maxPacketSize = 0;
  uint8_t interval = 0;
};

using Bytes = std::vector<uint8_t>;

struct TabletModel {
  std::string key;  // what `plug` names it by: the file name without ".model"
  std::string name;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  DeviceMode mode = DeviceMode::Hid;

  // How the device shows up in the HID interface list. A missing hardware
  // ID or path plays a failed property or interface-detail read.
  std::optional<std::wstring> hardwareId;
  std::wstring path;
  bool hasPath = true;
  uint32_t pathError = 0;  // GetLastError of the failed detail read

  uint32_t openError = 0;  // nonzero: opening the interface fails with it

  // Length of every report the tablet sends; in HID mode also what the HID
  // capabilities report. Empty: the capabilities cannot be read.
  std::optional<uint16_t> reportLength;

  // Raw answers, keyed by index. An index that is absent fails.
  std::map<uint32_t, Bytes> hidStrings;      // HID indexed strings, no header
  std::map<uint32_t, Bytes> usbDescriptors;  // WinUSB string descriptors, with header

  std::vector<Endpoint> endpoints;  // WinUSB interface 0, in order
  uint8_t interfaceNumber = 0;      // from the "MI_xx" part of the hardware ID

  // How pen reports are laid out and which statuses a stroke uses.
  bool wideCoordinates = false;
  bool tilt = false;
  uint8_t penInRange = 0xA0;
  uint8_t penLeaving = 0xC0;
};

// Parses a model file's text. `key` becomes the model's key. On failure
// returns false and says what was wrong, with its line number.
bool ParseModel(std::string_view text, const std::string& key, TabletModel& model,
                std::string& error);

// Reads "<dir>\<key>.model". Keys may name a subfolder ("test/no_product")
// but never leave the folder.
bool LoadModel(const std::wstring& dir, const std::string& key, TabletModel& model,
               std::string& error);

// Shared by the model and command parsers.
bool ParseNumber(std::string_view text, uint64_t& value);
bool ParseSignedNumber(std::string_view text, int64_t& value);
// Hex bytes, separated by blanks or not ("09 41", "0941"); empty is valid.
bool ParseHexBytes(std::string_view text, Bytes& bytes);
// The blank-separated words of a line (command lines, record lines).
std::vector<std::string_view> SplitWords(std::string_view line);
std::string FormatHexBytes(const Bytes& bytes);

}  // namespace sim
