// The entry of every test program. A program that ends the usual way under
// Wine first stops its other threads wherever they are, then runs every
// DLL's detach under the loader lock; a thread stopped while it held one of
// Wine's own locks hangs that exit, and CTest reports a run whose tests all
// passed as a timeout. Every result is decided and printed once
// RUN_ALL_TESTS returns, so the program ends there, at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
