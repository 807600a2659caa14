/*
 * Tests how per-user, per-session pipe names are built and how a client checks a pipe server's
 * identity. One test builds names from given SID text and session numbers. Another builds the name
 * for this process and compares it with its SID and session. The last opens a pipe of its own and
 * checks the server against identities that differ in one field each.
 */
#include "common/session_name.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "common/object_security.h"
#include "common/unique_handle.h"

namespace {

TEST(SessionName, PipeNameCarriesSidAndSession) {
  struct Case {
    const wchar_t* sid;
    DWORD session;
    const wchar_t* expected;
  } cases[] = {
      {L"S-1-5-21-1-2-3-1001", 1, L"\\\\.\\pipe\\VeltraneMessage_S-1-5-21-1-2-3-1001_1"},
      {L"S-1-5-21-1-2-3-1001", 2, L"\\\\.\\pipe\\VeltraneMessage_S-1-5-21-1-2-3-1001_2"},
      {L"S-1-5-21-9-9-9-500", 0, L"\\\\.\\pipe\\VeltraneMessage_S-1-5-21-9-9-9-500_0"},
  };
  for (const Case& c : cases) {
    // The name is the base, an underscore, the SID text, an underscore and the session number, so
    // session 0 gives the suffix "_0".
    EXPECT_EQ(corvex::PipeNameFor(L"\\\\.\\pipe\\VeltraneMessage", c.sid, c.session), c.expected);
  }
}

// The name a process of this user computes is its own user's and session's,
// never the user's short name that another account could share.
TEST(SessionName, OfThisProcessIsItsUsersAndSessions) {
  const std::wstring sid = corvex::ProcessUserSidText();
  // An rfind starting at position 0 only matches at the start, so this checks that the SID text
  // begins with "S-1-".
  ASSERT_EQ(sid.rfind(L"S-1-", 0), 0u) << "this process has a user";
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(corvex::SessionPipeName(L"\\\\.\\pipe\\Base"),
            L"\\\\.\\pipe\\Base_" + sid + L"_" + std::to_wstring(session));
  wchar_t user[256] = {};
  DWORD length = 256;
  ASSERT_TRUE(GetUserNameW(user, &length));
  // The user's short name must not appear anywhere in the pipe name.
  EXPECT_EQ(corvex::SessionPipeName(L"\\\\.\\pipe\\Base").find(user), std::wstring::npos);
}

// Converts SID text to its binary bytes, copying them before LocalFree releases the converted SID;
// invalid text gives an empty vector.
std::vector<BYTE> SidOf(const wchar_t* text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text, &sid)) return {};
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  std::vector<BYTE> copy(bytes, bytes + GetLengthSid(sid));
  LocalFree(sid);
  return copy;
}

// A client checks who serves a pipe before it sends anything: a server of
// another account or another session (one that took the name first) is
// refused; only one of the client's own user and session is accepted.
TEST(PipeServerCheck, AcceptsOnlyAServerOfTheClientsUserAndSession) {
  const std::wstring name = L"\\\\.\\pipe\\corvex_server_check_" + std::to_wstring(GetCurrentProcessId());
  // The process id in the name keeps parallel runs apart, and FILE_FLAG_FIRST_PIPE_INSTANCE makes
  // creation fail if the name already exists.
  corvex::UniqueKernelHandle server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 0,
                                                     0, nullptr));
  ASSERT_TRUE(server);
  // Client and server are this same process, so the server runs as the client's own user and
  // session.
  corvex::UniqueKernelHandle client(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                OPEN_EXISTING, corvex::kPipeClientSecurity, nullptr));
  ASSERT_TRUE(client);

  const corvex::ProcessIdentity own = corvex::OwnIdentity();
  ASSERT_FALSE(own.user.empty());
  corvex::ProcessIdentity otherUser = own;
  otherUser.user = SidOf(L"S-1-5-21-1-2-3-1001");
  ASSERT_FALSE(otherUser.user.empty());
  corvex::ProcessIdentity system = own;
  system.user = SidOf(L"S-1-5-18");
  corvex::ProcessIdentity otherSession = own;
  otherSession.session = own.session + 1;
  // Default-constructed, so its user is empty.
  corvex::ProcessIdentity unknown;

  struct Case {
    const char* what;
    const corvex::ProcessIdentity& expected;
    bool accepted;
  } cases[] = {
      {"the client's own user and session", own, true},
      {"another user", otherUser, false},
      {"the system account", system, false},
      {"another session", otherSession, false},
      {"a user that could not be read", unknown, false},
  };
  for (const Case& c : cases) EXPECT_EQ(corvex::PipeServerRunsAs(client.get(), c.expected), c.accepted) << c.what;
  EXPECT_TRUE(corvex::PipeServerIsOurs(client.get()));
  EXPECT_FALSE(corvex::PipeServerIsOurs(nullptr));
}

}  // namespace
