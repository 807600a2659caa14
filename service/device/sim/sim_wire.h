#pragma once
// The binary protocol between the simulated device platform (inside the
// service or a test) and TabletSim.exe. Every frame on the device pipe is a
// 32-bit body size followed by the body; a request body is a Request record
// plus its payload, a reply body a Reply record plus its payload. All values
// are little-endian. Both sides include this header, so a change here changes
// both ends at once; kProtocolVersion guards against a stale simulator.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace simwire {

constexpr uint32_t kProtocolVersion = 2;

// Bigger bodies are refused: no legitimate request or reply comes near it,
// and a corrupt size must not make either side allocate without bound.
constexpr uint32_t kMaxBody = 1u << 20;

enum class Op : uint16_t {
  Hello = 1,            // arg0: protocol version. Reply value0: version.
  Enumerate = 2,        // Reply payload: EnumEntry records.
  Open = 3,             // payload: UTF-16 path. Reply value0: handle.
  Close = 4,            // handle.
  HidString = 5,        // handle, arg0: index, arg1: buffer bytes. Reply payload: bytes.
  HidReportLength = 6,  // handle. Reply value0: input report length.
  WinUsbInitialize = 7,
  WinUsbInterface = 8,  // Reply payload: InterfaceSettings.
  WinUsbPipe = 9,       // arg0: endpoint index. Reply payload: PipeInfo.
  WinUsbString = 10,    // arg0: index, arg1: buffer bytes, small: language. Reply payload: bytes.
  WinUsbRelease = 11,
  Read = 12,            // small: pipe ID (0: ReadFile), arg0: buffer bytes, arg1: most reports
                        // wanted (0 counts as 1). Reply value0: report count; payload: the
                        // reports, each a 16-bit length and its bytes (ReportBatch).
  Write = 13,           // payload: bytes.
  OpenVirtualHid = 14,  // Reply value0: handle.
  Elevated = 15,        // Reply value0: 0 or 1.
  Subscribe = 16,       // Reply: acknowledgement; then Event frames follow on this pipe.
  Ack = 17,             // arg0: sequence number of the event that was handled.
};

enum class EventKind : uint32_t { Arrival = 1, Removal = 2 };

#pragma pack(push, 1)
struct Request {
  uint16_t op;
  uint16_t small;
  uint32_t handle;
  uint32_t arg0;
  uint32_t arg1;
};
static_assert(sizeof(Request) == 16);
static_assert(offsetof(Request, op) == 0);
static_assert(offsetof(Request, small) == 2);
static_assert(offsetof(Request, handle) == 4);
static_assert(offsetof(Request, arg0) == 8);
static_assert(offsetof(Request, arg1) == 12);

// error: 0 on success, else the Win32 error the real call would leave.
// Event frames use the same record: value0 = EventKind, value1 = sequence
// number, payload = the UTF-16 interface path.
struct Reply {
  uint32_t error;
  uint32_t value0;
  uint32_t value1;
};
static_assert(sizeof(Reply) == 12);
static_assert(offsetof(Reply, error) == 0);
static_assert(offsetof(Reply, value0) == 4);
static_assert(offsetof(Reply, value1) == 8);

// One present HID interface; followed by hardwareIdChars and then pathChars
// UTF-16 code units.
struct EnumEntry {
  uint8_t hasHardwareId;
  uint8_t hasPath;
  uint16_t hardwareIdChars;
  uint16_t pathChars;
  uint16_t reserved;
  uint32_t detailError;
};
static_assert(sizeof(EnumEntry) == 12);
static_assert(offsetof(EnumEntry, hasHardwareId) == 0);
static_assert(offsetof(EnumEntry, hasPath) == 1);
static_assert(offsetof(EnumEntry, hardwareIdChars) == 2);
static_assert(offsetof(EnumEntry, pathChars) == 4);
static_assert(offsetof(EnumEntry, reserved) == 6);
static_assert(offsetof(EnumEntry, detailError) == 8);

// The standard USB interface descriptor, byte for byte.
struct InterfaceSettings {
  uint8_t bLength;
  uint8_t bDescriptorType;
  uint8_t bInterfaceNumber;
  uint8_t bAlternateSetting;
  uint8_t bNumEndpoints;
  uint8_t bInterfaceClass;
  uint8_t bInterfaceSubClass;
  uint8_t bInterfaceProtocol;
  uint8_t iInterface;
};
static_assert(sizeof(InterfaceSettings) == 9);
static_assert(offsetof(InterfaceSettings, bNumEndpoints) == 4);
static_assert(offsetof(InterfaceSettings, iInterface) == 8);

struct PipeInfo {
  uint8_t pipeType;  // USBD_PIPE_TYPE
  uint8_t pipeId;
  uint16_t maximumPacketSize;
  uint8_t interval;
};
static_assert(sizeof(PipeInfo) == 5);
static_assert(offsetof(PipeInfo, pipeType) == 0);
static_assert(offsetof(PipeInfo, pipeId) == 1);
static_assert(offsetof(PipeInfo, maximumPacketSize) == 2);
static_assert(offsetof(PipeInfo, interval) == 4);
#pragma pack(pop)

// A body is the record followed by its payload.
template <typename Record>
inline std::vector<uint8_t> MakeBody(const Record& record, const void* payload = nullptr,
                                     size_t payloadBytes = 0) {
  std::vector<uint8_t> body(sizeof(Record) + payloadBytes);
  std::memcpy(body.data(), &record, sizeof(Record));
  if (payloadBytes != 0) std::memcpy(body.data() + sizeof(Record), payload, payloadBytes);
  return body;
}

// Splits a body into its record and payload; false when it is too short.
template <typename Record>
inline bool SplitBody(const std::vector<uint8_t>& body, Record& record,
                      std::vector<uint8_t>* payload = nullptr) {
  if (body.size() < sizeof(Record)) return false;
  std::memcpy(&record, body.data(), sizeof(Record));
  if (payload != nullptr) payload->assign(body.begin() + sizeof(Record), body.end());
  return true;
}

inline std::vector<uint8_t> WideBytes(const std::wstring& text) {
  std::vector<uint8_t> bytes(text.size() * sizeof(wchar_t));
  if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

inline std::wstring WideFromBytes(const uint8_t* bytes, size_t size) {
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes, text.size() * sizeof(wchar_t));
  return text;
}

static_assert(sizeof(wchar_t) == 2, "paths travel as UTF-16");

// The reports of one Read reply: every report that is due, up to the count
// asked for, in one exchange. A device sends up to 1000 reports a second, and
// one pipe round trip per report is what held the simulated path back.
constexpr uint32_t kMaxReportsPerRead = 64;

inline void AppendReport(std::vector<uint8_t>& payload, const std::vector<uint8_t>& report) {
  const uint16_t length = static_cast<uint16_t>(report.size());
  payload.push_back(static_cast<uint8_t>(length & 0xFF));
  payload.push_back(static_cast<uint8_t>(length >> 8));
  payload.insert(payload.end(), report.begin(), report.begin() + length);
}

// Splits a Read reply's payload into its reports; false when it is not
// `count` well-formed reports.
inline bool SplitReports(const std::vector<uint8_t>& payload, uint32_t count,
                         std::vector<std::vector<uint8_t>>& reports) {
  reports.clear();
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (payload.size() - at < 2) return false;
    const size_t length = payload[at] | (payload[at + 1] << 8);
    at += 2;
    if (payload.size() - at < length) return false;
    reports.emplace_back(payload.begin() + at, payload.begin() + at + length);
    at += length;
  }
  return at == payload.size();
}

}  // namespace simwire
