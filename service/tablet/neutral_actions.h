#pragma once
// The production ITabletActions for as long as application profiles,
// injection and the function executor are not wired in: every program is of
// class 0, every event uses profile 0, mapping and the WinTab publisher are
// the real ones, nothing is injected or executed. Commands do reach the
// tablet and posts the settings window. With DOSKARY_TRACE set,
// the mapped samples, the assignments that would run, the captured points
// and the commands are written to the trace (format in decoder_trace.h).

#include "service/tablet/decoder_trace.h"
#include "service/tablet/tablet_actions.h"

class CServiceContext;

class NeutralTabletActions final : public ITabletActions {
 public:
  // Opens the trace named by DOSKARY_TRACE, if any.
  // With a tablet, the trace is tagged with its device handle and starts
  // with its device information.
  explicit NeutralTabletActions(CServiceContext& context, const CTablet* tablet = nullptr);

  AppProfile* ActiveProfile(TabletSettings& settings) override;
  int32_t ClassifyForegroundApp() override { return 0; }
  bool IstylepdfWindowPresent() override { return false; }
  bool ProbeDefaultDesktop() override;
  int MapSample(TabletView& tablet) override;
  bool HasVirtualHid() override;
  void InjectMouse(TabletView&) override {}
  void InjectPen(TabletView&) override {}
  void ExecuteFunction(TabletView& tablet, AssignmentKind kind, uint32_t index,
                       ButtonAssignment& assignment, uint8_t argument) override;
  void PublishSample(TabletView&, uint8_t winTabStatus, const MappedSample& sample) override;
  void SendCommand(TabletView& tablet, const uint8_t (&command)[kCommandReportSize]) override;
  void PostSettingsEvent(TabletView& tablet, uintptr_t wParam, intptr_t lParam) override;

 private:
  CServiceContext& context_;
  DecoderTrace trace_;
};
