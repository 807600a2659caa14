// The demo behind `make demo`: the real Doskary.exe with simulated tablets,
// told as it happens. Two tablets are there when the service starts, a third
// is plugged while it runs and one is unplugged; each is queried, switched to
// its reporting mode, drawn on and pressed, and the account says what the
// service read, sent, announced, where the pen landed on the screen and where
// the real cursor went, and what a window of ours received from the keys and
// the dial; last, the settings application opens beside the service and its
// window is saved.
//
//   DoskaryDemo.exe [--verbose]
//
// The account is written for a person: what happened, in sentences.
// --verbose adds the raw details under each step (report bytes, tablet
// units and mapped coordinates per sample, trace lines, device handles).

#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/draw_protocol.h"
#include "common/firmware_text.h"
#include "common/function_codes.h"
#include "common/messages.h"
#include "settings_app/resources/resource_ids.h"
#include "tools/harness/service_harness.h"
#include "tools/harness/target_window.h"
#include "tools/harness/ui_driver.h"

namespace {

using e2e::Say;
using e2e::ServiceHarness;
using e2e::SettingsWindow;
using e2e::TargetWindow;
using e2e::TraceLine;

// Counts every failed Check in the whole run; main turns any nonzero count into exit code 1, even
// when Run returned true.
int failures = 0;
// Set by main from --verbose or -v before Run starts. It only gates Detail; Say always prints.
bool verbose = false;

// A raw detail: shown with --verbose only.
void Detail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints with vprintf only in verbose mode, then flushes stdout so each raw detail appears at
// once, in its place under the step it belongs to.
void Detail(const char* format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// The screenshots' folder, build/screenshots.
std::filesystem::path ScreenshotFolder() {
  namespace fs = std::filesystem;
  // Goes two levels up from the binaries' folder and into screenshots; lexically_normal removes
  // the ".." parts as text, without touching the disk.
  const fs::path folder = (fs::path(ui::BinFolder()) / L".." / L".." / L"screenshots").lexically_normal();
  // The error_code overload keeps a failed create from throwing. The path is returned anyway, and
  // a later failed save is reported by the Check around the screenshot call.
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

// "build/screenshots/<name>" as a person finds it from the tree.
std::string ShownPath(const std::filesystem::path& path) {
  const std::string full = e2e::Narrow(path.wstring());
  // rfind takes the last "\build\" segment, and substr(build + 1) keeps everything from "build":
  // "C:\src\build\screenshots\a.png" becomes "build/screenshots/a.png" after the slash loop.
  // Without such a segment the whole path is shown, with forward slashes.
  const size_t build = full.rfind("\\build\\");
  std::string shown = build == std::string::npos ? full : full.substr(build + 1);
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return shown;
}

// Returns its condition unchanged so callers can write if (Check(...)) or return early. A failure
// is printed and counted but never stops the run by itself.
bool Check(bool ok, const char* what) {
  if (!ok) {
    Say("  !! %s\n", what);
    ++failures;
  }
  return ok;
}

// Run drives the numbered steps in order. The harness must exist before the simulator and service
// calls, window_ collects the service's events, and target_ is the screen-covering window used in
// steps 4 to 6. Trace and event positions are counted so each step narrates only what is new.
class Demo {
 public:
  bool Run();

 private:
  void ShowSettingsApplication();
  // Sends one simulator command through the harness. The reply text goes into the failure message,
  // so a refused command says why.
  bool Sim(const std::string& command) {
    simctl::Reply reply = harness_->Sim(command);
    return Check(reply.ok, (command + ": " + reply.text).c_str());
  }
  // Returns the reply text up to its first space, which later commands use as the tablet's id.
  // Without a space, find gives npos and the whole text is returned. A failed plug is counted but
  // still returns text.
  std::string Plug(const std::string& model) {
    simctl::Reply reply = harness_->Sim("plug " + model);
    Check(reply.ok, ("plug " + model + ": " + reply.text).c_str());
    return reply.text.substr(0, reply.text.find(' '));
  }
  // Sends the simulator's wait-read command for the id with a limit of 20000; a failed reply is
  // counted through Check.
  bool AwaitReading(const std::string& id) { return Sim("wait-read " + id + " 20000"); }

  // Fetches the full trace on every call and keeps the lines with the keyword. Callers compare
  // sizes taken before and after an action to find the new lines, which holds only while the trace
  // keeps growing in order.
  std::vector<TraceLine> Trace(const std::string& keyword) {
    std::vector<TraceLine> lines;
    for (TraceLine& line : harness_->Trace()) {
      if (line.keyword == keyword) lines.push_back(std::move(line));
    }
    return lines;
  }

  void ShowNewEvents();
  void ShowTablet(const std::string& id, const TraceLine& info);
  void ShowCommands(const std::string& id, const std::string& name);
  void DrawOn(const std::string& id, long maxX, long maxY, const char* area = "the tablet");
  void DrawInSketchpad(const std::string& id);
  void DrawWithTheCursor(const std::string& id, long maxX, long maxY);
  void ShowReceived(size_t from);
  // The model's name for a simulator id, the id while it is not known.
  std::string Name(const std::string& id) const {
    auto it = models_.find(id);
    return it != models_.end() ? it->second : id;
  }
  // Filled by ShowTablet; read by Name so later sentences use the model's name instead of the
  // simulator id.
  std::map<std::string, std::string> models_;  // simulator id -> model name
  const TraceLine* TabletInfo(const std::string& model);

  std::unique_ptr<ServiceHarness> harness_;
  std::unique_ptr<SettingsWindow> window_;
  std::unique_ptr<TargetWindow> target_;
  // How many of the settings window's events have already been narrated.
  // WaitForEvents(eventsShown_ + 1, ...) therefore waits for exactly one event beyond them.
  size_t eventsShown_ = 0;
  // Filled by ShowTablet from the trace's handle field, so ShowNewEvents can name the tablet an
  // event's handle refers to.
  std::map<long long, std::string> names_;  // device handle -> tablet id
  // TabletInfo returns pointers into this vector. Each call reassigns it, so a returned pointer is
  // only good until the next TabletInfo call.
  std::vector<TraceLine> tablets_;
};

// Each line of text, with the prefix.
void SayLines(const std::string& text, const char* prefix) {
  // Splits on '\n' and drops one trailing '\r' per line: "a\r\nb\n" prints "a" and "b". A final
  // newline ends the loop because start reaches the size, empty text prints nothing, and blank
  // inner lines are printed with just the prefix.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Say("%s%s\n", prefix, line.c_str());
    start = end + 1;
  }
}

// Runs DoskaryCtl.exe (beside the demo) and shows what it printed.
bool RunCtl(const std::wstring& arguments) {
  Say("  $ DoskaryCtl %s\n", e2e::Narrow(arguments).c_str());
  const e2e::ProgramRun run = e2e::RunBeside(L"DoskaryCtl.exe", arguments);
  // Standard output is shown first and standard error after it, not interleaved as the program
  // wrote them.
  SayLines(run.out + run.err, "    ");
  // Only the exit code decides success; error text with code 0 is shown but not counted.
  return Check(run.code == 0, "DoskaryCtl failed");
}

void Demo::ShowNewEvents() {
  // After step 8 resets window_ there is no window, so nothing is narrated from then on.
  if (!window_) return;
  auto events = window_->Events();
  // Narrates only the events past eventsShown_ and advances it, so a second call with no new
  // events prints nothing.
  for (; eventsShown_ < events.size(); ++eventsShown_) {
    const auto& [code, handle] = events[eventsShown_];
    auto name = names_.find(handle);
    const std::string tablet = name != names_.end() ? "the " + name->second : "a tablet";
    if (code == corvex::kEventTabletArrival) {
      Say("  The settings window was told: %s arrived.\n", tablet.c_str());
    } else if (code == corvex::kEventTabletRemoval) {
      Say("  The settings window was told: %s was removed.\n", tablet.c_str());
    } else if (code == corvex::kEventSettingsReload) {
      // A reload event with handle 0 is narrated as covering every tablet, not one of them.
      Say("  The settings window was told to read the settings of %s again: another program\n"
          "  changed them.\n", handle == 0 ? "every tablet" : tablet.c_str());
    } else {
      Say("  The settings window was told: event %u.\n", static_cast<unsigned>(code));
    }
    Detail("    (WM_SETTINGS_EVENT %u, device handle %lld)\n", static_cast<unsigned>(code),
           static_cast<long long>(handle));
  }
}

const TraceLine* Demo::TabletInfo(const std::string& model) {
  // Rereads the tablet lines on every call, so a tablet plugged since the last call can be found.
  tablets_ = Trace("tablet");
  for (const TraceLine& line : tablets_) {
    if (line.Field("model") == model) return &line;
  }
  return nullptr;
}

// "8 express keys", "no dial", "a dial": a count as words.
std::string Count(long long n, const char* one, const char* many) {
  if (n == 0) return std::string("no ") + many;
  if (n == 1) return std::string("one ") + one;
  return std::to_string(n) + " " + many;
}

void Demo::ShowTablet(const std::string& id, const TraceLine& info) {
  // Records the device handle and the simulator id under the model name, for the event narration
  // and for Name.
  names_[info.Number("handle")] = info.Field("model");
  models_[id] = info.Field("model");
  std::string area = info.Field("max");
  // Only the first comma is replaced: a max field of "15200,9500" reads "15200 x 9500".
  if (size_t comma = area.find(','); comma != std::string::npos) area.replace(comma, 1, " x ");
  std::string firmware = "its firmware version is not read over WinUSB";
  if (info.Field("usb") != "winusb") {
    // The firmware field is parsed as hexadecimal and cut to 32 bits before being formatted. A
    // WinUSB tablet keeps the sentence set above instead.
    const auto version = static_cast<uint32_t>(std::strtoull(info.Field("firmware").c_str(), nullptr, 16));
    firmware = "firmware " + corvex::FirmwareText(version);
  }
  std::string extras;
  if (info.Field("tilt") == "1") extras += ", pen tilt";
  if (info.Field("wide") == "1") extras += ",\n    24-bit coordinates";
  // The printed level count is the pressure field plus one, so a field of 8191 shows 8192 pressure
  // levels.
  Say("  - %s: a drawing area of %s tablet units, %lld pressure levels%s;\n"
      "    %s, %s, %s, %s; %s.\n",
      info.Field("model").c_str(), area.c_str(), info.Number("pressure") + 1, extras.c_str(),
      Count(info.Number("hotkeys"), "express key", "express keys").c_str(),
      Count(info.Number("softkeys"), "on-screen key", "on-screen keys").c_str(),
      info.Number("dial") == 0 ? "no dial" : "a dial",
      Count(info.Number("touch"), "touch area", "touch areas").c_str(), firmware.c_str());
  // The first two characters of the vendor and product fields are dropped before printing.
  Detail("    (simulator id %s, USB %s:%s over %s, device handle %s)\n", id.c_str(),
         info.Field("vendor").substr(2).c_str(), info.Field("product").substr(2).c_str(),
         info.Field("usb") == "winusb" ? "WinUSB" : "HID", info.Field("handle").c_str());
}

void Demo::ShowCommands(const std::string& id, const std::string& name) {
  auto commands = harness_->Commands(id);
  // With no commands recorded this line is printed. told then stays empty, so the "told to"
  // sentence below is skipped.
  if (commands.empty()) {
    Say("  - %s: no command (a WinUSB tablet is switched by a descriptor request)\n", name.c_str());
  }
  std::string told;
  for (const auto& bytes : commands) {
    // Only a 9-byte report is recognised, by its second byte: 0x01, 0x02 or 0x03. Anything else
    // reads "do something else".
    const char* what = bytes.size() == 9 && bytes[1] == 0x01   ? "send pen data"
                       : bytes.size() == 9 && bytes[1] == 0x02 ? "send its keys and dial"
                       : bytes.size() == 9 && bytes[1] == 0x03 ? "send touch"
                                                               : "do something else";
    told += std::string(told.empty() ? "" : ", then to ") + what;
  }
  if (!told.empty()) Say("  - %s: told to %s.\n", name.c_str(), told.c_str());
  // In verbose mode each report is dumped as spaced hex bytes, with the same meaning table as the
  // sentence above.
  for (const auto& bytes : commands) {
    std::string hex;
    for (uint8_t byte : bytes) {
      char text[4];
      snprintf(text, sizeof text, "%02X ", byte);
      hex += text;
    }
    const char* meaning = "";
    if (bytes.size() == 9 && bytes[1] == 0x01) meaning = "switch to pen data";
    if (bytes.size() == 9 && bytes[1] == 0x02) meaning = "enable keys and dial";
    if (bytes.size() == 9 && bytes[1] == 0x03) meaning = "enable touch";
    Detail("    command report %s(%s)\n", hex.c_str(), meaning);
  }
}

void Demo::DrawOn(const std::string& id, long maxX, long maxY, const char* area) {
  // Pen lines that exist already are skipped below, so only this stroke's samples are shown.
  const size_t before = Trace("pen").size();
  // The stroke runs an eighth in from each edge. With 32767 x 20000 it goes from (4095, 2500) to
  // (28671, 17500).
  const long x0 = maxX / 8, y0 = maxY / 8, x1 = maxX * 7 / 8, y1 = maxY * 7 / 8;
  char command[160];
  snprintf(command, sizeof command, "stroke %s %ld %ld %ld %ld 5 %d", id.c_str(), x0, y0, x1, y1,
           5000);
  Detail("    a stroke of 5 samples from (%ld, %ld) to (%ld, %ld) in tablet units\n", x0, y0, x1, y1);
  // A refused stroke or a failed wait ends the drawing without a sentence; the failure is already
  // counted by Check.
  if (!Sim(command) || !AwaitReading(id)) return;
  std::vector<TraceLine> pens;
  // Waits up to 10000 for at least 8 new pen lines. The loop then uses whatever arrived, even
  // after a timeout.
  e2e::WaitFor([&] {
    pens = Trace("pen");
    return pens.size() >= before + 8;
  }, 10000);
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  bool drawn = false;
  POINT first{}, last{};
  for (size_t i = before; i < pens.size(); ++i) {
    const TraceLine& pen = pens[i];
    const std::string status = pen.Field("status");
    const long long status8 = pen.Number("status");
    // The phase is taken from the status bits as labelled here: bit 0x01 is tip down, otherwise
    // 0x40 is leaving, otherwise hovering.
    const char* phase = (status8 & 0x01) ? "tip down " : (status8 & 0x40) ? "leaving  " : "hovering ";
    long long ax = 0, ay = 0;
    std::sscanf(pen.Field("absolute").c_str(), "%lld,%lld", &ax, &ay);
    // The absolute field runs from 0 to 65535 over the screen. On a 1920-pixel-wide screen, 32768
    // maps to pixel 32768 * 1920 / 65535 = 960.
    const POINT pixel{static_cast<LONG>(ax * width / 65535), static_cast<LONG>(ay * height / 65535)};
    // Only tip-down samples give the first and last pixel of the line, so hover and leave samples
    // do not stretch it.
    if (status8 & 0x01) {
      if (!drawn) first = pixel;
      last = pixel;
      drawn = true;
    }
    Detail("    %s %s tablet %-13s -> screen pixel %4ld,%-4ld  (absolute %s, WinTab %s, pressure %s)\n",
           status.c_str(), phase, pen.Field("tablet").c_str(), pixel.x, pixel.y, pen.Field("absolute").c_str(),
           pen.Field("wintab").c_str(), pen.Field("pressure").c_str());
  }
  if (Check(drawn, "the service mapped no sample with the tip down")) {
    Say("  - %s: a diagonal line over %s, an eighth in from each edge, lands on the\n"
        "    screen from pixel (%ld, %ld) to (%ld, %ld).\n",
        Name(id).c_str(), area, first.x, first.y, last.x, last.y);
  }
}

// The number of samples the service has published since it started, read
// from its WinTab section as the library reads it; -1 without a section.
long long SamplesPublished() {
  // Opens the named section read-only. Without it the service is taken to publish nothing, and -1
  // is returned.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, corvex::kDrawSectionName);
  if (mapping == nullptr) return -1;
  auto* section = static_cast<const corvex::DrawProtocolSection*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(corvex::DrawProtocolSection)));
  // The counter is read once, and both the view and the mapping handle are released before
  // returning.
  const long long counter = section != nullptr ? corvex::LoadCounter(*section) : -1;
  if (section != nullptr) UnmapViewOfFile(section);
  CloseHandle(mapping);
  return counter;
}

