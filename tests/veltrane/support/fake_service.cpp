/*
 * Plays the service's side of the settings pipe on a background thread, and optionally runs a
 * second thread that owns a hidden window of the service's class. Serve creates one message-mode
 * pipe instance at a time, reads each request into a 64 KiB buffer, records it, and then either
 * misbehaves as SetFault asked or answers with what Reply builds from the listed tablets. Tablets,
 * recorded requests and faults are shared between the test thread and the server thread under
 * mutex_; the stop_ event ends every wait in Serve. StopPipe and StartPipe can be called in turn
 * to simulate a service that goes away and comes back.
 */
#include "tests/veltrane/support/fake_service.h"

#include <cstring>

#include "common/messages.h"
#include "common/pipe_lists.h"
#include "common/session_name.h"
#include "tools/harness/ui_driver.h"

namespace fake {

namespace {

using Header = corvex::PipeHeader;

// Copies the value's bytes in host layout, so each record is sent exactly as its struct is laid
// out in memory.
template <class T>
void Append(std::vector<uint8_t>& out, const T& value) {
  const size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

std::vector<uint8_t> Framed(uint16_t command, const std::vector<uint8_t>& record) {
  return corvex::FrameMessage(static_cast<corvex::PipeCommand>(command), record.data(), record.size());
}

// The count written into the record and the number of entries that follow are separate arguments
// so they can disagree on purpose. Entries carry function numbers 1 to entries, and everything
// else in them is zero.
std::vector<uint8_t> AssignmentList(uint64_t handle, int32_t profile, uint32_t count, uint32_t entries) {
  std::vector<uint8_t> record;
  Append(record, corvex::AssignmentListRecord{handle, profile, count});
  corvex::AssignmentEntry entry = {};
  for (uint32_t i = 0; i < entries; ++i) {
    entry.function = static_cast<int32_t>(i + 1);
    Append(record, entry);
  }
  return record;
}

// Waits for an overlapped operation or the stop event; false on stop.
bool Await(HANDLE file, OVERLAPPED& overlapped, HANDLE stop, DWORD* transferred) {
  HANDLE both[2] = {overlapped.hEvent, stop};
  DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  // On stop, the cancelled operation is waited for before returning, because the OVERLAPPED lives
  // on the caller's stack and the system could still write to it.
  if (which != WAIT_OBJECT_0) {
    CancelIoEx(file, &overlapped);
    GetOverlappedResult(file, &overlapped, transferred, TRUE);
    return false;
  }
  // ERROR_MORE_DATA counts as success: a message longer than the buffer is taken as read, and its
  // remaining bytes come with the next ReadFile.
  return GetOverlappedResult(file, &overlapped, transferred, FALSE) != FALSE ||
         GetLastError() == ERROR_MORE_DATA;
}

LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  // Posting quit is what makes GetMessageW in WindowLoop return 0, which ends the window thread so
  // the destructor's join can finish.
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// A body shorter than 8 bytes reads as handle 0, matching how Reply parses the handle.
uint64_t Request::Handle() const {
  uint64_t handle = 0;
  if (body.size() >= sizeof handle) std::memcpy(&handle, body.data(), sizeof handle);
  return handle;
}

FakeService::FakeService(std::wstring pipeName, bool serviceWindow)
    : pipeName_(pipeName.empty() ? corvex::SessionPipeName(L"\\\\.\\pipe\\VeltraneMessage") : pipeName) {
  if (serviceWindow) {
    windowThread_ = std::thread([this] { WindowLoop(); });
    // Blocks until the window thread has published its window, so the application sees the service
    // as running as soon as construction returns.
    ui::WaitFor([this] { return window_.load() != nullptr; }, 10000);
  }
  StartPipe();
}

FakeService::~FakeService() {
  // The pipe is stopped before the window closes, and the window thread is joined only after
  // WM_CLOSE has been posted to it.
  StopPipe();
  if (HWND window = window_.load()) PostMessageW(window, WM_CLOSE, 0, 0);
  if (windowThread_.joinable()) windowThread_.join();
}

void FakeService::WindowLoop() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = ServiceWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = corvex::kServiceWindowClass;
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, corvex::kServiceWindowClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  window_.store(window);
  MSG message;
  while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

void FakeService::StartPipe() {
  // Calling this while the server runs does nothing; a stopped service can be restarted because
  // StopPipe leaves server_ not joinable.
  if (server_.joinable()) return;
  // Manual-reset, so once set it stays signalled for every wait in Serve until StopPipe closes it.
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  server_ = std::thread([this, ready] {
    SetEvent(ready);
    Serve();
  });
  WaitForSingleObject(ready, 5000);
  CloseHandle(ready);
  // The first instance exists once the thread has made it.
  ui::WaitFor([this] { return WaitNamedPipeW(pipeName_.c_str(), 0) || GetLastError() == ERROR_SEM_TIMEOUT; },
            5000);
}

void FakeService::StopPipe() {
  if (!server_.joinable()) return;
  // Serve checks stop_ in every wait, so the join returns even during a Stall fault or a pending
  // connect.
  SetEvent(stop_);
  server_.join();
  CloseHandle(stop_);
  stop_ = nullptr;
}

void FakeService::Serve() {
  // One manual-reset event serves connect, read and write in turn; it is reset before each
  // operation that reuses it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) {
    HANDLE pipe = CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    // Failing to create an instance ends the server thread just as a stop would.
    if (pipe == INVALID_HANDLE_VALUE) break;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    ResetEvent(event);
    DWORD transferred = 0;
    bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
    DWORD error = GetLastError();
    if (!connected && error == ERROR_IO_PENDING) {
      connected = Await(pipe, overlapped, stop_, &transferred);
    } else if (!connected && error == ERROR_PIPE_CONNECTED) {
      connected = true;
    }
    bool stopping = WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0;
    // Serves one client's requests in order until the client leaves or stop is signalled; then the
    // instance is closed and a fresh one is created for the next client.
    while (connected && !stopping) {
      std::vector<uint8_t> buffer(65536);
      ResetEvent(event);
      overlapped = {};
      overlapped.hEvent = event;
      DWORD read = 0;
      if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) &&
          GetLastError() != ERROR_IO_PENDING) {
        break;
      }
      if (!Await(pipe, overlapped, stop_, &read)) {
        stopping = WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0;
        break;
      }
      // A message shorter than a header is ignored and gets no answer; the body is everything
      // after the first 4 bytes.
      if (read < 4) continue;
      Header header;
      std::memcpy(&header, buffer.data(), sizeof header);
      std::vector<uint8_t> body(buffer.begin() + 4, buffer.begin() + read);
      Fault fault = Fault::None;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is recorded before any fault applies, so even stalled or dropped requests
        // appear in Requests and Count.
        requests_.push_back({header.command, body});
        // Every entry is checked and the last match wins, so a later SetFault for the same command
        // overrides an earlier one; SetFault with Fault::None turns the fault off.
        for (const auto& [command, kind] : faults_) {
          if (command == header.command) fault = kind;
        }
      }
      std::vector<uint8_t> reply;
      bool answer = false;
      bool drop = false;
      switch (fault) {
        case Fault::Stall:
          // Holds the connection open and unanswered until the service stops.
          WaitForSingleObject(stop_, INFINITE);
          stopping = true;
          break;
        case Fault::ShortHeader:
          reply = {0x02, 0x00};
          answer = true;
          break;
        case Fault::TinyLength:
          Append(reply, Header{2, header.command});
          answer = true;
          break;
        case Fault::HugeLength:
          Append(reply, Header{0xFFFF, header.command});
          // The header claims 0xFFFF bytes, but only 64 are sent.
          reply.resize(64, 0);
          answer = true;
          break;
        case Fault::WrongCount: {
          std::vector<uint8_t> record = AssignmentList(0, 0, 5, 1);
          reply = Framed(header.command, record);
          answer = true;
          break;
        }
        case Fault::ReadAndClose:
          drop = true;
          break;
        case Fault::Late:
          if (WaitForSingleObject(stop_, 1500) == WAIT_OBJECT_0) {
            stopping = true;
            break;
          }
          // Waits 1500 ms, unless a stop arrives during the wait, before answering normally.
          reply = Reply(header.command, body, &answer);
          break;
        case Fault::None:
          reply = Reply(header.command, body, &answer);
          break;
      }
      // ReadAndClose ends up here without writing, so the client sees the connection close after
      // its request.
      if (stopping || drop) break;
      // Reply sets answer to false for commands it does not know, so those requests get no reply
      // at all.
      if (answer) {
        ResetEvent(event);
        overlapped = {};
        overlapped.hEvent = event;
        DWORD written = 0;
        if (!WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
          break;
        }
        if (!Await(pipe, overlapped, stop_, &written)) break;
      }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    if (stopping || WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) break;
  }
  CloseHandle(event);
}

