#include "settings_app/pages/about/update_client.h"

#include <shlobj.h>
#include <wininet.h>

#include <cstring>
#include <vector>

#include "common/unique_handle.h"
#include "settings_app/pages/about/file_digest.h"

namespace upd {
namespace {

using UniqueInternet = corvex::UniqueHandle<corvex::HandleTraits<HINTERNET, InternetCloseHandle>>;

// A session and connection for one address, with every time-out set.
struct Connection {
  UniqueInternet session;
  UniqueInternet connect;
  DWORD timeoutMs = 0;
};

void SetTimeouts(HINTERNET handle, DWORD timeoutMs) {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
    InternetSetOptionW(handle, option, &timeoutMs, sizeof(timeoutMs));
  }
}

bool Open(const Address& address, DWORD timeoutMs, Connection& connection) {
  // The system's proxy settings, as a browser would use them.
  connection.session = UniqueInternet(InternetOpenW(L"Veltrane", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!connection.session) return false;
  connection.timeoutMs = timeoutMs;
  SetTimeouts(connection.session.get(), timeoutMs);
  std::wstring host = address.host;
  if (host.size() > 2 && host.front() == L'[') host = host.substr(1, host.size() - 2);
  connection.connect = UniqueInternet(InternetConnectW(connection.session.get(), host.c_str(),
                                                       static_cast<INTERNET_PORT>(address.port), nullptr, nullptr,
                                                       INTERNET_SERVICE_HTTP, 0, 0));
  return static_cast<bool>(connection.connect);
}

// Sends a GET; the request handle, or none. status receives the HTTP status.
HINTERNET SendGet(const Connection& connection, const Address& address, DWORD& status) {
  // Always from the server, never from a cache; no redirect is followed, so
  // an https address can never be turned into a plain one.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (address.secure) flags |= INTERNET_FLAG_SECURE;
  HINTERNET request =
      HttpOpenRequestW(connection.connect.get(), L"GET", address.path.c_str(), nullptr, nullptr, nullptr, flags, 0);
  if (request == nullptr) return nullptr;
  // Set on the request as well: not every implementation hands the
  // session's time-outs down to its requests.
  SetTimeouts(request, connection.timeoutMs);
  status = 0;
  if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    InternetCloseHandle(request);
    return nullptr;
  }
  DWORD size = sizeof(status);
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) status = 0;
  return request;
}