// Sketchpad, the WinTab drawing program, on the headless desktop: a stroke
// of rising and falling pressure drawn on the Studio M lands in its window,
// which it saves as a screenshot once the pen has left and the screen shows
// the whole stroke.
void Demo::DrawInSketchpad(const std::string& id) {
  const std::wstring log = harness_->folder() + L"\\sketchpad.log";
  const std::filesystem::path screenshotPath = ScreenshotFolder() / L"demo-sketchpad.png";
  const std::wstring screenshot = screenshotPath.wstring();
  // Deletes an earlier run's screenshot so the file left afterwards belongs to this run.
  DeleteFileW(screenshot.c_str());
  // The window rectangle given to Sketchpad with --position; the stroke below is placed inside it
  // in the same screen pixels.
  const int left = 160, top = 120, width = 960, height = 640;
  wchar_t arguments[512];
  swprintf(arguments, 512, L"--log \"%ls\" --until-out --timeout 60000 --position %d,%d,%d,%d --screenshot \"%ls\"",
           log.c_str(), left, top, width, height, screenshot.c_str());
  HANDLE sketchpad = harness_->StartAsUser(harness_->binFolder() + L"\\Sketchpad.exe", arguments);
  // A failed start is reported with the harness's error text and ends the step.
  if (!Check(sketchpad != nullptr, harness_->error.c_str())) return;
  // Rereads the log on every call and returns the first line that starts with the prefix, or an
  // empty string when none does.
  const auto logHas = [&](const std::string& prefix) {
    for (const std::string& line : e2e::FileLines(log)) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return std::string();
  };
  // Waits for a "ready" or a "load" line. A "load" line counts as failure with its own text as the
  // message, and the || stops the second Check once the first has failed.
  if (!Check(e2e::WaitFor([&] { return !logHas("ready").empty() || !logHas("load").empty(); }),
             "Sketchpad did not start") ||
      !Check(logHas("load").empty(), logHas("load").c_str())) {
    TerminateProcess(sketchpad, 1);
    CloseHandle(sketchpad);
    return;
  }
  Say("  Sketchpad started, loaded the WinTab library and opened a context on its window.\n");
  Detail("    (Sketchpad: %s)\n", logHas("ready").c_str());

  // Screen pixels to Studio M units over the whole desktop.
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // Scales screen pixels to Studio M units over the whole desktop: on a 1920-pixel-wide screen, x
  // = 960 becomes 960 * 32767 / 1920 = 16383. It returns Sim's bool, so sent counts only the
  // commands the simulator accepted.
  const auto pen = [&](int status, double x, double y, int pressure, int tiltX, int tiltY) {
    char command[160];
    snprintf(command, sizeof command, "pen %s 0x%02X %ld %ld %d %d %d", id.c_str(), status,
             static_cast<long>(x * 32767 / screenWidth), static_cast<long>(y * 20000 / screenHeight),
             pressure, tiltX, tiltY);
    return Sim(command);
  };
  // Taken before any sample is sent, so the difference afterwards is this stroke's share. If
  // either read gives -1, the difference cannot match sent and the check reports lost samples.
  const long long before = SamplesPublished();
  int sent = 0;
  constexpr int kSteps = 160;
  // With the window at 160,120 and 960 x 640, the wave runs from x = 260 to x = 1020 around y =
  // 460.
  const double x0 = left + 100, x1 = left + width - 100, middle = top + height / 2 + 20;
  sent += pen(0xA0, x0, middle, 0, 0, 0);
  // The loop sends kSteps + 1 = 161 tip-down samples, 164 with the hover and leave samples around
  // it. y traces one full sine period of 170 pixels. Pressure follows half a sine, 0 at both ends
  // and 8191 at the middle sample i = 80.
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const double x = x0 + (x1 - x0) * t;
    const double y = middle - 170 * std::sin(t * 2 * 3.14159265);
    const int pressure = static_cast<int>(8191 * std::sin(t * 3.14159265));
    sent += pen(0xA1, x, y, pressure, static_cast<int>(40 * t) - 20, -30);
  }
  sent += pen(0xA0, x1, middle, 0, 0, 0);
  sent += pen(0xC0, x1, middle, 0, 0, 0);
  Say("  The pen draws one wave across its window, %d samples, pressing harder to full pressure and\n"
      "  lighter again, tilted, then lifts and leaves.\n", sent);

  // Sketchpad was started with --until-out and a timeout, so it should exit by itself after the
  // last sample. After 30000 ms it is terminated and the step is counted as failed.
  const bool ended = WaitForSingleObject(sketchpad, 30000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(sketchpad, 1);
  CloseHandle(sketchpad);
  Check(ended, "Sketchpad did not see the pen leave");
  const long long published = SamplesPublished() - before;
  const std::string summary = logHas("summary");
  unsigned packets = 0, low = 0, high = 0;
  // If no summary line was logged the counts stay 0, and both checks below fail.
  sscanf(summary.c_str(), "summary packets=%u pressure=%u..%u", &packets, &low, &high);
  Detail("    (samples sent by the simulator %d, published by the service %lld, packets received by\n"
         "     Sketchpad %u, pressure seen %u..%u)\n", sent, published, packets, low, high);
  // The service's published count and Sketchpad's packet count must each equal the number of
  // accepted commands.
  if (Check(published == sent && packets == static_cast<unsigned>(sent), "samples were lost on the way")) {
    Say("  Every sample arrived: the service published all %d and Sketchpad received all %u.\n", sent, packets);
  } else {
    Say("  Samples were lost: %d sent, %lld published, %u received by Sketchpad.\n", sent, published, packets);
  }
  if (Check(high == 8191 && low == 0, "the pressure did not reach from 0 to full")) {
    Say("  Sketchpad saw the pressure go from none to full (0 to 8191) and drew the line wider as it rose.\n");
  }
  const std::string shot = logHas("screenshot");
  // Success is taken from Sketchpad's own log line, not from the file's presence.
  if (Check(shot == "screenshot saved", shot.empty() ? "no screenshot" : shot.c_str())) {
    Say("  Saved Sketchpad's window with the whole stroke, taken once the screen showed all of it:\n"
        "  %s\n", ShownPath(screenshotPath).c_str());
  }
}

