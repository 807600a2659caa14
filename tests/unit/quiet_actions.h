#pragma once
// The consumers of a tablet thread with no effect: no profile, class 0, the
// desktop reachable, every sample mapped, nothing injected, run, published,
// sent or posted. Doubles derive from it and override what they watch.

#include "service/tablet/tablet_actions.h"

class QuietActions : public ITabletActions {
 public:
  AppProfile* ActiveProfile(TabletSettings&) override { return nullptr; }
  AppClass ClassifyForegroundApp(const TabletView&) override { return AppClass::None; }
  bool IstylepdfWindowPresent() override { return false; }
  bool ProbeDefaultDesktop() override { return true; }
  int MapSample(TabletView&) override { return 0; }
  bool HasVirtualHid() override { return false; }
  void InjectMouse(TabletView&) override {}
  void InjectPen(TabletView&) override {}
  void ExecuteFunction(TabletView&, AssignmentKind, uint32_t, ButtonAssignment&, uint8_t) override {}
  void PublishSample(TabletView&, uint8_t, const MappedSample&) override {}
  void SendCommand(TabletView&, const uint8_t (&)[kCommandReportSize]) override {}
  void PostSettingsEvent(TabletView&, uintptr_t, intptr_t) override {}
};
