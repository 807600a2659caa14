#pragma once
// The update check's decisions, free of any window or network: reading the
// version file, comparing versions, which addresses may be fetched, and
// whether a downloaded installer may be started.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace upd {

// The version this program is, as four decimal digits (V1.0.1.0).
constexpr int kCurrentVersion = 1010;

// The maker's server; "res\update.ini" ([update] server=...) may name another
// one, which is how the tests point the check at a server of their own.
constexpr wchar_t kDefaultServer[] = L"https://www.corvextablet.com";
constexpr wchar_t kVersionFilePath[] = L"/wp-content/uploads/DriverVersion.txt";

// The version file is read into a 1024-byte buffer with its terminating zero.
constexpr size_t kVersionFileLimit = 1023;

// What one version file says. found is false when the version key is absent
// or malformed; nothing else of the file is used then.
struct VersionFile {
  bool found = false;
  int version = 0;
  std::wstring installerUrl;
  std::wstring releaseNotes;
  std::string installerSha256;  // 64 lower-case hexadecimal digits, or empty
};

// Keys are found by search anywhere in the text, so readers that do not know
// a key skip it. A line value ends at the first line feed after its key, with
// one carriage return before it dropped; a key whose line has no line feed, or
// runs into "@endwindows", is absent. The version is exactly four decimal
// digits; the digest exactly 64 hexadecimal digits (any case); the release
// notes end at "@endwindows" and are absent without it.
VersionFile ParseVersionFile(std::string_view text);

// The release-note lines: item m is the text from "m" at the start of a line
// up to its line feed (carriage return dropped), for m = 1, 2, ... until the
// first number that has no line of its own.
std::vector<std::wstring> ReleaseNoteLines(const std::wstring& notes);

// " V1.0.1.1" for 1011 (the leading blank is part of the text).
std::wstring VersionText(int version);

// Only a real, higher version counts as newer; zero never does.
inline bool IsNewer(int latest, int current) { return latest > current && latest > 0; }

// Reads into at most limit bytes, calling read until it reports the end (0)
// or a failure (negative). The text is complete only when the end was seen;
// a source longer than limit is cut there, as the fixed buffer always did.
struct ReadResult {
  bool ok = false;
  std::string bytes;
};
using ReadSome = std::function<long(char* into, size_t room)>;
ReadResult ReadAtMost(const ReadSome& read, size_t limit);

// An address split as the network layer needs it.
struct Address {
  bool valid = false;
  bool secure = false;  // https
  std::wstring host;
  int port = 0;
  std::wstring path;  // with its query, at least "/"
};
Address ParseAddress(std::wstring_view url);

// True for 127.0.0.0/8, "localhost" and [::1].
bool IsLoopbackHost(std::wstring_view host);

// The address may be fetched: https anywhere, plain http only from this
// machine.
bool IsAllowedAddress(const Address& address);

// The server's base ("https://host[:port]"), with any trailing slashes
// dropped, followed by the version file's path.
std::wstring VersionFileUrl(std::wstring_view server);

// "CorvexTabletDriver_Win1.0.1.1.exe"
std::wstring InstallerFileName(int version);
// The name a download is written under until it has been verified.
std::wstring PartialFileName(int version);

// The most a download may bring, announced or not. The installer is about
// 10 MiB; a server that sends without a Content-Length (or announces more)
// could otherwise fill the disk of the user's profile before any digest is
// compared. A quarter of a GiB leaves room for installers many times larger.
constexpr int64_t kLargestDownload = int64_t{256} << 20;

// What became of one download.
enum class DownloadVerdict {
  kGood,
  kFailed,       // the connection or a write broke off
  kCancelled,    // the user cancelled
  kTooLarge,     // more than kLargestDownload announced or sent
  kShort,        // fewer bytes than the server announced
  kLong,         // more bytes than the server announced
  kUnverified,   // the version file carried no digest to compare with
  kWrongDigest,  // the bytes are not the ones the version file names
};

struct DownloadOutcome {
  bool transferOk = false;   // every read and write succeeded to the end
  bool cancelled = false;
  int64_t announced = -1;    // Content-Length, -1 when the server gave none
  int64_t received = 0;
  std::string sha256;        // lower-case hex of the bytes received
};

// Only kGood may be started; every other verdict deletes the file.
DownloadVerdict Judge(const DownloadOutcome& outcome, const std::string& expectedSha256);

// The language-file key of the error text shown for a verdict other than kGood.
const wchar_t* VerdictTextKey(DownloadVerdict verdict);

}  // namespace upd