// The pen drawn one sample at a time around the middle of the tablet: after
// each, where the service mapped it and where the real cursor went.
void Demo::DrawWithTheCursor(const std::string& id, long maxX, long maxY) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  constexpr int kPoints = 24;
  Say("  On the %s the pen comes into range, touches down, draws a loop round the middle\n"
      "  of the tablet and lifts, one sample at a time.\n", Name(id).c_str());
  Detail("    %-8s %-14s %-20s %s\n", "status", "tablet", "mapped to pixel", "real cursor");
  int off = 0;
  // Into range at the start, down there, round the loop back to it, up there.
  for (int i = 0; i <= kPoints + 2; ++i) {
    // step stays 0 for the hover sample and the first tip-down sample, then rises to kPoints,
    // closing the loop at its start. The final hover repeats kPoints. That makes kPoints + 3 = 27
    // samples in all.
    const int step = i == 0 ? 0 : (i > kPoints + 1 ? kPoints : i - 1);
    const double angle = 2 * 3.14159265358979 * step / kPoints;
    // A circle of 0.3 of each extent around the centre: with maxX 15200 it runs from x = 3040 to
    // 12160.
    const long x = static_cast<long>(maxX / 2 + maxX * 0.3 * std::cos(angle));
    const long y = static_cast<long>(maxY / 2 + maxY * 0.3 * std::sin(angle));
    // Hover status 0xA0 for the first and last sample, 0xA1 in between; the fourth character of
    // the status string picks pressure 4000 or 0.
    const char* status = i == 0 || i == kPoints + 2 ? "0xA0" : "0xA1";
    const size_t before = Trace("pen").size();
    char command[96];
    snprintf(command, sizeof command, "pen %s %s %ld %ld %d", id.c_str(), status, x, y, status[3] == '1' ? 4000 : 0);
    if (!Sim(command)) return;
    std::vector<TraceLine> pens;
    // Waits for at least one new pen line and reads the last one as this sample's mapping.
    e2e::WaitFor([&] {
      pens = Trace("pen");
      return pens.size() > before;
    }, 10000);
    if (!Check(pens.size() > before, "a sample was not mapped")) return;
    long long ax = 0, ay = 0;
    std::sscanf(pens.back().Field("absolute").c_str(), "%lld,%lld", &ax, &ay);
    const POINT mapped{static_cast<LONG>(ax * width / 65535), static_cast<LONG>(ay * height / 65535)};
    POINT cursor{};
    // The cursor may be one pixel off the mapped point because of rounding, and it gets up to 5000
    // to arrive. Each sample it misses is counted.
    const bool followed = e2e::WaitFor([&] {
      GetCursorPos(&cursor);
      return std::abs(cursor.x - mapped.x) <= 1 && std::abs(cursor.y - mapped.y) <= 1;
    }, 5000);
    if (!followed) ++off;
    Detail("    %-8s %5ld,%-8ld %4ld,%-15ld %4ld,%ld%s\n", status, x, y, mapped.x, mapped.y, cursor.x, cursor.y,
           followed ? "" : "  (off)");
  }
  if (Check(off == 0, "the cursor did not follow the pen")) {
    Say("  The real mouse cursor went to the pixel the service mapped each of the %d samples to,\n"
        "  and our window drew the loop where the left button was held.\n", kPoints + 3);
  } else {
    Say("  The cursor missed %d of the %d samples.\n", off, kPoints + 3);
  }
  const std::filesystem::path path = ScreenshotFolder() / L"demo-cursor.png";
  if (Check(ui::ScreenshotWhenSettled(target_->window(), path.wstring(), true), "the screenshot could not be saved")) {
    Say("  Saved the screen with the loop and the cursor at its end: %s\n", ShownPath(path).c_str());
  }
}

