/*
 * Connects the settings application to the service and reads or changes a tablet's records over
 * the settings pipe. OpenPipe opens the pipe, starting the service at most once, and Run carries
 * every request, reconnecting once when the connection was gone before anything was written.
 * LoadDevice reads a tablet through fixed exchanges (one record back) and variable exchanges (a
 * list back). Apply sends the requests of a page's change and then the save, or reloads the tablet
 * when the service refuses. ReadDeviceList and CDeviceListReader read the tablet list, the reader
 * on a worker thread that owns the link until Take joins it.
 */
#include "settings_app/link/service_link.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/diag.h"
#include "common/messages.h"
#include "common/session_name.h"
#include "settings_app/document/document_codec.h"
#include "settings_app/resources/language.h"

namespace svclink {

namespace {

using corvex::PipeCommand;
using corvex::PipeStatus;

// Each connection attempt waits this long for a free pipe instance.
constexpr DWORD kConnectWaitMs = 1000;
// Another client holds the one pipe instance: attempts of a second each.
constexpr int kBusyAttempts = 10;
// Between two clients the service closes its instance and makes the next.
constexpr DWORD kReappearMs = 1000;

// Reads a T only when the buffer holds all of its bytes from offset; otherwise it returns a
// value-initialized T, so a 2-byte reply read as uint32_t gives 0.
template <class T>
T Read(const std::vector<uint8_t>& bytes, size_t offset = 0) {
  T value{};
  if (bytes.size() >= offset + sizeof value) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The request of a list: its head, at least at the record's initial size.
std::vector<uint8_t> ListRequest(uint64_t device, int32_t index, size_t initial) {
  // The buffer is zero-filled to the kind's initial size and only the head is written into its
  // start, so the request is never shorter than that size.
  std::vector<uint8_t> request(initial, 0);
  const corvex::AssignmentListRecord head{device, index, 0};
  std::memcpy(request.data(), &head, sizeof head);
  return request;
}

// Any kind other than dial and touch gets kAssignmentInitial.
size_t InitialSize(doc::ListKind kind) {
  switch (kind) {
    case doc::ListKind::kDial: return kDialInitial;
    case doc::ListKind::kTouch: return kTouchInitial;
    default: return kAssignmentInitial;
  }
}

// The connection was gone when a write was tried: nothing of it was sent.
bool PipeLost(DWORD error) {
  // Any other error, a time-out for one, is not taken as loss, so Run never resends a request the
  // service may already have read.
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED ||
         error == ERROR_INVALID_HANDLE;
}

}  // namespace

// Empty options are filled in here, and the write time-out equals the exchange time-out, so a
// write waits no longer than a reply.
CServiceLink::CServiceLink(LinkOptions options) : options_(std::move(options)) {
  if (options_.pipeName.empty()) options_.pipeName = corvex::SessionPipeName(corvex::kSettingsPipeBaseName);
  if (options_.servicePath.empty()) options_.servicePath = res::ProgramFolder() + L"\\Doskary.exe";
  client_.SetWriteTimeout(options_.exchangeTimeoutMs);
}

bool CServiceLink::ConnectPipe() { return OpenPipe(true); }

// The 1 ms wait succeeds when an instance is free; when it fails for any reason other than a
// missing pipe, the pipe exists with every instance taken.
bool CServiceLink::ServicePresent() const {
  if (FindWindowW(corvex::kServiceWindowClass, L"") != nullptr) return true;
  // A pipe whose every instance is taken (by us) is there too.
  return WaitNamedPipeW(options_.pipeName.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool CServiceLink::OpenPipe(bool mayStartService) {
  // Any earlier connection is closed first, so each call starts with a fresh Connect.
  client_.Close();
  // Looked up once: a service that ran before the call is never started, and only gets the busy
  // retries.
  const bool servicePresent = FindWindowW(corvex::kServiceWindowClass, L"") != nullptr;
  bool started = false;
  int busy = 0;
  const ULONGLONG reappearBy = GetTickCount64() + kReappearMs;
  for (;;) {
    // Starting waits a second per attempt; a reconnect waits the whole reappear window on its
    // first attempt.
    const PipeStatus status = client_.Connect(mayStartService ? kConnectWaitMs : kReappearMs, options_.pipeName);
    if (status == PipeStatus::kOk) return true;
    // kBroken ends the attempt at once, with or without starting allowed.
    if (status == PipeStatus::kBroken) {
      diag::Print("settings link: could not open the service's pipe (error %lu)\n", client_.lastError());
      return false;
    }
    if (!mayStartService) {
      // A reconnect: the restarted service's pipe may be missing or busy a moment.
      if (GetTickCount64() < reappearBy) {
        Sleep(20);
        continue;
      }
      return false;
    }
    // Busy attempts 1 to 9 retry while the service's window exists; the tenth falls through to the
    // start check.
    if (status == PipeStatus::kBusy && ++busy < kBusyAttempts &&
        FindWindowW(corvex::kServiceWindowClass, L"") != nullptr) {
      continue;  // the pipe exists but no instance was free within the second
    }
    // The service is launched at most once per call: after it, the loop retries, and a second
    // failure returns false here.
    if (servicePresent || started) return false;
    ShellExecuteW(nullptr, L"open", options_.servicePath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    started = true;
    Sleep(options_.startWaitMs);
  }
}

PipeStatus CServiceLink::Run(PipeCommand command, const void* record, size_t size, std::vector<uint8_t>* reply) {
  // Counted before connecting, so requests that never reach the pipe are counted too.
  ++exchanges_;
  bool reconnected = false;
  // A closed connection is reopened without starting the service; reconnected then blocks a second
  // reconnect within this request.
  if (!client_.connected()) {
    if (!OpenPipe(false)) return lastStatus_ = PipeStatus::kNotRunning;
    reconnected = true;
  }
  PipeStatus status = client_.Send(command, record, size);
  // At most one reconnect per request: only when the first write found the pipe gone and no reopen
  // happened yet.
  if (status != PipeStatus::kOk && !reconnected && PipeLost(client_.lastError()) && OpenPipe(false)) {
    // The service went away since the last request, before this one was
    // written; a new one is up.
    reconnected = true;
    status = client_.Send(command, record, size);
  }
  if (status == PipeStatus::kOk && reply != nullptr) {
    status = client_.ReadReply(command, *reply, options_.exchangeTimeoutMs);
  }
  // A reply refused whole leaves the stream in step; after any other
  // failure a late reply could be taken for the next request's.
  if (status != PipeStatus::kOk && client_.lastError() != ERROR_INVALID_DATA) client_.Close();
  // Reported only when the connection still stands, so a reopened pipe that failed again calls no
  // onReconnected.
  if (reconnected && client_.connected()) {
    ++reconnects_;
    if (onReconnected) onReconnected();
  }
  // Every request's result is kept, success included.
  return lastStatus_ = status;
}

bool CServiceLink::Send(PipeCommand command, const void* record, size_t size) {
  return Run(command, record, size, nullptr) == PipeStatus::kOk;
}

bool CServiceLink::Exchange(PipeCommand command, const void* record, size_t size, void* reply, size_t replySize) {
  std::vector<uint8_t> body;
  if (Run(command, record, size, &body) != PipeStatus::kOk) return false;
  // A reply of any other length is refused as kBroken and reply is untouched; the connection stays
  // open because Run succeeded.
  if (body.size() != replySize) {
    lastStatus_ = PipeStatus::kBroken;
    return false;
  }
  std::memcpy(reply, body.data(), replySize);
  return true;
}

bool CServiceLink::ExchangeVariable(PipeCommand command, const void* record, size_t size,
                                    std::vector<uint8_t>& body) {
  // Received apart, so body keeps its old contents when Run fails.
  std::vector<uint8_t> received;
  if (Run(command, record, size, &received) != PipeStatus::kOk) return false;
  body = std::move(received);
  return true;
}

uint32_t CServiceLink::GetDeviceCount() {
  std::vector<uint8_t> reply;
  // 0 both on failure and on a reply shorter than four bytes.
  if (Run(PipeCommand::GetDeviceCount, nullptr, 0, &reply) != PipeStatus::kOk) return 0;
  return Read<uint32_t>(reply);
}

uint64_t CServiceLink::GetDeviceHandle(uint32_t index) {
  uint64_t handle = 0;
  if (!Exchange(PipeCommand::GetDeviceHandle, &index, sizeof index, &handle, sizeof handle)) return 0;
  return handle;
}

void CServiceLink::LoadDevice(DeviceEntry& entry) {
  const uint64_t device = entry.deviceHandle;
  // The generation changes before any read, so identities taken before this load no longer match,
  // even when every exchange fails.
  entry.generation = NewGeneration();
  // Sends a copy carrying the device handle; the record is replaced only by a whole reply of its
  // own size.
  auto fixed = [&](PipeCommand command, auto& record) {
    auto copy = record;
    copy.deviceHandle = device;
    if (Exchange(command, &copy, sizeof copy, &copy, sizeof copy)) record = copy;
  };
  LoadDeviceInfo(entry);
  fixed(PipeCommand::GetDeviceCaps, entry.caps);
  fixed(PipeCommand::GetPenInfo, entry.pen);
  fixed(PipeCommand::GetScreenMap, entry.screenMap);
  fixed(PipeCommand::GetWorkMode, entry.workMode);

  // The list request is kAppListInitial zero bytes with the device handle in its first eight.
  std::vector<uint8_t> request(kAppListInitial, 0);
  std::memcpy(request.data(), &device, sizeof device);
  std::vector<uint8_t> appList;
  if (ExchangeVariable(PipeCommand::GetAppList, request.data(), request.size(), appList)) {
    doc::DecodeProfileList(appList, entry.profiles);
  }

  const uint32_t count = entry.AppCount();
  // Every profile index below AppCount() indexes entry.profiles, one request per list kind each.
  for (uint32_t k = 0; k < count; ++k) {
    for (size_t kind = 0; kind < doc::kListKinds; ++kind) {
      const auto list = static_cast<doc::ListKind>(kind);
      const std::vector<uint8_t> held = ListRequest(device, static_cast<int32_t>(k), InitialSize(list));
      std::vector<uint8_t> reply;
      if (ExchangeVariable(doc::CommandsOf(list).get, held.data(), held.size(), reply)) {
        doc::DecodeList(list, reply, entry.profiles[k].list(list));
      }
    }
  }
  // Profiles may have gone since the last load: the default profile then.
  if (entry.selectedProfile < 0 || entry.selectedProfile >= static_cast<int32_t>(count)) entry.selectedProfile = 0;
}

// Reads the device information alone, with the same copy-and-replace rule, and leaves the
// generation as it is.
void CServiceLink::LoadDeviceInfo(DeviceEntry& entry) {
  corvex::DeviceInfoRecord copy = entry.info;
  copy.deviceHandle = entry.deviceHandle;
  if (Exchange(PipeCommand::GetDeviceInfo, &copy, sizeof copy, &copy, sizeof copy)) entry.info = copy;
}

void CServiceLink::CommitDevice(const DeviceEntry& entry) {
  // The save takes just the device handle; its result is not passed on.
  Send(PipeCommand::SaveSettings, &entry.deviceHandle, sizeof entry.deviceHandle);
}

// The save follows only when every request of the change went through; the reload on failure also
// gives the entry a new generation.
bool CServiceLink::Apply(DeviceEntry& entry, const doc::Change& change) {
  if (Send(entry, change)) {
    CommitDevice(entry);
    return true;
  }
  // What the page holds may now differ from what the service holds: the
  // service's settings are read again and shown.
  LoadDevice(entry);
  return false;
}

bool CServiceLink::BeginCalibration(uint64_t deviceHandle) {
  return Send(PipeCommand::BeginCalibration, &deviceHandle, sizeof deviceHandle);
}

bool CServiceLink::EndCalibration(uint64_t deviceHandle, const std::optional<doc::CalibrationResult>& result) {
  // Without a result, calibrated is 0 and the coefficients stay zero.
  corvex::CalibrationRecord record{};
  record.deviceHandle = deviceHandle;
  record.calibrated = result ? 1 : 0;
  if (result) {
    record.kX = result->kX;
    record.kY = result->kY;
    record.kcLX = result->kcLX;
    record.kcLY = result->kcLY;
  }
  return Send(PipeCommand::SetCalibration, &record, sizeof record);
}

bool CServiceLink::BeginPointCapture(uint64_t deviceHandle) {
  return Send(PipeCommand::BeginPointCapture, &deviceHandle, sizeof deviceHandle);
}

bool CServiceLink::EndPointCapture(uint64_t deviceHandle, doc::CapturedTaps* taps) {
  corvex::CapturedPointsRecord reply{};
  reply.deviceHandle = deviceHandle;
  // The request is the bare handle; the reply must be one whole CapturedPointsRecord, and taps may
  // be null.
  if (!Exchange(PipeCommand::GetCapturedPoints, &deviceHandle, sizeof deviceHandle, &reply, sizeof reply)) {
    return false;
  }
  if (taps != nullptr) *taps = {reply.firstX, reply.firstY, reply.secondX, reply.secondY};
  return true;
}

bool CServiceLink::ResetList(DeviceEntry& entry, const doc::ListDefault& request) {
  // A profile outside the list sends nothing and answers false.
  if (request.profile < 0 || static_cast<size_t>(request.profile) >= entry.profiles.size()) return false;
  const corvex::DefaultListRequest record{entry.deviceHandle, request.profile, request.entry};
  std::vector<uint8_t> reply;
  // True only when the exchange succeeds and the reply decodes into the profile's list.
  return ExchangeVariable(doc::CommandsOf(request.kind).reset, &record, sizeof record, reply) &&
         doc::DecodeList(request.kind, reply, entry.profiles[static_cast<size_t>(request.profile)].list(request.kind));
}

// Each change alternative updates the entry only after the service took its requests.
bool CServiceLink::Send(DeviceEntry& entry, const doc::Change& change) {
  const uint64_t device = entry.deviceHandle;
  // A fixed record goes with the tablet's handle and is held once sent.
  auto fixed = [&](PipeCommand command, auto record, auto& held) {
    record.deviceHandle = device;
    if (!Send(command, &record, sizeof record)) return false;
    held = record;
    return true;
  };
  if (const auto* pen = std::get_if<doc::PenChange>(&change)) return fixed(PipeCommand::SetPenInfo, pen->pen, entry.pen);
  if (const auto* mode = std::get_if<doc::WorkModeChange>(&change)) {
    return fixed(PipeCommand::SetWorkMode, mode->mode, entry.workMode);
  }
  if (const auto* map = std::get_if<doc::ScreenMapChange>(&change)) {
    return fixed(PipeCommand::SetUserSettingScreenMapInfo, map->map, entry.screenMap);
  }
  if (const auto* list = std::get_if<doc::ListChange>(&change)) {
    if (list->profile < 0 || static_cast<size_t>(list->profile) >= entry.profiles.size()) return false;
    const std::vector<uint8_t> record = doc::EncodeList(list->kind, device, list->profile, list->entries);
    if (!Send(doc::CommandsOf(list->kind).set, record.data(), record.size())) return false;
    entry.profiles[static_cast<size_t>(list->profile)].list(list->kind) = list->entries;
    return true;
  }
  if (const auto* profiles = std::get_if<doc::ProfilesChange>(&change)) {
    // Requests go in order; the first refused one stops the rest and leaves entry.profiles as it
    // was.
    for (const doc::Exchange& exchange : doc::EncodeProfiles(device, profiles->profiles)) {
      if (!Send(exchange.command, exchange.record.data(), exchange.record.size())) return false;
    }
    entry.profiles = profiles->profiles;
    return true;
  }
  if (const auto* reset = std::get_if<doc::ListDefault>(&change)) return ResetList(entry, *reset);
  // The pen's defaults come back in the reply; then profile 0's pen-button list is reset too,
  // unless there are no profiles.
  if (std::holds_alternative<doc::PenDefaults>(change)) {
    corvex::PenInfoRecord pen = entry.pen;
    pen.deviceHandle = device;
    if (!Exchange(PipeCommand::DefaultPenInfo, &pen, sizeof pen, &pen, sizeof pen)) return false;
    entry.pen = pen;
    return entry.profiles.empty() || ResetList(entry, {doc::ListKind::kPenButtons, 0, -1});
  }
  if (const auto* map = std::get_if<doc::MapDefaults>(&change)) {
    // A pen display keeps its work mode but has its calibration reset; any other tablet has its
    // work mode reset and no calibration request.
    if (!map->penDisplay) {
      corvex::WorkModeRecord mode = entry.workMode;
      if (!Exchange(PipeCommand::DefaultWorkMode, &device, sizeof device, &mode, sizeof mode)) return false;
      entry.workMode = mode;
    }
    corvex::ScreenMapRecord screen = entry.screenMap;
    if (!Exchange(PipeCommand::DefaultScreenMap, &device, sizeof device, &screen, sizeof screen)) return false;
    entry.screenMap = screen;
    return !map->penDisplay || Send(PipeCommand::DefaultCalibration, &device, sizeof device);
  }
  // Any other alternative answers false, so Apply reloads the tablet.
  return false;
}

std::vector<std::unique_ptr<DeviceEntry>> ReadDeviceList(CServiceLink& link) {
  std::vector<std::unique_ptr<DeviceEntry>> entries;
  const uint32_t count = link.GetDeviceCount();
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t handle = link.GetDeviceHandle(i);
    // A tablet that left between the count and this request has handle 0.
    if (handle == 0) continue;
    auto entry = std::make_unique<DeviceEntry>();
    entry->deviceHandle = handle;
    // Only the first tablet is read whole; the others get their information alone, and
    // recordsLoaded is set by none of them here.
    if (entries.empty()) {
      link.LoadDevice(*entry);
    } else {
      link.LoadDeviceInfo(*entry);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

CDeviceListReader::~CDeviceListReader() {
  // Joined so the worker never outlives the object whose members it writes.
  if (worker_.joinable()) worker_.join();
}

void CDeviceListReader::Start(CServiceLink& link) {
  // A second Start while a read is pending is ignored.
  if (pending_) return;
  pending_ = true;
  try {
    worker_ = std::thread([this, &link] {
      link.ConnectPipe();
      entries_ = ReadDeviceList(link);
    });
  } catch (const std::system_error&) {
    // No thread to spare: the same reads, in line.
    link.ConnectPipe();
    entries_ = ReadDeviceList(link);
  }
}

std::vector<std::unique_ptr<DeviceEntry>> CDeviceListReader::Take() {
  // Take without Start returns an empty list; after a take entries_ is moved-from.
  if (worker_.joinable()) worker_.join();
  pending_ = false;
  return std::move(entries_);
}

}  // namespace svclink
