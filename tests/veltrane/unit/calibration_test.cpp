// The pen display's calibration: targets, factors and the run through them;
// and the mapping page starting it, against a pipe server of our own, with
// every end that has no result telling the service so.

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings_app/display/display_system.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/map/calibration.h"
#include "settings_app/pages/map/map_page.h"
#include "settings_app/pages/user_notice.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

using mapping::CalibrationTargets;

// For 1920 x 1080 each centre sits a tenth in, 1920 / 10 = 192 and 1080 / 10 = 108, taken
// top-left, bottom-left, bottom-right, top-right, then the centre. Each hit rectangle is a fifth
// of each side and centred on its target, so 192 ± 192 gives 0..384 across and 108 ± 108 gives
// 0..216 down.
TEST(Calibration, TargetsATenthInFromTheCornersThenTheCentre) {
  const auto t = CalibrationTargets(1920, 1080);
  const POINT centres[5] = {{192, 108}, {192, 972}, {1728, 972}, {1728, 108}, {960, 540}};
  const RECT hits[5] = {{0, 0, 384, 216}, {0, 864, 384, 1080}, {1536, 864, 1920, 1080},
                        {1536, 0, 1920, 216}, {768, 432, 1152, 648}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].centre.x, centres[i].x);
    EXPECT_EQ(t[i].centre.y, centres[i].y);
    EXPECT_TRUE(EqualRect(&t[i].hit, &hits[i]));
  }
}