// A virtual key as a person names it.
std::string KeyName(unsigned vk) {
  // Windows virtual-key codes for letters and digits equal their uppercase ASCII characters, so
  // they are printed as themselves.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
  switch (vk) {
    case VK_SHIFT: return "Shift";
    case VK_CONTROL: return "Ctrl";
    case VK_MENU: return "Alt";
    case VK_ADD: return "keypad +";
    case VK_SUBTRACT: return "keypad -";
    case VK_RETURN: return "Enter";
    case VK_SPACE: return "Space";
    default: {
      char text[16];
      // Keys without a name here are shown as their hex code, for example "key 0x70".
      snprintf(text, sizeof text, "key 0x%02X", vk);
      return text;
    }
  }
}

// What the on-screen display shows for a text the service sent it: the
// English text of the key, as the settings application looks it up.
std::string DisplayText(const std::string& key) {
  const std::wstring file = ui::BinFolder() + L"\\language\\English.ini";
  const std::wstring wideKey = e2e::Widen(key);
  wchar_t text[256] = {};
  // Looks the key up in the [MENU] section of English.ini beside the binaries. The key itself is
  // the default, so an unknown key is shown as it was sent.
  GetPrivateProfileStringW(L"MENU", wideKey.c_str(), wideKey.c_str(), text, 256, file.c_str());
  return e2e::Narrow(text);
}

