#pragma once
// One connected tablet: its device information, settings, pen state and the
// tablet thread that decodes its reports.

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "service/app/thread.h"
#include "service/settings/tablet_settings.h"
#include "service/tablet/report_queue.h"
#include "service/tablet/tablet_types.h"

class CServiceContext;
class CUsbConnection;

class CTablet : public CThread {
 public:
  // Gives every field its initial value and takes ownership of the
  // connection. Does not talk to the device yet.
  CTablet(CServiceContext& context, CUsbConnection* connection);
  // Stops and joins both threads before anything is freed, releases the
  // connection (and with it the device and WinUSB handles).
  ~CTablet() override;

  // Reads the device information, loads the settings, chooses the screen,
  // then starts the read thread and the tablet thread. Returns 0, or the
  // negative code of the failed device query (the tablet then has no threads).
  int Initialize();

  // Read thread -> tablet thread. -1 when bytes are missing or stopping.
  int PushReport(const uint8_t* bytes, uint8_t length);

  // The tablet thread.
  void Run() override;

  // Sets the stop flag: the read thread stops delivering, and Run handles
  // what is queued and ends.
  void RequestStop() {
    stop.store(1);
    queue.Wake();
  }
  // Detaches from the connection after its read thread has ended.
  void DetachConnection();
  bool HasThreads() const { return threadsStarted_; }

  CServiceContext& context;
  CUsbConnection* connection;  // owned
  uint64_t deviceHandle;       // names the tablet on the settings pipe; never reused
  DeviceInfo info;
  TabletSettings settings;
  // Serialises settings changes (pipe, display change, removal) against the
  // pen path's reads.
  SRWLOCK settingsLock = SRWLOCK_INIT;
  TabletRunState state;
  MappedSample mapped;
  ReportQueue queue;
  std::atomic<LONG> stop{0};

 private:
  bool threadsStarted_ = false;
};