// The targets span 1728 - 192 = 1536 across and 972 - 108 = 864 down. In "spread" kX is (1690 +
// 1690) / 3072 ≈ 1.1. The centre factors divide the target centre by the tapped one, so in "centre
// off" they are 960 / 800 = 1.2 and 540 / 600 = 0.9.
TEST(Calibration, FactorsFromTheTaps) {
  const auto t = CalibrationTargets(1920, 1080);
  struct Case {
    const char* what;
    std::array<POINT, 5> taps;
    float kX, kY, kcLX, kcLY;
  };
  // In "above 2" the centre factors would be 960 / 300 = 3.2 and 540 / 200 = 2.7, and the case
  // expects both to come back as 1.
  const Case cases[] = {
      {"on the targets", {{{192, 108}, {192, 972}, {1728, 972}, {1728, 108}, {960, 540}}}, 1, 1, 1, 1},
      // The pen lands 10% wide of the centre both ways: half the span more.
      {"spread", {{{115, 65}, {115, 1015}, {1805, 1015}, {1805, 65}, {960, 540}}},
       ((1805 - 115) + (1805 - 115)) / (2.0f * 1536), ((1015 - 65) + (1015 - 65)) / (2.0f * 864), 1, 1},
      {"centre off", {{{192, 108}, {192, 972}, {1728, 972}, {1728, 108}, {800, 600}}}, 1, 1, 960 / 800.0f,
       540 / 600.0f},
      // A tap at the origin would divide by zero; reversed taps make a
      // negative factor; both fall back to 1.
      {"centre at 0", {{{192, 108}, {192, 972}, {1728, 972}, {1728, 108}, {0, 0}}}, 1, 1, 1, 1},
      {"reversed", {{{1728, 108}, {1728, 972}, {192, 972}, {192, 108}, {960, 540}}}, 1, 1, 1, 1},
      {"above 2", {{{192, 108}, {192, 972}, {1728, 972}, {1728, 108}, {300, 200}}}, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const mapping::CalibrationFactors f = mapping::ComputeCalibration(t, c.taps);
    EXPECT_FLOAT_EQ(f.kX, c.kX);
    EXPECT_FLOAT_EQ(f.kY, c.kY);
    EXPECT_FLOAT_EQ(f.kcLX, c.kcLX);
    EXPECT_FLOAT_EQ(f.kcLY, c.kcLY);
  }
}

// A run takes a tap only inside the current target's hit rectangle, then moves to the next target.
TEST(Calibration, TapsOutsideTheCurrentTargetAreIgnored) {
  mapping::CalibrationRun run(CalibrationTargets(1920, 1080));
  using Tap = mapping::CalibrationRun::Tap;
  EXPECT_EQ(run.OnTap({960, 540}), Tap::kIgnored);  // the centre comes last
  EXPECT_EQ(run.OnTap({384, 108}), Tap::kIgnored);  // just beyond the first hit rectangle
  // The test expects the right and bottom edges to lie outside: x 384 misses the rectangle 0..384,
  // while (383, 215) is its last point inside.
  EXPECT_EQ(run.OnTap({383, 215}), Tap::kNext);
  EXPECT_EQ(run.step(), 1);
  EXPECT_EQ(run.OnTap({192, 972}), Tap::kNext);
  EXPECT_EQ(run.OnTap({1728, 972}), Tap::kNext);
  EXPECT_EQ(run.OnTap({1728, 108}), Tap::kNext);
  EXPECT_EQ(run.OnTap({960, 540}), Tap::kDone);
  // After the fifth tap reports kDone the run takes nothing more, even on the centre.
  EXPECT_EQ(run.OnTap({960, 540}), Tap::kIgnored);
}

// --- the page starting it --------------------------------------------------------

constexpr uint64_t kHandle = 0x61;

// A hidden popup window that only parents the page and is destroyed with the fixture.
class Host {
 public:
  Host() : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  ~Host() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Enumerate leaves the tables as the fixture filled them, and every rotation fails, so no test
// here depends on the machine's real monitors.
class NoDisplays final : public display::IDisplaySystem {
 public:
  void Enumerate(app::MonitorTables&) override {}
  bool IsClone() override { return false; }
  LONG Rotate(const wchar_t*, int) override { return DISP_CHANGE_BADMODE; }
};

// Collects the keys passed to ShowError so a test can compare the errors a refused start reports.
class TestPage : public pages::CMapSettingDlg {
 public:
  mutable std::vector<std::wstring> errors;

 private:
  void ShowError(const wchar_t* key) const override { errors.push_back(key); }
};

// Holds the test's actions. Calibrate sets it before the click and clears it afterwards, so the
// timer callback runs them only while the click is being handled.
std::function<void()> g_inModal;
void CALLBACK RunInModal(HWND, UINT, UINT_PTR id, DWORD) {
  // Killed first so the callback runs once, however long the calibration lasts.
  KillTimer(nullptr, id);
  if (g_inModal) g_inModal();
}

// Looks among this thread's windows for a visible one whose left and right edges match the pen
// display's monitor in the fixture's tables.
HWND CalibrationWindow() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM data) -> BOOL {
        RECT r{};
        GetWindowRect(w, &r);
        // The pen display in these tables is the fifth monitor, 800 x 600 at 4000,0.
        if (IsWindowVisible(w) && r.left == 4000 && r.right == 4800) {
          *reinterpret_cast<HWND*>(data) = w;
          // FALSE stops the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

class CalibrationPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the counter give each test its own pipe name, so a pipe left over from an
    // earlier test or process is not reached.
    static int counter = 0;
    const std::wstring name = L"\\\\.\\pipe\\VeltraneCalibrationTest_" + std::to_wstring(GetCurrentProcessId()) +
                              L"_" + std::to_wstring(++counter);
    service = std::make_unique<fake::FakeService>(name, false);
    fake::Tablet tablet;
    tablet.handle = kHandle;
    service->AddTablet(tablet);
    svclink::LinkOptions options;
    options.pipeName = name;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link = std::make_unique<svclink::CServiceLink>(options);
    entry.deviceHandle = kHandle;
    link->LoadDevice(entry);
    entry.caps.newGeneration = 1;
    // Five monitors; the pen display's own (id 435) is the fifth, beyond
    // the first four.
    tables.count = 5;
    // Entry 0 covers the whole desktop of all five monitors, 0..4800 across by 0..1080 down.
    tables.physical[0].rect = {0, 0, 4800, 1080};
    for (int i = 1; i <= 5; ++i) {
      // Monitors 1 to 4 are 1000-wide strips from x 0 to 4000, with ids 101 to 104. Monitor 5 is
      // 4000..4800 by 0..600, an 800 x 600 screen with id 435.
      const RECT r = i < 5 ? RECT{1000 * (i - 1), 0, 1000 * i, 1080} : RECT{4000, 0, 4800, 600};
      tables.physical[i].rect = tables.logical[i].rect = r;
      tables.physical[i].monitorId = tables.logical[i].monitorId = i < 5 ? 100u + i : 435u;
      wcscpy(tables.physical[i].deviceName, (L"\\\\.\\DISPLAY" + std::to_wstring(i)).c_str());
    }
    entry.screenMap.tabletMonitorNumber = 435;
    entry.screenMap.screenId = 435;
    page.Connect(link.get(), link.get(), &tables, &displays);
    ASSERT_TRUE(page.Create(host.get()));
    page.SetDevice(&entry);
    // Cleared so that the counts the tests read hold only the requests made after setup.
    service->ClearRequests();
  }
  void TearDown() override {
    g_inModal = nullptr;
    if (page.hwnd() != nullptr) page.DestroyWindow();
    // The link is released before the service whose pipe it uses.
    link.reset();
    service.reset();
  }

  // Presses the start button; `user` acts while the calibration runs.
  void Calibrate(std::function<void(HWND)> user) {
    // Captures user by reference, which holds because g_inModal is cleared before Calibrate
    // returns. A failed ASSERT_NE returns only from this lambda, not from Calibrate.
    g_inModal = [&] {
      HWND window = CalibrationWindow();
      ASSERT_NE(window, nullptr) << "no calibration window on the pen display's monitor";
      user(window);
    };
    // A thread timer with no window: its callback runs 50 ms later inside whatever message loop
    // the click's handling pumps. That is how user acts while SendMessageW below has not yet
    // returned.
    SetTimer(nullptr, 0, 50, RunInModal);
    SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_START_CALIBRATE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(page.GetDlgItem(IDC_START_CALIBRATE)));
    g_inModal = nullptr;
  }

  // Waits up to 100 × 10 ms, about a second, for at least atLeast 0x2018 requests. It then decodes
  // each such request whose body is exactly one CalibrationRecord. Fewer than asked are returned
  // as they are, so the caller's size check reports the shortfall.
  std::vector<corvex::CalibrationRecord> Results(size_t atLeast) {
    for (int i = 0; i < 100 && service->Count(0x2018) < atLeast; ++i) Sleep(10);
    std::vector<corvex::CalibrationRecord> results;
    for (const fake::Request& r : service->Requests()) {
      if (r.command != 0x2018 || r.body.size() != sizeof(corvex::CalibrationRecord)) continue;
      corvex::CalibrationRecord record{};
      std::memcpy(&record, r.body.data(), sizeof record);
      results.push_back(record);
    }
    return results;
  }

  vtest::EnglishTexts english;
  Host host;
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<svclink::CServiceLink> link;
  DeviceEntry entry;
  app::MonitorTables tables;
  NoDisplays displays;
  TestPage page;
};