// What our window received since line `from` of its log: in sentences, and
// the raw lines with --verbose.
void Demo::ShowReceived(size_t from) {
  const std::vector<std::string> lines = target_->Received();
  std::string keys, typed, other;
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Mouse-button lines from the drawing are skipped even in verbose mode; only keys, characters,
    // wheel, display and clicks are narrated.
    if (line.rfind("lbutton", 0) == 0) continue;
    Detail("    window <- %s\n", line.c_str());
    unsigned value = 0;
    int wheel = 0;
    if (std::sscanf(line.c_str(), "keydown vk=0x%x", &value) == 1 ||
        std::sscanf(line.c_str(), "syskeydown vk=0x%x", &value) == 1) {
      keys += (keys.empty() ? "" : ", ") + KeyName(value);
    } else if (std::sscanf(line.c_str(), "char 0x%x", &value) == 1) {
      // Only printable ASCII characters (0x20 to 0x7E) are added to the typed text.
      if (value >= 0x20 && value < 0x7F) typed.push_back(static_cast<char>(value));
    } else if (std::sscanf(line.c_str(), "wheel %d", &wheel) == 1) {
      other += "; the mouse wheel turned by " + std::to_string(wheel);
    } else if (line.rfind("display ", 0) == 0) {
      other += ";\n    the on-screen display showed \"" + DisplayText(line.substr(8)) + "\"";
    } else if (line == "clicked") {
      other += "; a click on its button";
    }
  }
  std::string said;
  // One key reads "the key Ctrl pressed", several read "the keys Ctrl, keypad + pressed"; the
  // choice is made by looking for a comma.
  if (!keys.empty()) said += (keys.find(',') == std::string::npos ? "the key " : "the keys ") + keys + " pressed";
  if (!typed.empty()) said += (said.empty() ? "" : ", ") + std::string("typing \"") + typed + "\"";
  // Each part of other starts with a separator. When nothing comes before it, the leading ";",
  // spaces and newline are stripped.
  if (!other.empty()) said += said.empty() ? other.substr(other.find_first_not_of("; \n")) : other;
  Say("    Our window received %s.\n", said.empty() ? "nothing it could name" : said.c_str());
}

