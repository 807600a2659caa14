/*
 * Runs an object's Run on its own Win32 thread; the handle stays in threadHandle until
 * CloseThreadHandle or the destructor releases it, neither of which waits.
 */
#include "service/core/thread.h"

namespace {
DWORD WINAPI ThreadEntry(LPVOID parameter) {
  static_cast<CThread*>(parameter)->Run();
  return 0;
}
}  // namespace

CThread::~CThread() { CloseThreadHandle(); }

bool CThread::StartThread() {
  HANDLE handle = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
  if (handle == nullptr) return false;
  threadHandle = handle;
  return true;
}

bool CThread::JoinThread(DWORD timeoutMs) {
  // Never started or already closed: there is nothing to wait for, so it counts as joined.
  if (threadHandle == INVALID_HANDLE_VALUE) return true;
  return WaitForSingleObject(threadHandle, timeoutMs) == WAIT_OBJECT_0;
}

void CThread::CloseThreadHandle() {
  if (threadHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(threadHandle);
    threadHandle = INVALID_HANDLE_VALUE;
  }
}
