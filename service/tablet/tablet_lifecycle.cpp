// Creation, start and destruction of a tablet and its two threads, and the
// producer side of its queue.

#include "common/diag.h"
#include "service/device/tablet_info.h"
#include "service/device/usb_connection.h"
#include "service/settings/settings_store.h"
#include "service/tablet/mapping.h"
#include "service/tablet/tablet.h"

CTablet::CTablet(CServiceContext& context, std::unique_ptr<CUsbConnection> connection)
    : CTabletRecord(context), ownedConnection_(std::move(connection)) {
  this->connection = ownedConnection_.get();
  // Known from the path already, so even a tablet whose device query fails
  // is named by its IDs in the settings and on the pipe.
  if (ownedConnection_ != nullptr) {
    info.vendorId = ownedConnection_->vendorId;
    info.productId = ownedConnection_->productId;
    info.winUsb = ownedConnection_->winUsbMode;
  }
}

int CTablet::PushReport(const uint8_t* bytes, uint8_t length) {
  if (bytes == nullptr || stop.load() != 0) return -1;
  queue.Push(bytes, length);
  return 0;
}

int CTablet::Initialize() {
  if (threadsStarted_) return 0;
  int result = GetTabletInfo(*this);
  if (result != 0) {
    diag::Print("get tablet info error \n");
    return result;
  }
  settings::LoadTabletSettings(context, *this);
  ChooseScreenForTablet(context, *this, 1);
  settings::WriteTabletPcMarks();

  if (!queue.valid()) {
    // Without its wake event the tablet thread could never sleep: it would
    // spin at the highest priority. No threads then.
    diag::Print("report queue error code:%d\n", static_cast<int>(GetLastError()));
    return kTabletThreadError;
  }
  connection->sink.store(this);
  // A retry after a failed start must not give the connection a second reader.
  bool readerRuns = connection->threadHandle != INVALID_HANDLE_VALUE || connection->StartThread();
  if (!readerRuns || !StartThread()) {
    // Out of threads: the tablet stays without input, like one whose
    // device query failed; the destructor joins whatever did start.
    diag::Print("CreateThread error code:%d\n", static_cast<int>(GetLastError()));
    return kTabletThreadError;
  }
  SetThreadPriority(threadHandle, THREAD_PRIORITY_HIGHEST);
  threadsStarted_ = true;
  return 0;
}

void CTablet::DetachConnection() {
  if (connection != nullptr) connection->sink.store(nullptr);
}

CTablet::~CTablet() {
  // Both threads must have left Run before anything goes: the tablet thread
  // writes commands through the connection, the read thread fills the queue.
  if (connection != nullptr) connection->RequestStop();
  RequestStop();
  JoinThread(INFINITE);
  if (connection != nullptr) {
    connection->JoinThread(INFINITE);
    connection->sink.store(nullptr);
    connection = nullptr;
    ownedConnection_.reset();  // releases the WinUSB and device handles
  }
  queue.Clear();
}