bool Demo::Run() {
  Say("Doskary demo: the real tablet service, run under Wine with simulated tablets, step by step.\n"
      "The screen is a headless one of %d x %d pixels.%s\n\n",
      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
      verbose ? "" : "\nWith --verbose, the raw details of each step are shown too.");

  harness_ = std::make_unique<ServiceHarness>();
  // A harness that could not be set up, or a simulator that did not start, ends Run with false and
  // the rest is skipped.
  if (!Check(harness_->error.empty(), harness_->error.c_str())) return false;
  if (!Check(harness_->StartSimulator(), harness_->error.c_str())) return false;
  Say("1. Two tablets are plugged in before the service starts: a Corvex Sketch S and a Corvex Studio M.\n");
  // Both tablets are plugged before StartService, so the service finds them at start-up instead of
  // on arrival.
  const std::string sketch = Plug("sketch_s");
  const std::string studio = Plug("studio_m");
  // The Sketch S with Windows Ink off, so its pen drives the mouse through
  // SendInput (there is no driver's virtual HID device here); the Studio M's
  // fifth key types "hello" and its third switches between pen and eraser.
  Check(harness_->SeedSetting("PX_3A17_0001", {"WindowsInk"}, "0") &&
            harness_->SeedAssignment("PX_3A17_0007", "HotkeyData", "KData04", corvex::kFunctionKeystroke, "hello") &&
            harness_->SeedAssignment("PX_3A17_0007", "HotkeyData", "KData02", corvex::kFunctionPenEraser),
        harness_->error.c_str());
  // The settings window exists before the service starts, and ShowNewEvents later narrates every
  // event it collects.
  window_ = std::make_unique<SettingsWindow>();
  if (!Check(harness_->StartService(), harness_->error.c_str())) return false;
  AwaitReading(sketch);
  AwaitReading(studio);
  // The result of this wait is not checked; a missing tablet line is reported per model by the
  // Check below.
  e2e::WaitFor([&] { return Trace("tablet").size() >= 2; }, 10000);

  Say("\n2. The service started, found both and asked each what it is:\n");
  for (const auto& [id, model] : {std::pair{sketch, "Corvex Sketch S"}, {studio, "Corvex Studio M"}}) {
    const TraceLine* info = TabletInfo(model);
    if (Check(info != nullptr, ("no device information for " + id).c_str())) ShowTablet(id, *info);
  }
  Say("\n   Then it told each tablet what to send:\n");
  ShowCommands(sketch, "Corvex Sketch S");
  ShowCommands(studio, "Corvex Studio M");

  Say("\n3. A Corvex Pro L is plugged in while the service runs; the service finds it at once:\n");
  const std::string pro = Plug("pro_l");
  AwaitReading(pro);
  // Polls until the new tablet's line appears or 10000 passes. The next line looks again, because
  // TabletInfo reassigns the vector its pointer points into.
  e2e::WaitFor([&] { return TabletInfo("Corvex Pro L") != nullptr; }, 10000);
  if (const TraceLine* info = TabletInfo("Corvex Pro L")) ShowTablet(pro, *info);
  // Waits up to 5000 for one event beyond those already narrated, here the arrival of the Pro L.
  window_->WaitForEvents(eventsShown_ + 1, 5000);
  ShowNewEvents();
  ShowCommands(pro, "Corvex Pro L");

  Say("\n4. Drawing on each tablet, and where the pen lands on the screen (each tablet covers the\n"
      "   whole screen). A window of ours covers the screen and draws wherever the left button is held.\n");
  // Covers the whole screen so every mapped pen position falls inside it.
  target_ = std::make_unique<TargetWindow>(harness_->folder(), RECT{0, 0, GetSystemMetrics(SM_CXSCREEN),
                                                                    GetSystemMetrics(SM_CYSCREEN)},
                                           true);
  if (!Check(target_->ready(), target_->error.c_str())) return false;
  Sim("mode " + sketch + " 4");  // the Sketch S says it now sends pen data
  // 15200 x 9500 are the Sketch S extents used here. Step 5's work area of 7600 is half of 15200.
  DrawWithTheCursor(sketch, 15200, 9500);
  Say("\n   The Studio M and the Pro L have Windows Ink on. Without the driver's virtual HID device\n"
      "   (there is none under Wine) the service does not move the cursor for them, so only where\n"
      "   their pen maps to is shown:\n");
  DrawOn(studio, 32767, 20000);
  DrawOn(pro, 100000, 62500);

  Say("\n5. DoskaryCtl, the command-line client, lists the tablets and gives the Sketch S the left\n"
      "   half of its surface as work area (the service saves it in its settings file):\n");
  RunCtl(L"list");
  // After this the Sketch S surface is limited to the area 0,0 to 7600,9500. The DrawOn call below
  // keeps its stroke inside it, from x = 950 to 6650.
  RunCtl(L"--tablet 0 set workmode workArea=0,0,7600,9500");
  window_->WaitForEvents(eventsShown_ + 1, 5000);
  ShowNewEvents();
  Say("   A stroke over the left half of the Sketch S now spans the screen the way a stroke over\n"
      "   the whole tablet did before:\n");
  DrawOn(sketch, 7600, 9500, "its left half");

  Say("\n6. Keys and the dial of the Studio M run the functions assigned to them; our window is in\n"
      "   front and reports what reached it:\n");
  // Each action is a list of simulator commands. The wait below expects one new exec trace line
  // per command.
  struct Action {
    const char* what;
    std::vector<std::string> commands;
  } const actions[] = {
      {"the fifth express key (keystroke \"hello\")", {"key " + studio + " 0x10 1", "key " + studio + " 0x10 0"}},
      {"a dial turn (zoom: Ctrl and the keypad's +)", {"dial " + studio + " 2"}},
      {"the third express key (pen / eraser)", {"key " + studio + " 0x04 1", "key " + studio + " 0x04 0"}},
  };
  for (const Action& action : actions) {
    const size_t execsBefore = Trace("exec").size();
    const size_t receivedBefore = target_->Received().size();
    Say("  - %s:\n", action.what);
    for (const std::string& command : action.commands) Sim(command);
    AwaitReading(studio);
    std::vector<TraceLine> execs;
    e2e::WaitFor([&] {
      execs = Trace("exec");
      return execs.size() >= execsBefore + action.commands.size();
    }, 10000);
    for (size_t i = execsBefore; i < execs.size(); ++i) {
      Detail("    service runs %s entry %s: function %s, argument %s\n", execs[i].Field("list").c_str(),
             execs[i].Field("index").c_str(), execs[i].Field("function").c_str(), execs[i].Field("arg").c_str());
    }
    // Let the window take in all that was sent: until nothing new came for
    // a moment.
    size_t seen = receivedBefore;
    // Waits until something has arrived and nothing new has come for 300 ms, at most 5000.
    // Unsigned GetTickCount subtraction stays correct across a wrap.
    DWORD quietSince = GetTickCount();
    e2e::WaitFor([&] {
      const size_t now = target_->Received().size();
      if (now != seen) {
        seen = now;
        quietSince = GetTickCount();
      }
      return now > receivedBefore && GetTickCount() - quietSince >= 300;
    }, 5000);
    Check(target_->Received().size() > receivedBefore, "our window received nothing");
    ShowReceived(receivedBefore);
  }
  // The target window is destroyed here, before the unplug and the later steps.
  target_.reset();

  Say("\n7. The Sketch S is unplugged; the service saves its settings and tells the settings window:\n");
  Sim("unplug " + sketch);
  window_->WaitForEvents(eventsShown_ + 1, 5000);
  ShowNewEvents();

  Say("\n8. With no settings window open, a Corvex Display 13 is plugged in. The service starts the\n"
      "   settings application in the tray for it (a stand-in that notes its start, here):\n");
  // Closing the settings window first means no window is open when the next tablet arrives;
  // ShowNewEvents prints nothing from here on.
  window_.reset();
  const DWORD plugged = GetTickCount();
  const std::string display = Plug("display_13");
  if (Check(e2e::WaitFor([&] { return !harness_->StandInStarts().empty(); }, 15000),
            "the settings application was not started")) {
    // The first five characters of the start line are skipped and a decimal tick count is read;
    // the command line is everything after the first space. The delay is that count minus the plug
    // time, in seconds.
    const std::string start = harness_->StandInStarts().front();
    const DWORD at = std::strtoul(start.c_str() + 5, nullptr, 10);
    const std::string commandLine = start.substr(start.find(' ') + 1);
    Say("  It was started %.1f s after the tablet arrived%s.\n", (at - plugged) / 1000.0,
        commandLine.find("-hide") != std::string::npos ? ", told to stay in the tray (-hide)" : "");
    Detail("    (command line: %s)\n", commandLine.c_str());
  }

  ShowSettingsApplication();

  Say("\n10. Sketchpad, a drawing program that reads the pen through WinTab (program and library\n"
      "    64-bit), gets a stroke drawn on the Studio M:\n");
  DrawInSketchpad(studio);

  Say("\n11. The service is asked to quit (the request a WinTab library sends it) and ends.\n");
  harness_->StopService();
  Say("  It ended with exit code %lu.\n", static_cast<unsigned long>(harness_->ServiceExitCode()));
  Detail("    (the quit request over its settings pipe, which only this user's programs can reach)\n");
  // The exit code is printed first, then checked: only 0 counts as success.
  Check(harness_->ServiceExitCode() == 0, "the service did not end with code 0");

  const std::string output = harness_->ServiceOutput();
  // The service's printed output is shown only when it is not empty, each line with a "| " prefix.
  if (!output.empty()) {
    Say("\nWhat the service printed while it ran:\n");
    SayLines(output, "  | ");
  }
  return true;
}

