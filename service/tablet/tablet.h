#pragma once
// One connected tablet: its device information, settings, pen state and the
// tablet thread that decodes its reports.

#include <windows.h>

#include <atomic>
#include <cstdint>

#include <memory>

#include "service/core/report_sink.h"
#include "service/core/tablet_record.h"
#include "service/core/thread.h"
#include "service/tablet/report_queue.h"

class CServiceContext;
class CUsbConnection;

class CTablet : public CTabletRecord, public CThread, public svc::IReportSink {
 public:
  // Gives every field its initial value and takes ownership of the
  // connection. Does not talk to the device yet.
  CTablet(CServiceContext& context, std::unique_ptr<CUsbConnection> connection);
  // Stops and joins both threads before anything is freed, releases the
  // connection (and with it the device and WinUSB handles).
  ~CTablet() override;

  // Reads the device information, loads the settings, chooses the screen,
  // then starts the read thread and the tablet thread. Returns 0, or the
  // negative code of the failed device query (the tablet then has no threads).
  int Initialize();

  // Read thread -> tablet thread. -1 when bytes are missing or stopping.
  int PushReport(const uint8_t* bytes, uint8_t length) override;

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

  ReportQueue queue;
  std::atomic<LONG> stop{0};

 private:
  std::unique_ptr<CUsbConnection> ownedConnection_;
  bool threadsStarted_ = false;
};
