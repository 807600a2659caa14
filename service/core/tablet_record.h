#pragma once
// What every layer of the service knows of one connected tablet: its name on
// the settings pipe, what the device says it is, its settings and the state
// the pen path keeps. The device, settings and pipe code work on this record;
// the tablet (CTablet) adds its threads and report queue on top.

#include <windows.h>

#include <cstdint>

#include "service/core/tablet_settings.h"
#include "service/core/tablet_types.h"

class CServiceContext;
class CUsbConnection;

class CTabletRecord {
 public:
  explicit CTabletRecord(CServiceContext& context);
  CTabletRecord(const CTabletRecord&) = delete;
  CTabletRecord& operator=(const CTabletRecord&) = delete;
  // The context's tablet list owns tablets through this record.
  virtual ~CTabletRecord() = default;

  CServiceContext& context;
  // The opened interface, owned by the tablet; null for a tablet made
  // without one (tests).
  CUsbConnection* connection = nullptr;
  uint64_t deviceHandle;  // names the tablet on the settings pipe; never reused
  DeviceInfo info;
  TabletSettings settings;
  // Serialises settings changes (pipe, display change, removal) against the
  // pen path's reads.
  SRWLOCK settingsLock = SRWLOCK_INIT;
  TabletRunState state;
  MappedSample mapped;
};
