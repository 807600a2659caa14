#pragma once
// One opened tablet interface and its read thread.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/unique_handle.h"
#include "service/core/device_platform.h"
#include "service/core/report_sink.h"
#include "service/core/thread.h"

class CServiceContext;

class CUsbConnection : public CThread {
 public:
  // The context gives the device platform, the clock and the launch check.
  explicit CUsbConnection(CServiceContext& context);
  ~CUsbConnection() override;

  // Opens the interface at path (already upper case). 1 on success, 0 on failure.
  int Open(const wchar_t* path);

  // The read thread.
  void Run() override;
  // Tells the read thread to end: sets the stop flag and cuts its wait for
  // a report (or its pause after a failed read) short, so it ends at once.
  void RequestStop();

  // Command report of the tablet protocol: exactly 9 bytes.
  void WriteCommand(const uint8_t bytes[9]);
  // Raw bytes; the length is taken modulo 256.
  void WriteBytes(const uint8_t* bytes, unsigned length);

  dev::IDevice* device() const { return device_.get(); }

  // Fields in the order the connection defines them.
  wchar_t devicePath[260] = {};
  wchar_t vendorText[9] = {};
  wchar_t productText[9] = {};
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // The tablet that takes the reports; null while there is none.
  std::atomic<svc::IReportSink*> sink{nullptr};
  std::atomic<LONG> stop{0};
  uint32_t winUsbMode = 0;
  UCHAR inPipe = 0;

 private:
  CServiceContext& context_;
  std::unique_ptr<dev::IDevice> device_;
  // Manual reset; set by RequestStop.
  corvex::UniqueKernelHandle stopEvent_;
};
