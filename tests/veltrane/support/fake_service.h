#pragma once
// A small settings-pipe server of our own that plays the service for the
// settings application's tests: it lists tablets with their records,
// records every request, and can misbehave on purpose (stall, send a broken
// header, drop the connection). Optionally it also shows a hidden window of
// the service's class, so the application sees the service as running.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/pipe_records.h"

namespace fake {

struct Tablet {
  uint64_t handle = 0;
  uint16_t vendorId = 0x3A17;
  uint16_t productId = 0x0007;
  std::string model = "Corvex Studio M";
  uint32_t profiles = 1;
  uint8_t hotkeys = 8;
  uint8_t dialGroups = 2;
  uint8_t workMode = 1;  // 1 pen, 0 mouse
  uint32_t penButtons = 2;  // entries of the pen-button list (tip, button 1, ...)
  // The two pen taps 0x1017 reports: first x, y, second x, y.
  int32_t captured[4] = {1000, 1500, 12000, 9000};
};

struct Request {
  uint16_t command;
  std::vector<uint8_t> body;
  uint64_t Handle() const;
};

enum class Fault {
  None,
  Stall,          // reads the request and never answers
  ShortHeader,    // answers with a 2-byte message
  TinyLength,     // answers with a header whose length (2) is below a header's
  HugeLength,     // answers with a header whose length no record reaches
  WrongCount,     // a list whose count disagrees with its length
  ReadAndClose,   // reads the request and closes the connection without answering
  Late,           // answers as usual, a second and a half late
};

class FakeService {
 public:
  // pipeName empty: the real name for this session's user.
  explicit FakeService(std::wstring pipeName = {}, bool serviceWindow = true);
  ~FakeService();

  void AddTablet(const Tablet& tablet);
  void RemoveTablet(uint64_t handle);
  // Changes a listed tablet's records (as another client would): the one
  // of the same handle is replaced.
  void ReplaceTablet(const Tablet& tablet);
  void SetFault(uint16_t command, Fault fault);

  std::vector<Request> Requests();
  size_t Count(uint16_t command);
  // Requests of command that carried handle.
  size_t Count(uint16_t command, uint64_t handle);
  void ClearRequests();

  // Closes the pipe and its server, as a service that ends would.
  void StopPipe();
  void StartPipe();
  // Posts WM_SETTINGS_EVENT to the settings window, if there is one.
  static bool PostToSettingsWindow(WPARAM code, LPARAM value);

  const std::wstring& pipeName() const { return pipeName_; }

 private:
  void Serve();
  void WindowLoop();
  std::vector<uint8_t> Reply(uint16_t command, const std::vector<uint8_t>& body, bool* answer);
  const Tablet* Find(uint64_t handle) const;

  std::wstring pipeName_;
  std::mutex mutex_;
  std::vector<Tablet> tablets_;
  std::vector<Request> requests_;
  std::vector<std::pair<uint16_t, Fault>> faults_;
  std::thread server_;
  HANDLE stop_ = nullptr;
  std::thread windowThread_;
  std::atomic<HWND> window_{nullptr};
};

}  // namespace fake
