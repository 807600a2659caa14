#include "common/session_name.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

TEST(SessionName, IsNeverEmptyAndFitsTheBuffer) {
  wchar_t name[corvex::kSessionNameChars] = {};
  corvex::GetSessionUserName(name);
  size_t length = wcsnlen(name, corvex::kSessionNameChars);
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, corvex::kSessionNameChars);
}

TEST(SessionName, PipeNameIsBaseUnderscoreUser) {
  wchar_t user[corvex::kSessionNameChars] = {};
  corvex::GetSessionUserName(user);
  std::wstring expected = std::wstring(L"\\\\.\\pipe\\VeltraneMessage_") + user;
  EXPECT_EQ(corvex::SessionPipeName(L"\\\\.\\pipe\\VeltraneMessage"), expected);
}

}  // namespace
