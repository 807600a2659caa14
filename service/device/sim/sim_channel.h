#pragma once
// One end of a device-pipe connection (see sim_wire.h), shared by the
// simulator and the simulated platform. The pipe is used for overlapped I/O
// so that every wait has a bound and can be interrupted, and a frame that is
// only partly received when a wait ends is picked up again by the next call
// (the simulated Read keeps a report request pending across its time-outs
// that way). One thread uses a channel at a time.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "service/device/sim/sim_wire.h"

namespace simwire {

class FrameChannel {
 public:
  enum class Result { Frame, TimedOut, Interrupted, Closed };

  FrameChannel()
      : readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  explicit FrameChannel(HANDLE pipe) : FrameChannel() { pipe_ = pipe; }
  ~FrameChannel() {
    Close();
    if (readEvent_ != nullptr) CloseHandle(readEvent_);
    if (writeEvent_ != nullptr) CloseHandle(writeEvent_);
  }
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  // Takes ownership of an overlapped pipe handle (closing any previous one).
  void Attach(HANDLE pipe) {
    Close();
    pipe_ = pipe;
  }
  bool IsOpen() const { return pipe_ != INVALID_HANDLE_VALUE; }
  bool ReadPending() const { return readPending_; }

  // Cancels what is outstanding, waits until the system has let go of the
  // buffers, and closes the pipe. A half-received frame is discarded.
  void Close() {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    if (readPending_) {
      CancelIoEx(pipe_, &readOv_);
      DWORD ignored = 0;
      GetOverlappedResult(pipe_, &readOv_, &ignored, TRUE);
      readPending_ = false;
    }
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    ResetFrame();
  }

  // Writes one frame, waiting at most timeoutMs. A write that does not
  // finish in time is cancelled and the channel closed: the peer may have
  // seen part of it, so the stream can no longer be trusted.
  bool Send(const std::vector<uint8_t>& body, DWORD timeoutMs) {
    if (pipe_ == INVALID_HANDLE_VALUE || writeEvent_ == nullptr) return false;
    if (body.size() > kMaxBody) return false;
    std::vector<uint8_t> frame(sizeof(uint32_t) + body.size());
    const uint32_t size = static_cast<uint32_t>(body.size());
    std::memcpy(frame.data(), &size, sizeof size);
    if (!body.empty()) std::memcpy(frame.data() + sizeof size, body.data(), body.size());

    OVERLAPPED ov{};
    ov.hEvent = writeEvent_;
    ResetEvent(writeEvent_);
    if (!WriteFile(pipe_, frame.data(), static_cast<DWORD>(frame.size()), nullptr, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        Close();
        return false;
      }
      if (WaitForSingleObject(writeEvent_, timeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(pipe_, &ov);
        DWORD ignored = 0;
        GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
        Close();
        return false;
      }
    }
    DWORD written = 0;
    if (!GetOverlappedResult(pipe_, &ov, &written, FALSE) || written != frame.size()) {
      Close();
      return false;
    }
    return true;
  }

  // Waits at most timeoutMs (INFINITE allowed) for the next whole frame.
  // Returns Interrupted as soon as `interrupt` (optional) is signalled and
  // TimedOut when time runs out; in both cases the read stays outstanding
  // and the next call continues it. Closed: the peer went away or sent
  // something that is not a frame; the channel is then closed.
  Result Receive(std::vector<uint8_t>& body, DWORD timeoutMs, HANDLE interrupt = nullptr) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      if (pipe_ == INVALID_HANDLE_VALUE || readEvent_ == nullptr) return Result::Closed;
      if (haveSize_ && got_ == bodySize_) {
        body = std::move(body_);
        ResetFrame();
        return Result::Frame;
      }
      if (!readPending_) {
        uint8_t* target = haveSize_ ? body_.data() + got_ : sizeBytes_ + got_;
        const DWORD wanted = static_cast<DWORD>((haveSize_ ? bodySize_ : sizeof sizeBytes_) - got_);
        readOv_ = OVERLAPPED{};
        readOv_.hEvent = readEvent_;
        ResetEvent(readEvent_);
        if (!ReadFile(pipe_, target, wanted, nullptr, &readOv_) &&
            GetLastError() != ERROR_IO_PENDING) {
          Close();
          return Result::Closed;
        }
        readPending_ = true;
      }

      DWORD wait = INFINITE;
      if (timeoutMs != INFINITE) {
        const ULONGLONG spent = GetTickCount64() - start;
        wait = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
      }
      HANDLE handles[2] = {readEvent_, interrupt};
      const DWORD count = interrupt != nullptr ? 2 : 1;
      const DWORD r = WaitForMultipleObjects(count, handles, FALSE, wait);
      if (r == WAIT_OBJECT_0) {
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(pipe_, &readOv_, &n, FALSE);
        readPending_ = false;
        if (!ok || !Advance(n)) {
          Close();
          return Result::Closed;
        }
        continue;
      }
      if (r == WAIT_OBJECT_0 + 1) return Result::Interrupted;
      if (r == WAIT_TIMEOUT) return Result::TimedOut;
      Close();
      return Result::Closed;
    }
  }

 private:
  bool Advance(DWORD n) {
    got_ += n;
    if (!haveSize_ && got_ == sizeof sizeBytes_) {
      std::memcpy(&bodySize_, sizeBytes_, sizeof bodySize_);
      if (bodySize_ > kMaxBody) return false;
      haveSize_ = true;
      got_ = 0;
      body_.assign(bodySize_, 0);
    }
    return true;
  }

  void ResetFrame() {
    haveSize_ = false;
    got_ = 0;
    bodySize_ = 0;
    body_.clear();
  }

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE readEvent_ = nullptr;
  HANDLE writeEvent_ = nullptr;
  OVERLAPPED readOv_{};
  bool readPending_ = false;
  uint8_t sizeBytes_[sizeof(uint32_t)] = {};
  bool haveSize_ = false;
  uint32_t bodySize_ = 0;
  size_t got_ = 0;
  std::vector<uint8_t> body_;
};

// Opens the client end of a simulator pipe for overlapped I/O. A busy pipe
// is waited for (all instances taken for a moment); a missing one is not.
// Returns INVALID_HANDLE_VALUE and leaves the error for GetLastError.
inline HANDLE ConnectPipe(const std::wstring& name, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      if (GetFileType(pipe) == FILE_TYPE_PIPE) return pipe;
      CloseHandle(pipe);  // the name led somewhere else; never talk to it
      SetLastError(ERROR_BAD_PIPE);
      return INVALID_HANDLE_VALUE;
    }
    const DWORD error = GetLastError();
    const ULONGLONG spent = GetTickCount64() - start;
    if (error != ERROR_PIPE_BUSY || spent >= timeoutMs) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    WaitNamedPipeW(name.c_str(), static_cast<DWORD>(timeoutMs - spent));
  }
}

}  // namespace simwire