void Demo::ShowSettingsApplication() {
  Say("\n9. Veltrane, the settings application, opens beside the running service (in place of the\n"
      "   stand-in) and reads the tablets from it:\n");
  namespace fs = std::filesystem;
  const fs::path folder = harness_->folder();
  // Installs the application into the harness folder first; a failed install ends the step with
  // the harness's error text.
  if (!Check(harness_->InstallSettingsApplication(), harness_->error.c_str())) return;
  ui::Program veltrane((folder / L"Veltrane.exe").wstring(), L"", harness_->EnvironmentVariables());
  HWND window = veltrane.WaitForMainWindow();
  if (!Check(window != nullptr, "Veltrane did not open its window")) return;
  // Waits up to 20000 for the window to become visible; a timeout is not checked, and the step
  // goes on.
  e2e::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 20000);
  ui::Settle(window);
  // The tablet selector's entries show what the application read from the service. An empty list
  // is narrated, not counted as a failure.
  const std::vector<std::wstring> tablets = ui::ComboItems(GetDlgItem(window, IDC_TABLET_SELECTOR));
  if (tablets.empty()) {
    Say("  It lists no tablet: the service did not answer over its settings pipe, so only the\n"
        "  about page is offered.\n");
  } else {
    std::string names;
    for (const std::wstring& tablet : tablets) names += (names.empty() ? "" : ", ") + e2e::Narrow(tablet);
    Say("  Its tablet selector offers %s.\n", names.c_str());
  }
  std::string pages;
  for (const auto& [id, name] : {std::pair{IDC_TAB_PEN, "pen"}, {IDC_TAB_MAP, "mapping"},
                                 {IDC_TAB_FUNCTION, "function"}, {IDC_TAB_ABOUT, "about"}}) {
    // Only page tabs whose controls are visible are listed.
    if (ui::Visible(GetDlgItem(window, id))) pages += (pages.empty() ? "" : ", ") + std::string(name);
  }
  Say("  Its page tabs: %s.\n", pages.c_str());
  // The window is brought to the front and left to settle before the screenshot.
  SetForegroundWindow(window);
  ui::Settle(window);
  const fs::path path = ScreenshotFolder() / L"demo-veltrane.png";
  if (Check(ui::ScreenshotWhenSettled(window, path.wstring()), "could not save the screenshot")) {
    Say("  Saved its window: %s\n", ShownPath(path).c_str());
  }
  // The application is terminated, not closed, once its window has been saved.
  veltrane.Terminate();
}

}  // namespace

// Only --verbose and -v are accepted; any other argument prints the usage line and exits with code
// 2, before anything is run.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--verbose") == 0 || std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else {
      std::fprintf(stderr, "usage: DoskaryDemo.exe [--verbose]\n");
      return 2;
    }
  }
  Demo demo;
  bool completed = demo.Run();
  // Exit code 1 when Run stopped early or any Check failed along the way; the count gives the
  // number of problems seen.
  if (!completed || failures > 0) {
    Say("\nThe demo did not go as expected (%d problem%s).\n", failures, failures == 1 ? "" : "s");
    return 1;
  }
  Say("\nDemo complete.\n");
  return 0;
}
