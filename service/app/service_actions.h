#pragma once
// The service's ITabletActions, one per tablet thread: the real mapping,
// injection, function executor, WinTab publisher, commands and posts. With DOSKARY_TRACE set,
// the mapped samples, the functions run, the records injected, the reports
// written to the virtual HID device, the starts and messages handed to the
// shell, the captured points and the commands are written to the trace
// (format in decoder_trace.h).

#include "service/core/clock.h"
#include "service/settings/app_profiles.h"
#include "service/tablet/decoder_trace.h"
#include "service/tablet/desktop_shell.h"
#include "service/tablet/functions.h"
#include "service/tablet/injection.h"
#include "service/tablet/input_system.h"
#include "service/tablet/mapping.h"
#include "service/tablet/tablet_actions.h"

class CServiceContext;

class ServiceTabletActions final : public ITabletActions, private inject::ICommandSink {
 public:
  // The machine as these actions reach it; the service passes the system's
  // own, the benchmark recording doubles.
  struct Seams {
    input::IInputSystem& input;
    shell::IDesktopShell& shell;
    svc::IClock& clock;
    // Application detection and the profile choice ask it, through a cache
    // of this tablet thread's own.
    profiles::IDesktopQuery& desktop;
    // Whether the interactive desktop can be switched to (svc::ProbeDefaultDesktop).
    bool (*probeDefaultDesktop)();
  };
  // The session's own desktop probe, for Seams: made for every packet.
  static bool SystemDesktopProbe();
  // The session's gate over that probe (svc::SessionDesktopGate), which
  // probes again only when a desktop switch is announced: the service's.
  static bool SystemDesktopGate();

  // With a tablet, the trace is tagged with its device handle and starts with
  // its device information, and commands go to its connection.
  ServiceTabletActions(CServiceContext& context, CTablet* tablet, const Seams& seams,
                       const wchar_t* tracePath);

  AppProfile* ActiveProfile(TabletSettings& settings) override;
  AppClass ClassifyForegroundApp(const TabletView& tablet) override;
  bool IstylepdfWindowPresent() override;
  bool ProbeDefaultDesktop() override;
  int MapSample(TabletView& tablet) override;
  bool HasVirtualHid() override;
  void InjectMouse(TabletView& tablet) override;
  void InjectPen(TabletView& tablet) override;
  void ExecuteFunction(TabletView& tablet, AssignmentKind kind, uint32_t index,
                       ButtonAssignment& assignment, uint8_t argument) override;
  void PublishSample(TabletView& tablet, uint8_t winTabStatus, const MappedSample& sample) override;
  void SendCommand(TabletView& tablet, const uint8_t (&command)[kCommandReportSize]) override;
  void PostSettingsEvent(TabletView& tablet, uintptr_t wParam, intptr_t lParam) override;

 private:
  // Forwards to the machine and writes what it sent to the trace.
  class TracedInput final : public input::IInputSystem {
   public:
    TracedInput(input::IInputSystem& inner, DecoderTrace& trace) : inner_(inner), trace_(trace) {}
    void Send(const INPUT& input) override;
    bool HasVirtualHid() override { return inner_.HasVirtualHid(); }
    void WriteVirtualHid(const input::OutputReport& report) override;
    bool SwappedButtons() override { return inner_.SwappedButtons(); }
    POINT CursorPosition() override { return inner_.CursorPosition(); }
    WORD ScanCode(UINT virtualKey) override { return inner_.ScanCode(virtualKey); }
    SHORT LayoutKey(wchar_t character) override { return inner_.LayoutKey(character); }

   private:
    input::IInputSystem& inner_;
    DecoderTrace& trace_;
  };

  class TracedShell final : public shell::IDesktopShell {
   public:
    TracedShell(shell::IDesktopShell& inner, DecoderTrace& trace) : inner_(inner), trace_(trace) {}
    void Open(const std::wstring& file) override;
    void ShowMessage(const std::wstring& text) override;
    void OpenSettings() override;
    void PostSettingsEvent(uintptr_t wParam, intptr_t lParam) override {
      inner_.PostSettingsEvent(wParam, lParam);
    }

   private:
    shell::IDesktopShell& inner_;
    DecoderTrace& trace_;
  };

  void SendCommand(const uint8_t (&command)[kCommandReportSize]) override;

  CServiceContext& context_;
  CTablet* tablet_;
  profiles::CachedDesktopQuery desktop_;
  bool (*probeDefaultDesktop_)();
  DecoderTrace trace_;
  TracedInput input_;
  TracedShell shell_;
  inject::InjectionEnv injection_;
  functions::FunctionEnv functions_;
  MapRejectionLog rejections_;
};
