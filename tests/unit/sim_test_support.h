#pragma once
// Helpers shared by the simulator's unit tests.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/simulator/bench.h"
#include "tools/simulator/model.h"

namespace simtest {

// Time that moves only when a test moves it.
class FakeClock final : public sim::IClock {
 public:
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override { now += ms; }
  uint64_t now = 5000;
};

// The models folder that the build copies next to the test program.
inline std::wstring ModelsDir() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/")) + L"\\models";
}

inline std::shared_ptr<const sim::TabletModel> Model(const std::string& key) {
  auto model = std::make_shared<sim::TabletModel>();
  std::string error;
  if (!sim::LoadModel(ModelsDir(), key, *model, error)) return nullptr;
  return model;
}

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace simtest