// Taps exactly on the targets give factors of 1: one 0x1018 request, one record marked calibrated,
// no 0x1100 request and no error.
TEST_F(CalibrationPageTest, FiveTapsOnTheTargetsSendTheResult) {
  Calibrate([](HWND window) {
    // 800 x 600: targets (80, 60), (80, 540), (720, 540), (720, 60), (400, 300).
    for (POINT p : {POINT{80, 60}, POINT{80, 540}, POINT{720, 540}, POINT{720, 60}, POINT{400, 300}}) {
      SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
  });
  EXPECT_EQ(service->Count(0x1018), 1u);
  const auto results = Results(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].deviceHandle, kHandle);
  EXPECT_EQ(results[0].calibrated, 1);
  EXPECT_FLOAT_EQ(results[0].kX, 1.0f);
  EXPECT_FLOAT_EQ(results[0].kcLY, 1.0f);
  EXPECT_EQ(service->Count(0x1100), 0u);
  EXPECT_TRUE(page.errors.empty());
}

// Each way ends a run after one tap. Only the removal should bring the kClosedByUnplug notice.
TEST_F(CalibrationPageTest, EveryEndWithoutAResultTakesTheServiceOutOfCalibration) {
  struct Way {
    const char* what;
    std::function<void(HWND)> end;
    bool told;  // the user hears why it closed
  };
  const Way ways[] = {
      {"Escape", [](HWND w) { SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }, false},
      {"Alt+F4", [](HWND w) { SendMessageW(w, WM_CLOSE, 0, 0); }, false},
      {"removal", [this](HWND) { page.CloseDialogsOf(kHandle); }, true},
      {"display change", [this](HWND) { page.CancelCalibration(); }, false},
      {"program exit", [](HWND w) { DestroyWindow(w); }, false},
  };
  std::vector<pages::Notice> notices;
  pages::SetNoticeSink([&](pages::Notice notice) { notices.push_back(notice); });
  // The service's requests are not cleared between passes, so the nth pass expects n 0x1018
  // requests and n records, the latest with calibrated 0.
  size_t n = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    ++n;
    notices.clear();
    Calibrate([&](HWND window) {
      // One target is tapped first.
      SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 60));
      way.end(window);
    });
    EXPECT_EQ(service->Count(0x1018), n);  // a fresh run each time
    const auto results = Results(n);
    ASSERT_EQ(results.size(), n);
    EXPECT_EQ(results.back().calibrated, 0);
    EXPECT_EQ(notices, way.told ? std::vector<pages::Notice>{pages::Notice::kClosedByUnplug}
                                : std::vector<pages::Notice>{});
  }
  // Cleared so that no later notice reaches the vector once it has gone out of scope.
  pages::SetNoticeSink(nullptr);
}

