// The update check's rules: the version file, versions, addresses and the
// verdict on a download.

#include <gtest/gtest.h>

#include <algorithm>

#include "settings_app/pages/about/update_rules.h"

namespace {

// A 64-digit lower-case hex digest that serves as the expected SHA-256 throughout.
// WholeFileWithEveryKey feeds in a mixed-case copy and expects this lower-case form back.
constexpr char kSha[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The version must be exactly four digits followed by a line feed, with an optional carriage
// return before it. Any of these leaves found false and version 0: a missing line feed, the end
// marker, three or five digits, a letter, a trailing blank, or an inner carriage return. A leading
// zero is accepted, so "0999" reads as 999.
TEST(VersionFile, VersionKey) {
  struct Case {
    const char* text;
    bool found;
    int version;
  };
  const Case cases[] = {
      {"windows.LastDriverVersion=1011\n", true, 1011},
      {"windows.LastDriverVersion=1011\r\n", true, 1011},  // written on Windows
      {"x=1\nwindows.LastDriverVersion=2000\nmore\n", true, 2000},
      {"windows.LastDriverVersion=0999\n", true, 999},
      {"windows.LastDriverVersion=1011", false, 0},              // no line feed: cut off
      {"windows.LastDriverVersion=1011@endwindows\n", false, 0},  // runs into the end marker
      {"windows.LastDriverVersion=101\n", false, 0},
      {"windows.LastDriverVersion=10111\n", false, 0},
      {"windows.LastDriverVersion=v101\n", false, 0},
      {"windows.LastDriverVersion=1011 \n", false, 0},
      {"windows.LastDriverVersion=\r\n", false, 0},
      {"windows.LastDriverVersion=10\r1\n", false, 0},
      {"windows.LastDriverUrl=https://x/1011\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // Each case's text is streamed into the failure message, so a failing expectation names its
    // input.
    upd::VersionFile file = upd::ParseVersionFile(c.text);
    EXPECT_EQ(file.found, c.found) << c.text;
    EXPECT_EQ(file.version, c.version) << c.text;
  }
}

// The windows version key is found after a mac key. The digest arrives in mixed case. The
// descriptor runs over several lines, up to an end marker that is not part of the notes.
TEST(VersionFile, WholeFileWithEveryKey) {
  std::string text =
      "mac.LastDriverVersion=3000\n"
      "windows.LastDriverVersion=1011\r\n"
      "windows.LastDriverUrl=https://dl.example.com/CorvexTabletDriver_Win1.0.1.1.exe\r\n"
      "windows.LastDriverSha256=" + std::string("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF") +
      "\r\n"
      "windows.LastDriverDescriptor=1. Pressure is smoother\n2. 新的语言\n@endwindows\n";
  upd::VersionFile file = upd::ParseVersionFile(text);
  ASSERT_TRUE(file.found);
  EXPECT_EQ(file.version, 1011) << "the key is found by search, after another platform's line";
  EXPECT_EQ(file.installerUrl, L"https://dl.example.com/CorvexTabletDriver_Win1.0.1.1.exe");
  EXPECT_EQ(file.installerSha256, kSha) << "compared in lower case";
  // The notes keep their inner line feeds, including the one just before the end marker. The
  // file's UTF-8 bytes come back as the UTF-16 code points written here.
  EXPECT_EQ(file.releaseNotes, L"1. Pressure is smoother\n2. \u65B0\u7684\u8BED\u8A00\n");
}

// Each tail follows a valid version line, so found stays true. An optional key that is cut off,
// malformed or lacks its end marker is left empty rather than failing the file. A digest must be
// exactly 64 hex digits directly followed by a line feed: 4 digits, 64 'g's or a trailing blank
// all give an empty digest.
TEST(VersionFile, OptionalKeys) {
  struct Case {
    const char* what;
    std::string tail;
    const wchar_t* url;
    std::string sha;
    const wchar_t* notes;
  };
  const std::string version = "windows.LastDriverVersion=1011\n";
  const Case cases[] = {
      {"none", "", L"", "", L""},
      {"url without line feed", "windows.LastDriverUrl=https://x/a.exe", L"", "", L""},
      {"short digest", "windows.LastDriverSha256=0123\n", L"", "", L""},
      {"digest not hex", "windows.LastDriverSha256=" + std::string(64, 'g') + "\n", L"", "", L""},
      {"digest with blank", "windows.LastDriverSha256=" + std::string(kSha) + " \n", L"", "", L""},
      {"notes without end marker", "windows.LastDriverDescriptor=1. a\n", L"", "", L""},
      {"empty notes", "windows.LastDriverDescriptor=@endwindows", L"", "", L""},
  };
  for (const Case& c : cases) {
    upd::VersionFile file = upd::ParseVersionFile(version + c.tail);
    EXPECT_TRUE(file.found) << c.what;
    EXPECT_EQ(file.installerUrl, c.url) << c.what;
    EXPECT_EQ(file.installerSha256, c.sha) << c.what;
    EXPECT_EQ(file.releaseNotes, c.notes) << c.what;
  }
}

// ReleaseNoteLines takes items written as "n. " at a line start, strips the line ending and
// returns them in number order from 1. It stops at the first missing number or at an item without
// a line feed. "11." is not taken as item 1.
TEST(VersionFile, ReleaseNoteLines) {
  struct Case {
    const wchar_t* notes;
    std::vector<std::wstring> lines;
  };
  const Case cases[] = {
      {L"1. First\n2. Second\n", {L"1. First", L"2. Second"}},
      {L"1. First\r\n2. Second\r\n", {L"1. First", L"2. Second"}},
      {L"2. Second\n1. First\n", {L"1. First", L"2. Second"}},   // in number order
      {L"1. Fixes 2 bugs\n", {L"1. Fixes 2 bugs"}},              // a "2" mid-line is no item
      {L"1. a\n3. c\n", {L"1. a"}},                              // stops at the first gap
      {L"1. a\n2. b", {L"1. a"}},                                // the last item has no line feed
      {L"11. eleven\n", {}},                                     // "11" is not item 1
      {L"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(upd::ReleaseNoteLines(c.notes), c.lines) << c.notes;

  // Ten items check two-digit numbers. Item 10 follows item 9, so the whole number is matched, not
  // only its first digit.
  std::wstring ten;
  for (int i = 1; i <= 10; ++i) ten += std::to_wstring(i) + L". item\n";
  std::vector<std::wstring> lines = upd::ReleaseNoteLines(ten);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[9], L"10. item");
}

TEST(Versions, TextAndOrder) {
  EXPECT_EQ(upd::VersionText(1010), L" V1.0.1.0");
  EXPECT_EQ(upd::VersionText(1011), L" V1.0.1.1");
  EXPECT_EQ(upd::VersionText(987), L" V0.9.8.7");
  struct Case {
    int latest, current;
    bool newer;
  };
  // IsNewer is a strict greater-than. Equal versions are not newer, a latest of 0 never beats a
  // current version, and 1 beats 0.
  const Case cases[] = {{1011, 1010, true}, {1010, 1010, false}, {1009, 1010, false}, {0, 1010, false},
                        {1, 0, true},       {0, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(upd::IsNewer(c.latest, c.current), c.newer) << c.latest << " " << c.current;
}

// A source handing out its text in pieces of at most step bytes.
struct PieceSource {
  std::string text;
  size_t step;
  size_t at = 0;
  bool failAtEnd = false;
  // The room offered on each call, in order, kept for the test to inspect after the read.
  std::vector<size_t> asked;
  // Called like a read function. It records the room offered and copies at most step bytes. At the
  // end of the text it returns 0, or -1 when failAtEnd is set, so a clean end can be told from a
  // broken read.
  long operator()(char* into, size_t room) {
    asked.push_back(room);
    if (at == text.size()) return failAtEnd ? -1 : 0;
    size_t n = std::min({step, room, text.size() - at});
    std::copy_n(text.data() + at, n, into);
    at += n;
    return static_cast<long>(n);
  }
};

TEST(VersionFile, ReadInALoopIntoTheBuffer) {
  // The server's answer arrives in small pieces: all of them are read.
  PieceSource small{"windows.LastDriverVersion=1011\n", 5};
  // std::ref passes the source by reference, so its position and asked list survive the call. The
  // 31 bytes arrive in steps of 5: six full pieces and one of a single byte, then a 0.
  upd::ReadResult result = upd::ReadAtMost(std::ref(small), upd::kVersionFileLimit);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, small.text);

  // A longer answer is cut at 1023 bytes and the source is never offered
  // more room than is left.
  PieceSource large{std::string(3000, 'x'), 700};
  result = upd::ReadAtMost(std::ref(large), upd::kVersionFileLimit);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.bytes.size(), 1023u);
  for (size_t room : large.asked) EXPECT_LE(room, 1023u);
  // The first call is offered 1023 and takes 700. The second is offered the 323 left and fills
  // them. No call follows with zero room, so the last room seen is 323.
  EXPECT_EQ(large.asked.back(), 1023u - 700u);

  // A read that breaks off is a failed check, not a short file.
  PieceSource broken{"windows.LastDriverVersion=1011\n", 8, 0, true};
  // The 31 bytes arrive in full before the -1. The result is still not ok, even though those bytes
  // would parse.
  EXPECT_FALSE(upd::ReadAtMost(std::ref(broken), upd::kVersionFileLimit).ok);
}

// ParseAddress lower-cases scheme and host and takes the default port from the scheme (443 for
// https, 80 for http). It drops a fragment and turns an empty path into "/", keeping a query after
// it. IsAllowedAddress allows https to any host, but plain http only to localhost, [::1] or a
// dotted 127 address whose octets lie in 0 to 255 with no leading zero.
TEST(Addresses, ParseAndAllow) {
  struct Case {
    const wchar_t* url;
    bool valid;
    const wchar_t* host;
    int port;
    const wchar_t* path;
    bool allowed;
  };
  const Case cases[] = {
      {L"https://dl.example.com/a/b.exe", true, L"dl.example.com", 443, L"/a/b.exe", true},
      {L"HTTPS://DL.Example.com:8443", true, L"dl.example.com", 8443, L"/", true},
      {L"https://dl.example.com?x=1", true, L"dl.example.com", 443, L"/?x=1", true},
      {L"http://dl.example.com/a.exe", true, L"dl.example.com", 80, L"/a.exe", false},  // no plain http abroad
      {L"http://127.0.0.1:8123/a.exe#frag", true, L"127.0.0.1", 8123, L"/a.exe", true},
      {L"http://127.5.6.7/a", true, L"127.5.6.7", 80, L"/a", true},
      {L"http://localhost:99/a", true, L"localhost", 99, L"/a", true},
      {L"http://[::1]:99/a", true, L"[::1]", 99, L"/a", true},
      {L"http://[::1]/a", true, L"[::1]", 80, L"/a", true},  // the colons inside the brackets are no port
      {L"http://[::1]", true, L"[::1]", 80, L"/", true},
      {L"http://[::1]:/a", false, L"", 0, L"", false},
      {L"http://[::1]x/a", false, L"", 0, L"", false},
      // A leading zero makes an octet octal to the system's resolver:
      // 0127.0.0.1 is 87.0.0.1, and 127.0.0.010 is 127.0.0.8 only by luck.
      {L"http://0127.0.0.1/a", true, L"0127.0.0.1", 80, L"/a", false},
      {L"http://127.0.0.01/a", true, L"127.0.0.01", 80, L"/a", false},
      {L"http://127.00.0.1/a", true, L"127.00.0.1", 80, L"/a", false},
      {L"http://127.0.0.0/a", true, L"127.0.0.0", 80, L"/a", true},
      {L"http://127.0.0.1.evil.com/a", true, L"127.0.0.1.evil.com", 80, L"/a", false},
      {L"http://128.0.0.1/a", true, L"128.0.0.1", 80, L"/a", false},
      {L"http://127.0.0.256/a", true, L"127.0.0.256", 80, L"/a", false},
      {L"http://user@127.0.0.1/a", false, L"", 0, L"", false},
      {L"ftp://127.0.0.1/a", false, L"", 0, L"", false},
      {L"https://host:0/a", false, L"", 0, L"", false},
      {L"https://host:70000/a", false, L"", 0, L"", false},
      {L"https://host:/a", false, L"", 0, L"", false},
      {L"https://:443/a", false, L"", 0, L"", false},
      {L"dl.example.com/a.exe", false, L"", 0, L"", false},
      {L"", false, L"", 0, L"", false},
  };
  for (const Case& c : cases) {
    upd::Address address = upd::ParseAddress(c.url);
    EXPECT_EQ(address.valid, c.valid) << c.url;
    EXPECT_EQ(upd::IsAllowedAddress(address), c.allowed) << c.url;
    // For an invalid address, host, port and path are not compared. It must still have been
    // refused by IsAllowedAddress just above.
    if (!c.valid) continue;
    EXPECT_EQ(address.host, c.host) << c.url;
    EXPECT_EQ(address.port, c.port) << c.url;
    EXPECT_EQ(address.path, c.path) << c.url;
  }
}

TEST(Addresses, VersionFileAndInstallerNames) {
  // The fixed path is appended after the server's trailing slash without doubling it.
  EXPECT_EQ(upd::VersionFileUrl(L"http://127.0.0.1:8123/"), L"http://127.0.0.1:8123/wp-content/uploads/DriverVersion.txt");
  EXPECT_EQ(upd::VersionFileUrl(upd::kDefaultServer),
            std::wstring(upd::kDefaultServer) + L"/wp-content/uploads/DriverVersion.txt");
  // The default server's version file address must itself pass the address rules.
  EXPECT_TRUE(upd::IsAllowedAddress(upd::ParseAddress(upd::VersionFileUrl(upd::kDefaultServer))));
  EXPECT_EQ(upd::InstallerFileName(1011), L"CorvexTabletDriver_Win1.0.1.1.exe");
  // The partial download of a version must not carry the finished installer's name.
  EXPECT_NE(upd::PartialFileName(1011), upd::InstallerFileName(1011));
}

// Builds an outcome field by field. An announced size of -1 stands for a server that sent no
// length.
upd::DownloadOutcome Outcome(bool transferOk, bool cancelled, int64_t announced, int64_t received,
                             std::string sha256) {
  upd::DownloadOutcome outcome;
  outcome.transferOk = transferOk;
  outcome.cancelled = cancelled;
  outcome.announced = announced;
  outcome.received = received;
  outcome.sha256 = std::move(sha256);
  return outcome;
}

// Cancellation wins even over a complete transfer. A failed transfer comes next, then received
// against announced size (short or long), then the digest. An empty expected digest gives
// kUnverified, while an empty computed one gives kWrongDigest.
TEST(Download, Verdicts) {
  struct Case {
    const char* what;
    upd::DownloadOutcome outcome;
    std::string expected;
    upd::DownloadVerdict verdict;
  };
  const Case cases[] = {
      {"good", Outcome(true, false, 100, 100, kSha), kSha, upd::DownloadVerdict::kGood},
      {"good without announced size", Outcome(true, false, -1, 100, kSha), kSha, upd::DownloadVerdict::kGood},
      {"interrupted", Outcome(false, false, 100, 40, kSha), kSha, upd::DownloadVerdict::kFailed},
      {"cancelled", Outcome(false, true, 100, 40, ""), kSha, upd::DownloadVerdict::kCancelled},
      {"cancelled at the last byte", Outcome(true, true, 100, 100, kSha), kSha, upd::DownloadVerdict::kCancelled},
      {"short", Outcome(true, false, 100, 99, kSha), kSha, upd::DownloadVerdict::kShort},
      {"long", Outcome(true, false, 100, 101, kSha), kSha, upd::DownloadVerdict::kLong},
      {"no digest to check", Outcome(true, false, 100, 100, kSha), "", upd::DownloadVerdict::kUnverified},
      {"other bytes", Outcome(true, false, 100, 100, std::string(64, '0')), kSha, upd::DownloadVerdict::kWrongDigest},
      {"no digest computed", Outcome(true, false, 100, 100, ""), kSha, upd::DownloadVerdict::kWrongDigest},
  };
  for (const Case& c : cases) {
    upd::DownloadVerdict verdict = upd::Judge(c.outcome, c.expected);
    EXPECT_EQ(verdict, c.verdict) << c.what;
    // Every verdict but a good one has a text to show.
    EXPECT_EQ(std::wstring(upd::VerdictTextKey(verdict)).empty(), verdict == upd::DownloadVerdict::kGood) << c.what;
  }
}

// A server that sends without a Content-Length, or announces more, may not
// fill the disk: past the cap the download fails whatever its digest.
TEST(Download, NothingAboveTheLargestDownloadIsKept) {
  // 2 to the power 20 bytes, kept 64-bit like the outcome's sizes.
  constexpr int64_t kMiB = int64_t{1} << 20;
  struct Case {
    const char* what;
    upd::DownloadOutcome outcome;
    bool good;
  };
  // The cap is 256 MiB inclusive: exactly 256 MiB passes, and 300 MiB fails whether announced or
  // not. An announced 300 MiB fails even when only 1 MiB arrived. The 12 MiB case shows a missing
  // length alone is no reason to refuse.
  const Case cases[] = {
      {"300 MiB, no length announced", Outcome(true, false, -1, 300 * kMiB, kSha), false},
      {"300 MiB announced and sent", Outcome(true, false, 300 * kMiB, 300 * kMiB, kSha), false},
      {"300 MiB announced, cut off at 1 MiB", Outcome(true, false, 300 * kMiB, kMiB, kSha), false},
      {"the installer's size, no length announced", Outcome(true, false, -1, 12 * kMiB, kSha), true},
      {"just at 256 MiB", Outcome(true, false, 256 * kMiB, 256 * kMiB, kSha), true},
  };
  for (const Case& c : cases) {
    const upd::DownloadVerdict verdict = upd::Judge(c.outcome, kSha);
    EXPECT_EQ(verdict == upd::DownloadVerdict::kGood, c.good) << c.what;
    if (!c.good) {
      // Every refused case here carries the same "downloadfailed" text, whichever verdict it got.
      EXPECT_EQ(std::wstring(upd::VerdictTextKey(verdict)), L"downloadfailed") << c.what;
    }
  }
}

}  // namespace