const Tablet* FakeService::Find(uint64_t handle) const {
  for (const Tablet& tablet : tablets_) {
    if (tablet.handle == handle) return &tablet;
  }
  return nullptr;
}

// Runs on the server thread and takes mutex_ itself; Serve no longer holds the lock by this point,
// and the mutex is not recursive.
std::vector<uint8_t> FakeService::Reply(uint16_t command, const std::vector<uint8_t>& body, bool* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t handle = 0;
  if (body.size() >= 8) std::memcpy(&handle, body.data(), 8);
  int32_t profile = 0;
  if (body.size() >= 12) std::memcpy(&profile, body.data() + 8, 4);
  *answer = true;
  // The tablet count is sent as a bare uint32_t with no header, unlike every other reply.
  if (command == 0x1000) {
    std::vector<uint8_t> bare;
    Append(bare, static_cast<uint32_t>(tablets_.size()));
    return bare;  // no header
  }
  if (command == 0x1007) {
    // Here the first 4 bytes are an index, not a handle. Example: with two tablets listed, index 2
    // returns handle 0.
    uint32_t index = 0;
    if (body.size() >= 4) std::memcpy(&index, body.data(), 4);
    std::vector<uint8_t> record;
    Append(record, index < tablets_.size() ? tablets_[index].handle : uint64_t{0});
    return Framed(command, record);
  }
  const Tablet* tablet = Find(handle);
  Tablet none;
  // An unlisted handle is answered with a default-constructed Tablet's values rather than refused.
  const Tablet& t = tablet ? *tablet : none;
  std::vector<uint8_t> record;
  switch (command) {
    case 0x1001: {
      corvex::DeviceInfoRecord info = {};
      info.deviceHandle = handle;
      info.vendorId = t.vendorId;
      info.productId = t.productId;
      // Copies at most sizeof - 1 characters; the zeroed record keeps the name terminated even
      // when the model is longer.
      std::strncpy(info.modelName, t.model.c_str(), sizeof info.modelName - 1);
      Append(record, info);
      break;
    }
    case 0x1002: {
      corvex::DeviceCapsRecord caps = {};
      caps.deviceHandle = handle;
      caps.maxX = 32767;
      caps.maxY = 20000;
      caps.maxPressure = 8191;
      caps.hotkeyCount = t.hotkeys;
      caps.dialCount = t.dialGroups;
      Append(record, caps);
      break;
    }
    case 0x1003:
    case 0x200E: {  // the pen information, or its factory values
      corvex::PenInfoRecord pen = {handle, 0.0f, 0.5f, 0.5f, 1.0f, 200.0f, 0, 0};
      Append(record, pen);
      break;
    }
    case 0x1004:
    case 0x200F: {  // the factory work mode is the one it lists
      corvex::WorkModeRecord mode = {};
      mode.deviceHandle = handle;
      mode.workAreaRight = 32767;
      mode.workAreaBottom = 20000;
      mode.tabletWorkMode = t.workMode;
      mode.mouseRate = 5;
      Append(record, mode);
      break;
    }
    case 0x1005:
    case 0x2010: {  // likewise the factory screen mapping
      corvex::ScreenMapRecord map = {};
      map.deviceHandle = handle;
      map.screenMapRight = 1920;
      map.screenMapBottom = 1080;
      Append(record, map);
      break;
    }
    case 0x1008: {
      Append(record, corvex::AppListRecord{handle, t.profiles});
      for (uint32_t i = 0; i < t.profiles; ++i) {
        corvex::AppListEntry entry = {};
        // Entry 0 has an empty name and the others are App1.exe, App2.exe and so on; with profiles
        // 3 the list is "", App1.exe and App2.exe.
        std::wstring name = i == 0 ? L"" : L"App" + std::to_wstring(i) + L".exe";
        wcsncpy(entry.applicationName, name.c_str(), corvex::kApplicationNameUnits - 1);
        Append(record, entry);
      }
      break;
    }
    case 0x1016:  // the fine-mode frame over the primary screen, its hole in the middle
      Append(record, corvex::FineModeRectsReply{{0, 0, 1920, 1080}, {800, 400, 1120, 620}});
      break;
    case 0x1009:
    case 0x2012:  // the factory list, whatever entry was asked for
      record = AssignmentList(handle, profile, t.penButtons, t.penButtons);
      break;
    case 0x100A:
      record = AssignmentList(handle, profile, t.hotkeys, t.hotkeys);
      break;
    case 0x100D:
      record = AssignmentList(handle, profile, 0, 0);
      break;
    case 0x100B:
      // The count is the number of dial groups, while the entries number dialGroups ×
      // kDialGroupEntries.
      record = AssignmentList(handle, profile, t.dialGroups, t.dialGroups * corvex::kDialGroupEntries);
      break;
    case 0x100C:
      Append(record, corvex::TouchListRecord{handle, profile, 0});
      break;
    // The default commands answer with the factory list (the one the get
    // commands start with), whichever entry was asked for.
    case 0x2013:
      record = AssignmentList(handle, profile, t.hotkeys, t.hotkeys);
      break;
    case 0x2014:
      record = AssignmentList(handle, profile, t.dialGroups, t.dialGroups * corvex::kDialGroupEntries);
      break;
    case 0x1017:
      Append(record, corvex::CapturedPointsRecord{handle, t.captured[0], t.captured[1], t.captured[2], t.captured[3]});
      break;
    default:
      *answer = false;
      return {};
  }
  return Framed(command, record);
}

