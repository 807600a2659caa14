#pragma once
// The update check's network side over the Windows internet functions: the
// version file and the installer download. Every request has time-outs; a
// download runs on a worker of its own and can be cancelled at any time.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/unique_handle.h"
#include "settings_app/pages/about/update_rules.h"

namespace upd {

// Where the check goes and how long it waits, read once from the program's
// "res\update.ini" ([update] server=..., timeout_ms=...) over the defaults.
struct Settings {
  std::wstring server = kDefaultServer;
  DWORD timeoutMs = 15000;
};
Settings LoadSettings(const std::wstring& programFolder);

enum class CheckStatus { kOk, kRefused, kNoAnswer, kBadStatus, kNoVersion };

struct CheckResult {
  CheckStatus status = CheckStatus::kNoAnswer;
  VersionFile file;
};

// Fetches and parses the version file; blocks up to the time-outs, so callers
// run it on a worker.
CheckResult FetchVersionFile(const Settings& settings);

// One version check at a time on a worker of its own, which posts message to
// window when it is done. The worker keeps only its own result slot, so an
// owner that goes away (a dialog cancelled, the window closed) never waits
// for a server that does not answer; the worker ends at its time-out.
class BackgroundCheck {
 public:
  // False while a check runs.
  bool Start(const Settings& settings, HWND window, UINT message);
  bool Running() const { return slot_ && slot_->running.load(); }
  // The result of the check that ended; call when the message arrives.
  CheckResult Take();

 private:
  struct Slot {
    std::mutex lock;
    CheckResult result;
    std::atomic<bool> running{false};
  };
  std::shared_ptr<Slot> slot_;
};

// One installer download. Start() runs it on a worker; the worker reports
// through the callbacks (called on the worker) and always ends with done.
// Cancel() stops it and waits for the worker, as does the destructor.
//
// The file is another process's to change only if we let it: it is written
// through a handle that denies writing and deleting to everyone else,
// hashed as it streams, renamed through that handle, and once verified held
// open for reading only, with writing, renaming and deleting still denied,
// until the installer has been started from it.
class Download {
 public:
  struct Request {
    std::wstring url;
    std::string expectedSha256;
    std::wstring folder;         // created first; a folder that cannot be made stops it
    std::wstring partialPath;    // written here; deleted unless the verdict is good
    std::wstring installerPath;  // the name a verified download gets
    DWORD timeoutMs = 15000;
  };
  using Progress = std::function<void(int64_t received, int64_t announced)>;
  using Done = std::function<void(DownloadVerdict verdict)>;

  Download() = default;
  ~Download() { Cancel(); }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // False while one runs: one download at a time.
  bool Start(Request request, Progress progress, Done done);
  bool Running() const { return running_.load(); }
  void Cancel();
  // Waits for a worker that has finished or is finishing.
  void Join();
  // After a good verdict (and Join): the installer, under installerPath,
  // open for reading with writing, renaming and deleting denied to every
  // other handle, its bytes checked through this handle. Hold it until the
  // installer has been started, so the file started is the file checked.
  corvex::UniqueKernelHandle TakeInstaller() { return std::move(installer_); }

 private:
  void Run(const Request& request, const Progress& progress, const Done& done);

  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
  std::mutex handleLock_;
  void* request_ = nullptr;  // the open request, closed by Cancel to wake a blocked read
  corvex::UniqueKernelHandle installer_;
};

// The roaming application-data folder's "CorvexTablet", where downloads go.
std::wstring DownloadFolder();

}  // namespace upd
