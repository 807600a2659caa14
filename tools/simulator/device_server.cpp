/*
 * Serves the device pipe of the service's simulated device platform: framed requests over a
 * byte-mode pipe, each answered by one framed reply built from a Bench call. AcceptLoop waits for
 * clients on overlapped instances and runs a DeviceSession for each on a detached thread; the
 * session receives a frame, splits it into a Request and payload, and dispatches on the op. Read
 * holds its request until reports are due, and Subscribe turns the connection into an event stream
 * the client acknowledges, after which the session ends. Any handler returning false ends the
 * session.
 */
#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/simulator/servers.h"
#include "service/device/sim/sim_channel.h"

namespace sim {
namespace {

using simwire::FrameChannel;
using simwire::Op;

// A reply the client does not take within this long means it is gone.
constexpr DWORD kSendTimeoutMs = 10000;
// In and out buffer sizes of each pipe instance.
constexpr DWORD kPipeBufferBytes = 64 * 1024;

// Unlike the control pipe, instances are overlapped; WaitForClient waits on the connect through an
// event.
HANDLE CreateInstance(const std::wstring& name, bool first) {
  return CreateNamedPipeW(name.c_str(),
                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                              (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                          kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
}

// Blocks until a client connects: ERROR_PIPE_CONNECTED means one already has, ERROR_IO_PENDING
// waits for the connect to finish. The event is closed on every path that created it.
bool WaitForClient(HANDLE pipe) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return false;
  bool connected = ConnectNamedPipe(pipe, &ov) != FALSE;
  if (!connected) {
    const DWORD error = GetLastError();
    DWORD ignored = 0;
    if (error == ERROR_PIPE_CONNECTED) connected = true;
    else if (error == ERROR_IO_PENDING) connected = GetOverlappedResult(pipe, &ov, &ignored, TRUE) != FALSE;
  }
  CloseHandle(ov.hEvent);
  return connected;
}

// One client connection: requests in, one reply each, until the client
// goes away or breaks the protocol.
class DeviceSession {
 public:
  // `channel_` frames all traffic on the connected pipe.
  DeviceSession(Bench& bench, HANDLE pipe) : bench_(bench), channel_(pipe) {}

  // Ends on the first receive that is not a frame, a body that does not split into a request, or a
  // handler returning false.
  void Run() {
    for (;;) {
      std::vector<uint8_t> body;
      if (channel_.Receive(body, INFINITE) != FrameChannel::Result::Frame) return;
      simwire::Request request{};
      std::vector<uint8_t> payload;
      if (!simwire::SplitBody(body, request, &payload)) return;
      if (!Handle(request, payload)) return;
    }
  }

 private:
  // Each reply carries an error code, two values and an optional payload; a send not finished
  // within kSendTimeoutMs returns false and so ends the session.
  bool Reply(uint32_t error, uint32_t value0 = 0, uint32_t value1 = 0, const Bytes& payload = {}) {
    simwire::Reply reply{error, value0, value1};
    return channel_.Send(simwire::MakeBody(reply, payload.data(), payload.size()), kSendTimeoutMs);
  }

  // On error only the code goes back; otherwise the record's raw bytes are the payload, so both
  // ends must share the struct's layout.
  template <typename Record>
  bool ReplyRecord(uint32_t error, const Record& record) {
    if (error != 0) return Reply(error);
    Bytes payload(sizeof(Record));
    std::memcpy(payload.data(), &record, sizeof(Record));
    return Reply(0, 0, 0, payload);
  }

  // For Open and OpenVirtualHid the bench writes the new handle into `handle`.
  bool Handle(const simwire::Request& request, const std::vector<uint8_t>& payload) {
    uint32_t handle = request.handle;
    switch (static_cast<Op>(request.op)) {
      case Op::Hello:
        // The server's version goes back whether or not the client's matches, with
        // ERROR_REVISION_MISMATCH on a mismatch.
        return Reply(request.arg0 == simwire::kProtocolVersion ? 0 : ERROR_REVISION_MISMATCH,
                     simwire::kProtocolVersion);
      case Op::Enumerate:
        return Reply(0, 0, 0, EnumeratePayload());
      case Op::Open: {
        // The payload is the wide-character interface path; the handle is returned only on
        // success.
        uint32_t error = bench_.Open(simwire::WideFromBytes(payload.data(), payload.size()), handle);
        return Reply(error, error == 0 ? handle : 0);
      }
      case Op::Close:
        bench_.Close(handle);
        return Reply(0);
      case Op::HidString: {
        Bytes bytes;
        uint32_t error = bench_.HidString(handle, request.arg0, request.arg1, bytes);
        return Reply(error, 0, 0, bytes);
      }
      case Op::HidReportLength: {
        uint16_t length = 0;
        uint32_t error = bench_.HidReportLength(handle, length);
        return Reply(error, length);
      }
      case Op::WinUsbInitialize:
        return Reply(bench_.WinUsbInitialize(handle));
      case Op::WinUsbInterface: {
        simwire::InterfaceSettings settings{};
        uint32_t error = bench_.WinUsbInterface(handle, settings);
        return ReplyRecord(error, settings);
      }
      case Op::WinUsbPipe: {
        simwire::PipeInfo info{};
        uint32_t error = bench_.WinUsbPipe(handle, request.arg0, info);
        return ReplyRecord(error, info);
      }
      case Op::WinUsbString: {
        Bytes bytes;
        uint32_t error = bench_.WinUsbString(handle, request.arg0, request.arg1, bytes);
        return Reply(error, 0, 0, bytes);
      }
      case Op::WinUsbRelease:
        bench_.WinUsbRelease(handle);
        return Reply(0);
      case Op::Read:
        return ServeRead(request);
      case Op::Write:
        return Reply(bench_.Write(handle, payload));
      case Op::OpenVirtualHid: {
        uint32_t error = bench_.OpenVirtualHid(handle);
        return Reply(error, error == 0 ? handle : 0);
      }
      case Op::Elevated:
        // value0 is 1 when the bench reports elevated, else 0.
        return Reply(0, bench_.Elevated() ? 1 : 0);
      case Op::Subscribe:
        // The subscription keeps the connection until it ends; the session then ends with it.
        ServeSubscription();
        return false;
      case Op::Ack:
        // Ack outside a subscription breaks the protocol and ends the session.
        return false;  // only valid on a subscription
    }
    // An op value outside the cases gets ERROR_INVALID_FUNCTION and the session carries on.
    return Reply(ERROR_INVALID_FUNCTION);
  }

  // For each present interface: an EnumEntry, then the hardware id's characters, then the path's,
  // with the character counts in the entry telling the client where each string ends. A missing
  // hardware id gives hasHardwareId 0 and zero characters; counts are cast to 16 bits.
  Bytes EnumeratePayload() {
    Bytes payload;
    for (const PresentInterface& present : bench_.Enumerate()) {
      simwire::EnumEntry entry{};
      const std::wstring hardwareId = present.hardwareId.value_or(L"");
      entry.hasHardwareId = present.hardwareId ? 1 : 0;
      entry.hasPath = present.hasPath ? 1 : 0;
      entry.hardwareIdChars = static_cast<uint16_t>(hardwareId.size());
      entry.pathChars = static_cast<uint16_t>(present.path.size());
      entry.detailError = present.pathError;
      Bytes record = simwire::MakeBody(entry);
      Bytes id = simwire::WideBytes(hardwareId);
      Bytes path = simwire::WideBytes(present.path);
      payload.insert(payload.end(), record.begin(), record.end());
      payload.insert(payload.end(), id.begin(), id.end());
      payload.insert(payload.end(), path.begin(), path.end());
    }
    return payload;
  }

  // Holds the request until a report is due, the device goes, or the
  // client hangs up; the client keeps its read outstanding meanwhile.
  bool ServeRead(const simwire::Request& request) {
    // Marks a read as outstanding on this handle for as long as the request is held; TakeReport
    // also receives it.
    Bench::ReadScope outstanding(bench_, request.handle);
    for (;;) {
      // The batch size asked for, clamped: arg1 0 becomes 1, and anything above kMaxReportsPerRead
      // becomes that cap.
      const uint32_t most = std::min(std::max(request.arg1, 1u), simwire::kMaxReportsPerRead);
      ReadOutcome outcome = bench_.TakeReport(request.handle, static_cast<uint8_t>(request.small),
                                              request.arg0, most, &outstanding);
      if (outcome.kind == ReadOutcome::Report) {
        std::vector<Bytes> reports;
        reports.push_back(std::move(outcome.report));
        for (Bytes& report : outcome.later) reports.push_back(std::move(report));
        Bytes payload;
        for (const Bytes& report : reports) simwire::AppendReport(payload, report);
        // value0 is the report count and the payload holds the reports appended one after another.
        if (Reply(0, static_cast<uint32_t>(reports.size()), 0, payload)) return true;
        // The reader hung up (a cancelled read) as its reports were taken.
        bench_.PutBack(request.handle, std::move(reports));
        return false;
      }
      if (outcome.kind == ReadOutcome::Fail) return Reply(outcome.error);
      // Nothing due yet: wait on the channel for waitMs or until the wake event fires; any frame
      // from the client ends the read.
      std::vector<uint8_t> unexpected;
      const auto result = channel_.Receive(unexpected, outcome.waitMs, outcome.wake);
      // A wake or a timeout means a report may now be due, so TakeReport is asked again.
      if (result == FrameChannel::Result::Interrupted || result == FrameChannel::Result::TimedOut) {
        continue;
      }
      return false;  // hung up, or spoke while its read was outstanding
    }
  }

  void ServeSubscription() {
    // The first Reply(0) confirms the subscription before any event is sent.
    auto subscription = bench_.Subscribe();
    bool open = Reply(0);
    while (open) {
      DeviceEvent event;
      // Sends every pending event, one reply each with kind, sequence and path, before waiting
      // again.
      while (open && bench_.NextEvent(*subscription, event)) {
        Bytes path = simwire::WideBytes(event.path);
        open = Reply(0, static_cast<uint32_t>(event.kind), event.sequence, path);
      }
      if (!open) break;
      std::vector<uint8_t> body;
      // Waits either for the client's Ack or for the subscription's signal that new events
      // arrived.
      const auto result = channel_.Receive(body, INFINITE, subscription->signal());
      if (result == FrameChannel::Result::Interrupted) continue;
      simwire::Request ack{};
      if (result != FrameChannel::Result::Frame || !simwire::SplitBody(body, ack) ||
          static_cast<Op>(ack.op) != Op::Ack) {
        break;
      }
      // arg0 of the Ack is passed to the bench as what the client acknowledged.
      bench_.Acknowledge(*subscription, ack.arg0);
    }
    // Reached on every way out of the loop.
    bench_.Unsubscribe(subscription);
  }

  Bench& bench_;
  FrameChannel channel_;
};

void AcceptLoop(Bench& bench, std::wstring name, HANDLE pipe) {
  for (;;) {
    const bool connected = WaitForClient(pipe);
    // The next instance before anything else: an opened device connects its
    // read link right behind its request link, and would otherwise wait for
    // a thread to start first.
    HANDLE next = CreateInstance(name, false);
    // The error is read right away, before later calls can replace it.
    const DWORD createError = GetLastError();
    if (connected) {
      // The thread's session takes over `pipe`; `bench` is captured by reference and must outlive
      // the thread.
      std::thread([&bench, pipe] { DeviceSession(bench, pipe).Run(); }).detach();
    } else {
      CloseHandle(pipe);
    }
    if (next == INVALID_HANDLE_VALUE) {
      printf("TabletSim: cannot create another device pipe instance (%lu)\n", createError);
      fflush(stdout);
      return;
    }
    pipe = next;
  }
}

}  // namespace

// The first instance uses FILE_FLAG_FIRST_PIPE_INSTANCE, so a name already served by another
// process fails here.
bool StartDeviceServer(Bench& bench, const std::wstring& pipeName, std::string& error) {
  HANDLE first = CreateInstance(pipeName, true);
  if (first == INVALID_HANDLE_VALUE) {
    error = "cannot create the device pipe (error " + std::to_string(GetLastError()) +
            "); is another simulator using the name?";
    return false;
  }
  std::thread(AcceptLoop, std::ref(bench), pipeName, first).detach();
  return true;
}

}  // namespace sim
