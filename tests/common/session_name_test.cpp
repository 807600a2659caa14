#include "common/session_name.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(SessionName, OfThisSessionFitsTheBuffer) {
  wchar_t name[corvex::kSessionNameChars] = {};
  corvex::GetSessionUserName(name);
  size_t length = wcsnlen(name, corvex::kSessionNameChars);
  EXPECT_GT(length, 0u) << "this session has a user";
  EXPECT_LT(length, corvex::kSessionNameChars);
}

TEST(SessionName, FromQueryAnswers) {
  const std::wstring longName(400, L'n');
  const wchar_t unterminated[3] = {L'b', L'o', L'b'};
  struct Case {
    const char* what;
    const wchar_t* answer;
    unsigned long bytes;
    std::wstring expected;
  } cases[] = {
      {"no answer", nullptr, 0, L"admin"},
      {"no bytes", L"bob", 0, L"admin"},
      {"an empty name is a name", L"", 2, L""},
      {"plain name", L"bob", 8, L"bob"},
      {"cut to the buffer", longName.c_str(), 802, std::wstring(corvex::kSessionNameChars - 1, L'n')},
      {"no terminator within the bytes", unterminated, 4, L"bo"},
  };
  for (const Case& c : cases) {
    wchar_t buffer[corvex::kSessionNameChars];
    wmemset(buffer, L'#', corvex::kSessionNameChars);
    corvex::SessionNameFromQuery(c.answer, c.bytes, buffer);
    EXPECT_EQ(std::wstring(buffer), c.expected) << c.what;
  }
}

TEST(SessionName, PipeNameIsBaseUnderscoreUser) {
  wchar_t user[corvex::kSessionNameChars] = {};
  corvex::GetSessionUserName(user);
  std::wstring expected = std::wstring(L"\\\\.\\pipe\\VeltraneMessage_") + user;
  EXPECT_EQ(corvex::SessionPipeName(L"\\\\.\\pipe\\VeltraneMessage"), expected);
}

}  // namespace