int64_t ContentLength(HINTERNET request) {
  wchar_t text[32] = {};
  DWORD size = sizeof(text);
  if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
  int64_t value = 0;
  for (const wchar_t* c = text; *c != 0; ++c) {
    if (*c < L'0' || *c > L'9' || value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (*c - L'0');
  }
  return value;
}

long ReadSomeFrom(HINTERNET request, char* into, size_t room) {
  DWORD got = 0;
  if (!InternetReadFile(request, into, static_cast<DWORD>(room), &got)) return -1;
  return static_cast<long>(got);
}

// Deletes the file the handle is open on, whatever name it has now; never a
// path, which another process may have pointed elsewhere by then.
void DeleteThrough(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool RenameThrough(HANDLE file, const std::wstring& path) {
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, path.data(), path.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}

std::string HashThrough(HANDLE file) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return {};
  return dig::HashStream([&](char* into, size_t room) -> long {
    DWORD got = 0;
    if (!ReadFile(file, into, static_cast<DWORD>(room), &got, nullptr)) return -1;
    return static_cast<long>(got);
  });
}

// Whether path names the very file the handle is open on.
bool NamesFile(const std::wstring& path, HANDLE file) {
  corvex::UniqueKernelHandle named(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION a = {}, b = {};
  return named && GetFileInformationByHandle(named.get(), &a) && GetFileInformationByHandle(file, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Turns the written, verified download into the installer that may be
// started: renamed through the handle it was written by, then held for
// reading alone. The system opens a program without sharing writes, and
// the installer reads itself the same way, so the handle that wrote cannot
// be the one held while it starts, and no handle can give up an access it
// was opened with. Between closing the writer and opening the reader that
// denies writing, another process may get in; so the reader is opened only
// if no other handle may write, rename or delete, and the bytes and the name
// are checked again through it.
DownloadVerdict Seal(corvex::UniqueKernelHandle& written, const Download::Request& request,
                     corvex::UniqueKernelHandle& installer) {
  if (!RenameThrough(written.get(), request.installerPath)) return DownloadVerdict::kFailed;
  // Reads only, so the held handle below can deny what it does not share.
  corvex::UniqueKernelHandle bridge(corvex::NullIfInvalid(
      ReOpenFile(written.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0)));
  if (!bridge) return DownloadVerdict::kFailed;
  written.Reset();
  corvex::UniqueKernelHandle held(corvex::NullIfInvalid(ReOpenFile(bridge.get(), GENERIC_READ, FILE_SHARE_READ, 0)));
  auto refuse = [&](DownloadVerdict verdict) {
    held.Reset();
    corvex::UniqueKernelHandle remover(corvex::NullIfInvalid(
        ReOpenFile(bridge.get(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0)));
    if (remover) DeleteThrough(remover.get());
    return verdict;
  };
  // Someone else holds it open for writing or deleting: not ours to start.
  if (!held) return refuse(DownloadVerdict::kFailed);
  if (HashThrough(held.get()) != request.expectedSha256) return refuse(DownloadVerdict::kWrongDigest);
  if (!NamesFile(request.installerPath, held.get())) return refuse(DownloadVerdict::kFailed);
  installer = std::move(held);
  return DownloadVerdict::kGood;
}

}  // namespace

Settings LoadSettings(const std::wstring& programFolder) {
  Settings settings;
  const std::wstring file = programFolder + L"\\res\\update.ini";
  wchar_t server[512] = {};
  GetPrivateProfileStringW(L"update", L"server", L"", server, 512, file.c_str());
  if (server[0] != 0) settings.server = server;
  UINT timeout = GetPrivateProfileIntW(L"update", L"timeout_ms", 0, file.c_str());
  if (timeout > 0) settings.timeoutMs = timeout;
  return settings;
}

CheckResult FetchVersionFile(const Settings& settings) {
  CheckResult result;
  Address address = ParseAddress(VersionFileUrl(settings.server));
  if (!IsAllowedAddress(address)) {
    result.status = CheckStatus::kRefused;
    return result;
  }
  Connection connection;
  if (!Open(address, settings.timeoutMs, connection)) return result;
  DWORD status = 0;
  UniqueInternet request(SendGet(connection, address, status));
  if (!request) return result;
  if (status != HTTP_STATUS_OK) {
    result.status = CheckStatus::kBadStatus;
    return result;
  }
  ReadResult text = ReadAtMost([&](char* into, size_t room) { return ReadSomeFrom(request.get(), into, room); },
                               kVersionFileLimit);
  if (!text.ok) return result;
  result.file = ParseVersionFile(text.bytes);
  result.status = result.file.found ? CheckStatus::kOk : CheckStatus::kNoVersion;
  return result;
}

bool BackgroundCheck::Start(const Settings& settings, HWND window, UINT message) {
  if (Running()) return false;
  auto slot = std::make_shared<Slot>();
  slot->running = true;
  slot_ = slot;
  std::thread([slot, settings, window, message] {
    CheckResult result = FetchVersionFile(settings);
    {
      std::lock_guard<std::mutex> lock(slot->lock);
      slot->result = std::move(result);
    }
    slot->running = false;
    // To a window that is gone this goes nowhere, as it should.
    PostMessageW(window, message, 0, 0);
  }).detach();
  return true;
}

CheckResult BackgroundCheck::Take() {
  if (!slot_) return {};
  std::lock_guard<std::mutex> lock(slot_->lock);
  return slot_->result;
}

bool Download::Start(Request request, Progress progress, Done done) {
  if (running_.exchange(true)) return false;
  Join();
  cancel_ = false;
  worker_ = std::thread([this, request = std::move(request), progress = std::move(progress),
                         done = std::move(done)] {
    Run(request, progress, done);
  });
  return true;
}

void Download::Cancel() {
  cancel_ = true;
  {
    // Closing the request wakes a read that waits on a stalled server.
    std::lock_guard<std::mutex> lock(handleLock_);
    if (request_ != nullptr) {
      InternetCloseHandle(static_cast<HINTERNET>(request_));
      request_ = nullptr;
    }
  }
  Join();
}

void Download::Join() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void Download::Run(const Request& request, const Progress& progress, const Done& done) {
  DownloadOutcome outcome;
  installer_.Reset();
  auto finish = [&](DownloadVerdict verdict) {
    // Free for the next download before anyone hears of this one's end.
    running_ = false;
    done(verdict);
  };

  Address address = ParseAddress(request.url);
  if (!IsAllowedAddress(address)) return finish(DownloadVerdict::kFailed);
  // No folder, no download: the bytes would have nowhere to go.
  // (A file of that name answers "already exists" too, so the folder is
  // looked at afterwards.)
  SHCreateDirectoryExW(nullptr, request.folder.c_str(), nullptr);
  DWORD attributes = GetFileAttributesW(request.folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return finish(DownloadVerdict::kFailed);
  }
  Connection connection;
  if (cancel_ || !Open(address, request.timeoutMs, connection)) {
    return finish(cancel_ ? DownloadVerdict::kCancelled : DownloadVerdict::kFailed);
  }
  DWORD status = 0;
  HINTERNET handle = SendGet(connection, address, status);
  {
    std::lock_guard<std::mutex> lock(handleLock_);
    request_ = handle;
    if (cancel_ && handle != nullptr) {
      InternetCloseHandle(handle);
      request_ = handle = nullptr;
    }
  }
  auto closeRequest = [&] {
    std::lock_guard<std::mutex> lock(handleLock_);
    if (request_ != nullptr) InternetCloseHandle(static_cast<HINTERNET>(request_));
    request_ = nullptr;
  };
  if (handle == nullptr || status != HTTP_STATUS_OK) {
    closeRequest();
    return finish(cancel_ ? DownloadVerdict::kCancelled : DownloadVerdict::kFailed);
  }
  outcome.announced = ContentLength(handle);
  if (outcome.announced > kLargestDownload) {
    closeRequest();
    return finish(DownloadVerdict::kTooLarge);
  }
  progress(0, outcome.announced);

  // Others may read it, never write, rename or delete it; reading and
  // deleting are ours, for the check and the rename. Always a new file:
  // whatever has the name already (a leftover, or a link another process
  // made to a file of the user's) goes, never to be written through.
  auto create = [&] {
    return corvex::UniqueKernelHandle(corvex::NullIfInvalid(
        CreateFileW(request.partialPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
  };
  corvex::UniqueKernelHandle file = create();
  if (!file && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(request.partialPath.c_str())) file = create();
  if (!file) {
    closeRequest();
    return finish(DownloadVerdict::kFailed);
  }
  dig::Hasher hasher;
  std::vector<char> block(dig::kChunkBytes);
  outcome.transferOk = true;
  for (;;) {
    if (cancel_) break;
    long got = ReadSomeFrom(handle, block.data(), block.size());
    if (cancel_) break;
    if (got < 0) {
      outcome.transferOk = false;
      break;
    }
    if (got == 0) break;
    if (outcome.received + got > kLargestDownload) {
      // Counted, not written: the verdict is "too large".
      outcome.received += got;
      break;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), block.data(), static_cast<DWORD>(got), &written, nullptr) ||
        written != static_cast<DWORD>(got)) {
      outcome.transferOk = false;
      break;
    }
    hasher.Add(block.data(), static_cast<size_t>(got));
    outcome.received += got;
    progress(outcome.received, outcome.announced);
  }
  outcome.cancelled = cancel_;
  closeRequest();
  if (!FlushFileBuffers(file.get())) outcome.transferOk = false;
  outcome.sha256 = hasher.Digest();
  DownloadVerdict verdict = Judge(outcome, request.expectedSha256);
  if (verdict == DownloadVerdict::kGood) verdict = Seal(file, request, installer_);
  if (verdict != DownloadVerdict::kGood && file) DeleteThrough(file.get());
  file.Reset();
  finish(verdict);
}

std::wstring DownloadFolder() {
  wchar_t appData[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE)) return {};
  return std::wstring(appData) + L"\\CorvexTablet";
}

}  // namespace upd
