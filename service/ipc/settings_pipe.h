#pragma once
// The settings pipe server, run on the service's main thread after start-up:
// one pipe instance, one client at a time, every request answered in turn
// by SettingsPipeCommands.

#include <cstddef>
#include <cstdint>
#include <string>

class CServiceContext;

namespace ipc {

class SettingsPipeCommands;

// One instance of the settings pipe. The Win32 implementation is below; the
// loop is tested over a scripted one.
class IPipePort {
 public:
  virtual ~IPipePort() = default;
  // Creates the instance such that no other process can own the name first.
  virtual bool Create() = 0;
  // Waits for a client; a client that connected before the call counts.
  virtual bool WaitForClient() = 0;
  enum class ReadResult { kMessage, kTooLong, kFailed };
  // One message into buffer. kTooLong: the message did not fit and the rest
  // of it has been read and dropped; length then says how much was kept.
  virtual ReadResult Read(uint8_t* buffer, size_t capacity, size_t& length) = 0;
  virtual bool Write(const uint8_t* bytes, size_t length) = 0;
  // Ends the client's connection and keeps the instance for the next one;
  // false when the instance cannot be used again.
  virtual bool Disconnect() = 0;
  virtual void Close() = 0;
};

// Serves clients one after another until an instance can no longer be
// created. A client whose read or write fails costs only its connection;
// the instance is kept (so the name never lapses and a client waiting in
// WaitNamedPipe is served next), or made anew when it cannot be reused.
void ServeSettingsPipe(IPipePort& port, SettingsPipeCommands& commands);

// The Win32 instance of "\\.\pipe\VeltraneMessage_<user>": message type,
// duplex, synchronous, remote clients refused, created as the name's first
// instance, with a DACL that admits only the user the service runs as.
class Win32PipePort final : public IPipePort {
 public:
  explicit Win32PipePort(std::wstring name);
  ~Win32PipePort() override;
  bool Create() override;
  bool WaitForClient() override;
  ReadResult Read(uint8_t* buffer, size_t capacity, size_t& length) override;
  bool Write(const uint8_t* bytes, size_t length) override;
  bool Disconnect() override;
  void Close() override;

 private:
  std::wstring name_;
  void* pipe_;  // HANDLE; INVALID_HANDLE_VALUE when there is no instance
};

// Serves "\\.\pipe\VeltraneMessage_<user>" with the service's own commands
// until a pipe instance can no longer be created, then returns (the service
// then saves and ends).
void RunSettingsPipeServer(CServiceContext& context);

}  // namespace ipc
