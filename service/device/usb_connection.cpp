#include "service/device/usb_connection.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "common/diag.h"
#include "service/core/clock.h"
#include "service/core/service_context.h"
#include "service/device/device_paths.h"

namespace {

constexpr int kOpenAttempts = 4;
constexpr DWORD kOpenRetryMs = 200;
constexpr DWORD kReadWaitMs = 1000;
constexpr DWORD kWriteWaitMs = 1000;
constexpr size_t kPathChars = 260;

}  // namespace

CUsbConnection::CUsbConnection(CServiceContext& context)
    : context_(context), stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CUsbConnection::~CUsbConnection() {
  // The read thread uses the device and the buffer it reads into until it
  // leaves Run.
  RequestStop();
  JoinThread(INFINITE);
  device_.reset();
}

void CUsbConnection::RequestStop() {
  stop.store(1);
  if (device_ != nullptr) device_->InterruptReads();
  if (stopEvent_) SetEvent(stopEvent_.get());
}

int CUsbConnection::Open(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0' || device_ != nullptr) return 0;
  const std::wstring_view text(path);
  if (dev::FindInterfacePattern(text) < 0) return 0;
  // Removal finds the tablet by its stored path, so a path that cannot be
  // stored whole must not be opened.
  if (text.size() >= kPathChars) return 0;
  text.copy(devicePath, text.size());
  devicePath[text.size()] = L'\0';

  const dev::IdText product = dev::ExtractId(text, L"PID");
  const dev::IdText vendor = dev::ExtractId(text, L"VID");
  product.text.copy(productText, product.text.size());
  productText[product.text.size()] = L'\0';
  vendor.text.copy(vendorText, vendor.text.size());
  vendorText[vendor.text.size()] = L'\0';
  productId = product.value;
  vendorId = vendor.value;

  DWORD error = 0;
  for (int attempt = 0; attempt < kOpenAttempts && device_ == nullptr; ++attempt) {
    device_ = context_.platform.Open(std::wstring(text), error);
    if (device_ == nullptr) context_.clock.Sleep(kOpenRetryMs);
  }
  if (device_ == nullptr) {
    diag::Print("CreateFileA error code:%d \n", static_cast<int>(error));
    return 0;
  }

  if (vendorId == dev::kWinUsbVendor) {
    winUsbMode = 1;
    if (!device_->WinUsbInitialize()) {
      DWORD initError = GetLastError();
      diag::Print("WinUsb_Initialize error code:%d\n", static_cast<int>(initError));
      device_.reset();
      return 0;
    }
  }
  return 1;
}

// How many bytes one report takes, or 0 when the interface cannot be read.
// The device and WinUSB handles stay open on failure: writers on other
// threads may still hold them, and the connection's owner releases them.
static ULONG FindReportLength(dev::IDevice& device, bool winUsb, UCHAR& inPipe) {
  if (!winUsb) {
    USHORT length = 0;
    return device.HidGetInputReportLength(length) ? length : 0;
  }
  USB_INTERFACE_DESCRIPTOR interface = {};
  if (!device.WinUsbQueryInterfaceSettings(interface)) {
    diag::Print("WinUsb_QueryInterfaceSettings failed to get USB interface.\n");
    return 0;
  }
  for (UCHAR index = 0; index < interface.bNumEndpoints; ++index) {
    WINUSB_PIPE_INFORMATION pipe = {};
    if (!device.WinUsbQueryPipe(index, pipe)) {
      diag::Print("WinUsb_QueryPipeEx failed to get USB pipe.\n");
      return 0;
    }
    if ((pipe.PipeId & 0x80) != 0) {  // IN endpoint
      inPipe = pipe.PipeId;
      return pipe.MaximumPacketSize;
    }
  }
  diag::Print("WinUsb interface has no IN endpoint.\n");
  return 0;
}

void CUsbConnection::Run() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  if (device_ == nullptr) return;
  dev::IDevice& device = *device_;
  const ULONG length = FindReportLength(device, winUsbMode != 0, inPipe);
  if (length == 0) return;
  const UCHAR pipe = winUsbMode != 0 ? inPipe : 0;
  // The queue keeps only the first bytes of a report; a count that does not
  // fit in 8 bits is clamped rather than wrapped, so a long report is never
  // passed on as an empty one.
  const uint8_t deliveredLength = static_cast<uint8_t>(length < 255 ? length : 255);
  std::vector<uint8_t> buffer(length);

  while (stop.load() == 0) {
    // A pending read still owns the buffer: it may already hold part of the
    // report.
    if (!device.ReadPending()) std::memset(buffer.data(), 0, buffer.size());
    const dev::WaitResult result = device.Read(buffer.data(), length, pipe, kReadWaitMs);
    if (result == dev::WaitResult::Completed && stop.load() == 0) {
      // A stopping tablet refuses the report itself.
      if (svc::IReportSink* target = sink.load()) target->PushReport(buffer.data(), deliveredLength);
    } else if (result == dev::WaitResult::Failed && stop.load() == 0) {
      // A read that cannot even start (device gone) must not turn this
      // high-priority loop into a spin until the removal arrives; the
      // removal's stop cuts the pause short.
      if (stopEvent_) {
        context_.clock.Wait(stopEvent_.get(), kReadWaitMs);
      } else {
        context_.clock.Sleep(kReadWaitMs);
      }
    }
    if (context_.launchCheck != nullptr) context_.launchCheck(context_);
  }
  // The buffer goes away with this frame.
  device.CancelRead();
}

void CUsbConnection::WriteCommand(const uint8_t bytes[9]) {
  if (device_ != nullptr && bytes != nullptr) device_->Write(bytes, 9, kWriteWaitMs);
}

void CUsbConnection::WriteBytes(const uint8_t* bytes, unsigned length) {
  const ULONG count = length % 256;
  if (device_ != nullptr && bytes != nullptr && count != 0) device_->Write(bytes, count, kWriteWaitMs);
}