// The service and the rotation take the monitor whose id is one above the
// display's number as its own; choosing that "Display N" stores the
// monitor's id, which calibrates too, as does the number itself.
TEST_F(CalibrationPageTest, AnOwnMonitorOneAboveTheDisplaysNumberCalibrates) {
  // 434 + 1 = 435, the fifth monitor's id. The chosen screen is tried first as that id, then as
  // the number 434 itself.
  entry.screenMap.tabletMonitorNumber = 434;
  size_t runs = 0;
  for (uint32_t screenId : {435u, 434u}) {
    SCOPED_TRACE(screenId);
    entry.screenMap.screenId = screenId;
    bool ran = false;
    Calibrate([&](HWND window) {
      ran = true;
      SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_TRUE(ran);
    // runs grows only on a pass where the window appeared, so one failing pass does not shift what
    // the next pass expects.
    EXPECT_EQ(service->Count(0x1018), ran ? ++runs : runs);
  }
  EXPECT_TRUE(page.errors.empty());
}

TEST_F(CalibrationPageTest, OnlyATabletMappedToItsOwnMonitorCalibrates) {
  // 102 is the id of the second strip monitor, not the tablet's own, so the start is refused with
  // an error.
  entry.screenMap.screenId = 102;
  // The timer set by Calibrate still fires later, but it finds g_inModal cleared and does nothing.
  Calibrate([](HWND) { ADD_FAILURE() << "the calibration ran"; });
  entry.screenMap.screenId = 435;
  entry.screenMap.tabletMonitorNumber = 435;
  // With no monitor of id 435 the tablet's own monitor cannot be found, so this start is refused
  // too.
  tables.physical[5].monitorId = 999;  // its monitor is not among the monitors
  Calibrate([](HWND) { ADD_FAILURE() << "the calibration ran"; });
  // Gives any request already sent time to reach the service before the counts are checked.
  Sleep(50);
  EXPECT_EQ(service->Count(0x1018), 0u);  // the monitor is checked before the service is told
  EXPECT_EQ(service->Count(0x2018), 0u);
  // One error key for each refused start.
  EXPECT_EQ(page.errors, (std::vector<std::wstring>{L"calibration_error", L"calibration_error"}));
}

}  // namespace