// Tablets are listed in insertion order, which decides the indexes that command 0x1007 resolves.
void FakeService::AddTablet(const Tablet& tablet) {
  std::lock_guard<std::mutex> lock(mutex_);
  tablets_.push_back(tablet);
}

// Removes only the first tablet with this handle.
void FakeService::RemoveTablet(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = tablets_.begin(); it != tablets_.end(); ++it) {
    if (it->handle == handle) {
      tablets_.erase(it);
      return;
    }
  }
}

void FakeService::ReplaceTablet(const Tablet& tablet) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Tablet& listed : tablets_) {
    // Every tablet with this handle is replaced; a handle that is not listed is ignored rather
    // than added.
    if (listed.handle == tablet.handle) listed = tablet;
  }
}

void FakeService::SetFault(uint16_t command, Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.emplace_back(command, fault);
}

// Returns a copy taken under the lock, so the caller can inspect it while the server keeps
// recording.
std::vector<Request> FakeService::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t FakeService::Count(uint16_t command) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Request& request : requests_) n += request.command == command;
  return n;
}

size_t FakeService::Count(uint16_t command, uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  // Compares the first 8 bytes of each body through Request::Handle; a body shorter than that
  // counts as handle 0.
  for (const Request& request : requests_) n += request.command == command && request.Handle() == handle;
  return n;
}

void FakeService::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

bool FakeService::PostToSettingsWindow(WPARAM code, LPARAM value) {
  // Finds the window by class and empty title; the message is posted, so this returns before the
  // window has handled it.
  HWND window = FindWindowW(corvex::kSettingsWindowClass, L"");
  return window != nullptr && PostMessageW(window, corvex::WM_SETTINGS_EVENT, code, value);
}

}  // namespace fake
