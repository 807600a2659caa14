#pragma once
// The settings pipe server, run by the service's main thread after start-up:
// a few pipe instances, each served by a thread of its own, so the command
// line and scripts are served beside the settings application, which stays
// connected for as long as it runs. Requests are answered one at a time by
// SettingsPipeCommands, whoever sends them.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/unique_handle.h"

class CServiceContext;

class DecoderTrace;

namespace ipc {

class SettingsPipeCommands;

// How many clients are served at once. The settings application holds one
// connection from log-on to log-off; the rest are for DoskaryCtl and the
// scripts around it, which come and go. Four leaves room for a script that
// runs while another (or a stuck client) is still connected; beyond that a
// client waits for a free instance, so a runaway script costs the service no
// more than four mostly idle threads.
constexpr unsigned kSettingsPipeInstances = 4;

// How long a client may hold an instance without talking: a client must send
// its first request within kFirstRequestMs of connecting, and take each reply
// within kReplyTakenMs of its writing; otherwise it is disconnected and the
// instance serves the next client. DoskaryCtl and the settings application
// send at once and read at once, so these are many times what a slow machine
// needs. A client that has talked may stay connected between requests for as
// long as it likes: the settings application does so from log-on to log-off
// (and reconnects by itself after a drop).
constexpr DWORD kFirstRequestMs = 5000;
constexpr DWORD kReplyTakenMs = 5000;

// One instance of the settings pipe. The Win32 implementation is below; the
// loop is tested over scripted ones.
class IPipePort {
 public:
  virtual ~IPipePort() = default;
  // Creates the instance; false when the pipe cannot be had.
  virtual bool Create() = 0;
  // Waits for a client; a client that connected before the call counts.
  virtual bool WaitForClient() = 0;
  // The process at the other end of the connection; 0 when not known.
  virtual uint32_t ClientProcess() = 0;
  enum class ReadResult { kMessage, kTooLong, kFailed, kTimedOut };
  // One message into buffer, waiting at most waitMs (INFINITE allowed) for
  // it to arrive. kTooLong: the message did not fit and the rest of it has
  // been read and dropped; length then says how much was kept.
  virtual ReadResult Read(uint8_t* buffer, size_t capacity, size_t& length, DWORD waitMs) = 0;
  // False when the write failed or the client did not take it within waitMs.
  virtual bool Write(const uint8_t* bytes, size_t length, DWORD waitMs) = 0;
  // Whether the connected client may change anything, or only read. An
  // unelevated client of an elevated service may only read: the user's
  // unelevated programs (medium integrity or lower) must not steer a
  // service that runs with the user's elevated rights.
  virtual bool ClientMayChange() { return true; }
  // Ends the client's connection and keeps the instance for the next one;
  // false when the instance cannot be used again.
  virtual bool Disconnect() = 0;
  virtual void Close() = 0;
};

// Serves clients on every port at once, each port on a thread of its own,
// and returns once no port can create its instance any more. A client whose
// read or write fails, or that holds on past kFirstRequestMs or
// kReplyTakenMs, costs only its connection; the instance is kept (so a
// client waiting in WaitNamedPipe is served next), or made anew when it
// cannot be reused. However many clients are connected, one request is
// handled at a time, whole: a client's request never sees another client's
// half done. After a request that changed a tablet's settings the settings
// window is told, unless the window's own process sent it.
// Each request handled is written to trace when it is given and active.
void ServeSettingsPipe(std::span<IPipePort* const> ports, SettingsPipeCommands& commands,
                       DecoderTrace* trace = nullptr);
inline void ServeSettingsPipe(IPipePort& port, SettingsPipeCommands& commands) {
  IPipePort* const ports[] = {&port};
  ServeSettingsPipe(ports, commands);
}

// "\\.\pipe\VeltraneMessage_<user SID>_<session>" and what its instances share: message
// type, duplex, overlapped (each wait bounded), remote clients refused, at most
// kSettingsPipeInstances instances, the first created as the name's first
// instance, with a DACL that admits only the user the service runs as and
// lets nobody add instances.
class Win32PipeName {
 public:
  explicit Win32PipeName(std::wstring name);
  ~Win32PipeName();
  Win32PipeName(const Win32PipeName&) = delete;
  Win32PipeName& operator=(const Win32PipeName&) = delete;

  // A new instance, owned by the name until CloseInstance; null when none
  // can be made.
  HANDLE CreateInstance();
  void CloseInstance(HANDLE instance);
  // Makes the first instance now, for the next CreateInstance to hand out:
  // the service holds its name before it does anything else. False when
  // the name is held already.
  bool Claim();

 private:
  HANDLE MakeInstance();  // mutex_ held
  std::mutex mutex_;
  HANDLE claimed_ = nullptr;  // made by Claim, not yet handed out; one of instances_
  std::wstring name_;
  std::vector<corvex::UniqueKernelHandle> instances_;  // every live one, each with WRITE_DAC
};

// One instance of the pipe. `elevatedOnly` (the service is elevated): only
// elevated clients may change anything, the others may only read.
class Win32PipePort final : public IPipePort {
 public:
  explicit Win32PipePort(Win32PipeName& name, bool elevatedOnly = false);
  bool ClientMayChange() override;
  ~Win32PipePort() override;
  bool Create() override;
  bool WaitForClient() override;
  uint32_t ClientProcess() override;
  ReadResult Read(uint8_t* buffer, size_t capacity, size_t& length, DWORD waitMs) override;
  bool Write(const uint8_t* bytes, size_t length, DWORD waitMs) override;
  bool Disconnect() override;
  void Close() override;

 private:
  // Waits at most waitMs for the pending operation on overlapped; one that
  // does not end in time is cancelled. ERROR_SUCCESS, the operation's error,
  // or WAIT_TIMEOUT when it was cancelled unfinished.
  DWORD Finish(OVERLAPPED& overlapped, DWORD waitMs, DWORD& transferred);

  Win32PipeName& name_;
  bool elevatedOnly_;
  HANDLE pipe_ = nullptr;  // owned by name_; null when there is no instance
  corvex::UniqueKernelHandle event_;  // the instance's I/O is overlapped, to bound its waits
};

// Claims the service's settings pipe name (Win32PipeName::Claim), first
// thing at start-up.
bool ClaimSettingsPipe();

// Serves "\\.\pipe\VeltraneMessage_<user SID>_<session>" with the service's own commands
// until no pipe instance can be created any more, then returns (the service
// then saves and ends).
void RunSettingsPipeServer(CServiceContext& context);

}  // namespace ipc
