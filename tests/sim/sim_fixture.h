#pragma once
// A running TabletSim.exe and the simulated platform connected to it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service/core/device_platform.h"
#include "tests/unit/sim_test_support.h"
#include "tools/simulator/sim_control.h"

namespace simtest {

// For waits that end on a condition: long enough for a loaded machine.
constexpr DWORD kGenerous = 10000;
// A read that no report will answer: it must end TimedOut, and its budget
// also covers connecting the device's read link, which can be slow under load.
constexpr DWORD kQuietReadMs = 500;

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start(options)) << sim.error();
    platform = dev::MakeSimulatedPlatform(sim.pipeName());
    ASSERT_NE(platform, nullptr);
  }

  // Runs a control command that must succeed; returns its text.
  std::string Do(const std::string& command) {
    simctl::Reply reply = sim.Send(command);
    EXPECT_TRUE(reply.ok) << command << " -> " << reply.text;
    return reply.text;
  }

  std::unique_ptr<dev::IDevice> Open(const std::wstring& path) {
    DWORD error = 0;
    auto device = platform->Open(path, error);
    EXPECT_NE(device, nullptr) << "open failed with " << error;
    return device;
  }

  static std::wstring Upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
  }

  simctl::Options options;
  simctl::Simulator sim;
  std::unique_ptr<dev::IDevicePlatform> platform;
};

}  // namespace simtest
