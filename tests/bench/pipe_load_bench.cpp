// How long the settings application's load of one tablet takes over the
// settings pipe of the real service (against the simulator): device info,
// caps, pen info, screen map, work mode, application list, then the five
// lists of every profile, each a request and its reply. Measured for the
// tablet as shipped (one profile) and with ten profiles.
//
//   pipe_load_bench.exe [loads]     (default 200 loads per case)
//
// Prints milliseconds per full load (mean and median). Exits 1 when a reply
// is missing or malformed, so a run as a test guards the exchange itself.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/pipe_lists.h"
#include "common/settings_pipe_client.h"
#include "tools/harness/service_harness.h"

namespace {

using corvex::PipeCommand;
using corvex::PipeStatus;

constexpr PipeCommand kLists[] = {PipeCommand::GetPenButtonData, PipeCommand::GetHotkeyData,
                                  PipeCommand::GetSoftkeyData, PipeCommand::GetDialData,
                                  PipeCommand::GetTouchData};

// One load as the service link does it; false when an exchange fails.
bool LoadTablet(corvex::SettingsPipeClient& client, uint64_t handle, size_t& exchanges) {
  corvex::DeviceInfoRecord info;
  corvex::DeviceCapsRecord caps;
  corvex::PenInfoRecord pen;
  corvex::ScreenMapRecord screen;
  corvex::WorkModeRecord mode;
  if (client.Get(PipeCommand::GetDeviceInfo, handle, info) != PipeStatus::kOk ||
      client.Get(PipeCommand::GetDeviceCaps, handle, caps) != PipeStatus::kOk ||
      client.Get(PipeCommand::GetPenInfo, handle, pen) != PipeStatus::kOk ||
      client.Get(PipeCommand::GetScreenMap, handle, screen) != PipeStatus::kOk ||
      client.Get(PipeCommand::GetWorkMode, handle, mode) != PipeStatus::kOk) {
    return false;
  }
  corvex::AppListRecord head;
  std::vector<corvex::AppListEntry> profiles;
  if (client.AppList(handle, head, profiles) != PipeStatus::kOk) return false;
  exchanges = 6;
  std::vector<uint8_t> record;
  for (uint32_t k = 0; k < head.count; ++k) {
    for (PipeCommand list : kLists) {
      if (client.List(list, handle, static_cast<int32_t>(k), record) != PipeStatus::kOk) return false;
      ++exchanges;
    }
  }
  return true;
}

bool Measure(corvex::SettingsPipeClient& client, uint64_t handle, int loads, const char* what) {
  std::vector<double> ms;
  size_t exchanges = 0;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  for (int i = 0; i < loads; ++i) {
    QueryPerformanceCounter(&start);
    if (!LoadTablet(client, handle, exchanges)) {
      std::printf("%s: a load failed\n", what);
      return false;
    }
    QueryPerformanceCounter(&end);
    ms.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-28s %3zu exchanges  mean %.3f ms  median %.3f ms  max %.3f ms  (%d loads)\n", what,
              exchanges, sum / loads, ms[ms.size() / 2], ms.back(), loads);
  return true;
}

// Ten profiles, each with a copy of profile 0's lists, sent as the settings
// application does after adding applications.
bool MakeTenProfiles(corvex::SettingsPipeClient& client, uint64_t handle) {
  std::vector<corvex::WireProfile> profiles;
  for (int k = 0; k < 10; ++k) {
    profiles.push_back({k == 0 ? L"All applications" : L"Application " + std::to_wstring(k),
                        k == 0 ? L"" : L"C:\\Programs\\app" + std::to_wstring(k) + L".exe"});
  }
  std::vector<std::vector<uint8_t>> lists;
  for (PipeCommand list : kLists) {
    std::vector<uint8_t> record;
    if (client.List(list, handle, 0, record) != PipeStatus::kOk) return false;
    lists.push_back(record);
  }
  const auto apps = corvex::EncodeAppListRecord(handle, profiles);
  if (client.Send(PipeCommand::SetAppList, apps.data(), apps.size()) != PipeStatus::kOk) return false;
  for (int32_t k = 0; k < 10; ++k) {
    for (size_t l = 0; l < std::size(kLists); ++l) {
      std::vector<uint8_t> record = lists[l];
      std::memcpy(record.data() + 8, &k, sizeof k);
      const auto set = static_cast<PipeCommand>(static_cast<uint16_t>(kLists[l]) + 0x1000);
      if (client.Send(set, record.data(), record.size()) != PipeStatus::kOk) return false;
    }
  }
  corvex::AppListRecord head;
  std::vector<corvex::AppListEntry> entries;
  return client.AppList(handle, head, entries) == PipeStatus::kOk && head.count == 10;
}

}  // namespace

int main(int argc, char** argv) {
  const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  e2e::ServiceHarness harness;
  if (!harness.error.empty() || !harness.StartSimulator()) {
    std::printf("harness: %s\n", harness.error.c_str());
    return 1;
  }
  harness.Sim("plug studio_m");
  if (!harness.StartService() || !harness.Sim("wait-read studio_m 20000").ok) {
    std::printf("service: %s\n", harness.error.c_str());
    return 1;
  }
  corvex::SettingsPipeClient client;
  uint64_t handle = 0;
  // The tablet is read before the service's pipe exists: connect once the
  // pipe is there.
  PipeStatus status = PipeStatus::kNotRunning;
  e2e::WaitFor([&] { return (status = client.Connect(20000)) != PipeStatus::kNotRunning; });
  if (status != PipeStatus::kOk || client.DeviceHandle(0, handle) != PipeStatus::kOk || handle == 0) {
    std::printf("no settings pipe (%s) or no tablet\n", corvex::Describe(status));
    return 1;
  }
  std::printf("full load of one tablet's records over the settings pipe (Corvex Studio M):\n");
  if (!Measure(client, handle, loads, "one profile")) return 1;
  if (!MakeTenProfiles(client, handle)) {
    std::printf("could not set up ten profiles\n");
    return 1;
  }
  if (!Measure(client, handle, loads, "ten profiles")) return 1;
  return 0;
}
