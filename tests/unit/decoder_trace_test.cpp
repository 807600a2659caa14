// The readable trace of the decoded stream: its line format and that it
// appends complete lines as they happen.
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service/tablet/decoder_trace.h"
#include "tests/unit/fake_device.h"

namespace {

using ::testing::ElementsAre;

// Each test gets its own empty temporary file, which is deleted afterwards. Lines reads the file
// back split at '\n', and Text returns its raw bytes.
class TraceFile : public ::testing::Test {
 protected:
  TraceFile() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // A unique number of 0 makes GetTempFileNameW create the file, so the trace opens a file that
    // already exists.
    GetTempFileNameW(folder, L"dtr", 0, path_);  // creates it empty
  }
  ~TraceFile() override { DeleteFileW(path_); }

  std::vector<std::string> Lines() const {
    // Binary mode keeps any '\r' untranslated, so Text can check that none was written.
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  wchar_t path_[MAX_PATH] = {};
};

TEST_F(TraceFile, OneLinePerEventInTheDocumentedFormat) {
  // active() is true once the path could be opened.
  DecoderTrace trace(path_);
  ASSERT_TRUE(trace.active());

  PenSample decoded;
  decoded.status = 0xA1;
  decoded.x = 1200;
  decoded.y = 800;
  MappedSample mapped;
  mapped.absoluteX = 1234;
  mapped.absoluteY = 5678;
  mapped.deviceX = 617;
  mapped.deviceY = 308;
  mapped.winTabX = 941;
  mapped.winTabY = 555;
  mapped.pressure = 4095;
  trace.Pen(decoded, mapped);
  // Exec takes the list kind, the index, the function and the argument, in the order the line
  // prints them.
  trace.Exec(AssignmentKind::Hotkey, 2, 7, 1);
  trace.Exec(AssignmentKind::PenButton, 1, -1, 0);
  // The first argument becomes the line's count. The point number counts the Capture calls
  // instead: 1, then 2.
  trace.Capture(1, CapturedPoint{100, 200});
  trace.Capture(3, CapturedPoint{300, 400});
  // The command is zero past its first three bytes, and all nine bytes are printed in hex.
  const uint8_t command[kCommandReportSize] = {0x09, 0x01, 0x05};
  trace.Command(command);
  MOUSEINPUT mouse{};
  mouse.dx = 32733;
  mouse.dy = 32706;
  mouse.dwFlags = 0x8002;
  trace.Mouse(mouse);
  mouse = MOUSEINPUT{};
  mouse.dwFlags = MOUSEEVENTF_WHEEL;
  // -120 is stored in an unsigned DWORD, yet the line must print it as the signed value -120.
  mouse.mouseData = static_cast<DWORD>(-120);
  trace.Mouse(mouse);
  KEYBDINPUT key{};
  key.wVk = VK_LEFT;
  // EXTENDEDKEY (0x1) together with KEYUP (0x2) prints as flags=0x3. VK_LEFT is 0x25.
  key.wScan = 75;
  key.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
  trace.Key(key);
  // The report is 65 bytes long, but the line shows only its first 12 bytes, so the 0x77 at index
  // 12 does not appear.
  const uint8_t report[65] = {0x09, 0x0A, 0x02, 0xA1, 0xFD, 0x3F, 0xFC, 0x3F, 0xFF, 0x0F, 0x00, 0x00, 0x77};
  trace.VirtualHid(report);
  // Quotes and line breaks in a text do not break its line.
  trace.Open(L"C:\\Tools\\\"paint\".exe\r\nnext");
  trace.Show(L"erasemode");
  trace.OpenSettings();

  // Every line is written the moment it happens.
  EXPECT_THAT(Lines(),
              ElementsAre("pen status=0xA1 tablet=1200,800 absolute=1234,5678 device=617,308 "
                          "wintab=941,555 pressure=4095",
                          "exec list=hotkey index=2 function=7 arg=1",
                          "exec list=pen index=1 function=-1 arg=0",
                          "capture point=1 x=100 y=200 count=1",
                          "capture point=2 x=300 y=400 count=3",
                          "command 09 01 05 00 00 00 00 00 00",
                          "mouse flags=0x8002 dx=32733 dy=32706 data=0",
                          "mouse flags=0x800 dx=0 dy=0 data=-120",
                          "key vk=0x25 scan=75 flags=0x3",
                          "vhid 09 0A 02 A1 FD 3F FC 3F FF 0F 00 00",
                          "open file=\"C:\\Tools\\?paint?.exe??next\"",
                          "show text=\"erasemode\"",
                          "opensettings"));
  // The file must end in a newline and hold no '\r'. A quote, CR or LF inside a text is each
  // written as '?'.
  const std::string text = Text();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// A trace adds to an existing file rather than truncating it.
TEST_F(TraceFile, AppendsToWhatIsThere) {
  {
    std::ofstream out(path_, std::ios::binary);
    out << "earlier\n";
  }
  {
    DecoderTrace first(path_);
    DecoderTrace second(path_);  // two tablets' threads share one file
    // The lines appear in call order across both trace objects.
    first.Exec(AssignmentKind::Dial, 4, 51, 1);
    second.Exec(AssignmentKind::Touch, 0, 99, 2);
    first.Exec(AssignmentKind::Softkey, 3, 1, 0);
  }
  EXPECT_THAT(Lines(), ElementsAre("earlier", "exec list=dial index=4 function=51 arg=1",
                                   "exec list=touch index=0 function=99 arg=2",
                                   "exec list=softkey index=3 function=1 arg=0"));
}

TEST_F(TraceFile, IdentifiedTraceTagsEveryLineAndNamesTheTablet) {
  DecoderTrace trace(path_);
  // After Identify(7), every line carries handle=7 as its first field.
  trace.Identify(7);
  DeviceInfo info;
  info.vendorId = 0x3A17;
  info.productId = 0x000F;
  // A device may call itself anything; a quote must not break the line.
  std::snprintf(info.modelName, sizeof info.modelName, "Pro \"L\"");
  info.maxX = 100000;
  info.maxY = 62500;
  info.maxPressure = 16383;
  info.hotkeyCount = 4;
  info.touchCount = 1;
  info.wideCoordinates = 1;
  info.tilt = 1;
  // The firmware prints as eight hex digits, and the vendor and product as four each. Softkeys and
  // dial print 0 because they are not set.
  info.firmwareVersion = 0x01020304;
  trace.Connected(info);
  trace.Exec(AssignmentKind::Touch, 2, 30, 1);
  const uint8_t command[kCommandReportSize] = {0x09, 0x01, 0x05};
  trace.Command(command);

  EXPECT_THAT(Lines(),
              ElementsAre("tablet handle=7 vendor=0x3A17 product=0x000F usb=hid model=\"Pro ?L?\" "
                          "max=100000,62500 pressure=16383 hotkeys=4 softkeys=0 dial=0 touch=1 "
                          "wide=1 tilt=1 firmware=0x01020304",
                          "exec handle=7 list=touch index=2 function=30 arg=1",
                          "command handle=7 09 01 05 00 00 00 00 00 00"));
}

// An empty folder made the current directory for the test's lifetime, where
// a file opened under a relative or empty name would land.
class EmptyCurrentDirectory : public ::testing::Test {
 protected:
  // SetUp saves the current directory and creates a folder named after this process. It requires
  // that folder to be empty and then makes it current.
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, previous_);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"doskary-trace-" + std::to_wstring(GetCurrentProcessId());
    // A folder already there is accepted, and the emptiness check below catches anything left
    // inside it.
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(FolderContents().empty()) << "left over from an earlier run";
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  }
  void TearDown() override {
    // The old directory is restored before removal, because Windows will not remove a directory
    // that is still some process's current directory.
    SetCurrentDirectoryW(previous_);
    // Only files are deleted. RemoveDirectoryW then succeeds only if no subfolder remains.
    for (const std::wstring& name : FolderContents()) DeleteFileW((folder_ + L"\\" + name).c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  std::vector<std::wstring> FolderContents() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      // The "." and ".." entries are skipped, so an empty folder gives an empty list.
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  wchar_t previous_[MAX_PATH] = {};
  std::wstring folder_;
};

TEST_F(EmptyCurrentDirectory, NoPathMeansNoTraceAndNoComplaint) {
  fake::DiagCapture diagnostics;
  // Both a null path and an empty path must leave the trace inactive.
  for (const wchar_t* path : {static_cast<const wchar_t*>(nullptr), L""}) {
    DecoderTrace trace(path);
    EXPECT_FALSE(trace.active());
    // Every event is simply dropped.
    trace.Identify(7);
    trace.Connected(DeviceInfo{});
    trace.Pen(PenSample{}, MappedSample{});
    trace.Exec(AssignmentKind::Hotkey, 0, 1, 1);
    trace.Capture(1, CapturedPoint{100, 200});
    const uint8_t command[kCommandReportSize] = {0x09, 0x01, 0x05};
    trace.Command(command);
  }
  EXPECT_TRUE(FolderContents().empty()) << "a trace without a path wrote a file";
  // The diagnostics sink must receive nothing, so an unset trace prints no error.
  EXPECT_TRUE(diagnostics.Lines().empty()) << "an unset trace is not an error";
}

TEST(TracePath, ComesFromTheEnvironment) {
  wchar_t saved[MAX_PATH] = {};
  // Any earlier value is saved and put back at the end, so the test does not change the process's
  // environment.
  const bool wasSet = GetEnvironmentVariableW(L"DOSKARY_TRACE", saved, MAX_PATH) != 0;
  SetEnvironmentVariableW(L"DOSKARY_TRACE", L"C:\\trace\\decoded.txt");
  EXPECT_EQ(DecoderTrace::PathFromEnvironment(), L"C:\\trace\\decoded.txt");
  // Passing nullptr deletes the variable, and an unset variable then gives an empty path.
  SetEnvironmentVariableW(L"DOSKARY_TRACE", nullptr);
  EXPECT_EQ(DecoderTrace::PathFromEnvironment(), L"");
  if (wasSet) SetEnvironmentVariableW(L"DOSKARY_TRACE", saved);
}

}  // namespace
