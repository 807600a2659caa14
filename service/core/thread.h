#pragma once
// Base of the service's worker objects: a thread handle and the thread body.

#include <windows.h>

class CThread {
 public:
  CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  // Closes the handle; does not wait for the thread (owners stop and join
  // their threads before destroying them).
  virtual ~CThread();

  virtual void Run() {}

  // CreateThread on the common entry routine. False when it can't start.
  bool StartThread();
  // Waits for the thread to leave Run; true when it has (or never ran).
  bool JoinThread(DWORD timeoutMs);
  void CloseThreadHandle();

  HANDLE threadHandle = INVALID_HANDLE_VALUE;
};
