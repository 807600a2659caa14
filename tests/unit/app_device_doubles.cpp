// Link stand-ins for the device layer (connection, tablet lifecycle, device
// query), which is built on its own branch. They keep only what the service
// spine relies on: Open goes to the device platform, a tablet whose query
// succeeds gets a read thread that stops on its flag and runs the launch
// check, the destructor joins that thread, and every tablet gets a device
// handle of its own. This file goes when the device layer is merged; the
// spine's tests then run against the real classes on the same fakes.

#include <cwchar>

#include "common/diag.h"
#include "service/app/device_layer.h"
#include "service/app/launcher.h"
#include "service/app/service_context.h"
#include "service/device/usb_connection.h"
#include "service/tablet/tablet.h"

namespace {
std::atomic<uint64_t> g_nextDeviceHandle{0x1000};
}

CUsbConnection::CUsbConnection(CServiceContext& context) : context_(context) {}

CUsbConnection::~CUsbConnection() { stop.store(1); }

int CUsbConnection::Open(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return 0;
  DWORD error = 0;
  device_ = context_.platform.Open(path, error);
  if (device_ == nullptr) return 0;
  wcsncpy(devicePath, path, 259);
  return 1;
}

void CUsbConnection::Run() {
  uint8_t report[16];
  while (stop.load() == 0) {
    dev::WaitResult result = device_->Read(report, sizeof report, inPipe, 1000);
    CTablet* receiver = tablet.load();
    if (result == dev::WaitResult::Completed && stop.load() == 0 && receiver != nullptr &&
        receiver->stop.load() == 0) {
      receiver->PushReport(report, sizeof report);
    }
    svc::LaunchCheck(context_);
  }
}

void CUsbConnection::WriteCommand(const uint8_t bytes[9]) { device_->Write(bytes, 9, 1000); }

void CUsbConnection::WriteBytes(const uint8_t* bytes, unsigned length) {
  device_->Write(bytes, length % 256, 1000);
}

CTablet::CTablet(CServiceContext& context, CUsbConnection* connection)
    : context(context), connection(connection), deviceHandle(g_nextDeviceHandle++) {}

CTablet::~CTablet() {
  stop.store(1);
  if (connection != nullptr) {
    connection->stop.store(1);
    connection->JoinThread(INFINITE);
    delete connection;
  }
}

int CTablet::Initialize() {
  int result = GetTabletInfo(*this);
  if (result != 0) {
    diag::Print("get tablet info error \n");
    return result;
  }
  connection->tablet.store(this);
  threadsStarted_ = connection->StartThread();
  return 0;
}

void CTablet::DetachConnection() {
  if (connection != nullptr) connection->tablet.store(nullptr);
}

int GetTabletInfo(CTablet& tablet) {
  wchar_t product[32] = {};
  dev::IDevice* device = tablet.connection != nullptr ? tablet.connection->device() : nullptr;
  if (device == nullptr || !device->HidGetIndexedString(2, product, sizeof product)) {
    diag::Print("get model name error \n");
    return -1;
  }
  return 0;
}
