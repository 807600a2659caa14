// The real wintab32.dll, loaded as a drawing program loads it, against the
// real publisher playing the service under the service's own names (so
// these tests run alone), and a second process (wintab_probe.exe) sharing
// the context table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/draw_protocol.h"
#include "common/object_security.h"
#include "common/session_name.h"
#include "common/wintab_api.h"
#include "service/ipc/wintab_publisher.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Export {
  const char* name;
  WORD ordinal;
  uint32_t arguments;
};

const Export kExports[] = {
    {"WTInfoA", 20, 3},           {"WTOpenA", 21, 3},
    {"WTClose", 22, 1},           {"WTPacketsGet", 23, 3},
    {"WTPacket", 24, 3},          {"WTEnable", 40, 2},
    {"WTOverlap", 41, 2},         {"WTConfig", 60, 2},
    {"WTGetA", 61, 2},            {"WTSetA", 62, 2},
    {"WTExtGet", 63, 3},          {"WTExtSet", 64, 3},
    {"WTSave", 65, 2},            {"WTRestore", 66, 3},
    {"WTPacketsPeek", 80, 3},     {"WTDataGet", 81, 6},
    {"WTDataPeek", 82, 6},        {"WTQueuePackets", 83, 1},
    {"WTQueueSizeGet", 84, 1},    {"WTQueueSizeSet", 85, 2},
    {"WTMgrOpen", 100, 2},        {"WTMgrClose", 101, 1},
    {"WTMgrContextEnum", 120, 3}, {"WTMgrContextOwner", 121, 2},
    {"WTMgrDefContext", 122, 2},  {"WTMgrDeviceConfig", 140, 3},
    {"WTMgrExt", 180, 3},         {"WTMgrCsrEnable", 181, 3},
    {"WTMgrCsrButtonMap", 182, 4}, {"WTMgrCsrPressureBtnMarks", 183, 4},
    {"WTMgrCsrPressureResponse", 184, 4}, {"WTMgrCsrExt", 185, 4},
    {"WTQueuePacketsEx", 200, 3}, {"WTMgrCsrPressureBtnMarksEx", 201, 4},
    {"WTMgrConfigReplaceExA", 202, 4}, {"WTMgrPacketHookExA", 203, 4},
    {"WTMgrPacketUnhook", 204, 1}, {"WTMgrPacketHookNext", 205, 4},
    {"WTMgrDefContextEx", 206, 3}, {"WTInfoW", 1020, 3},
    {"WTOpenW", 1021, 3},         {"WTGetW", 1061, 2},
    {"WTSetW", 1062, 2},          {"WTMgrConfigReplaceExW", 1202, 4},
    {"WTMgrPacketHookExW", 1203, 4},
};

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder;
}

// wintab_probe.exe running the given calls: started by Start, its output
// and how it ended collected by Finish.
class Probe {
 public:
  void Start(const std::string& calls) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&read_, &write, &inherit, 0)) {
      failure_ = "no pipe";
      return;
    }
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    const std::wstring exe = BinFolder() + L"wintab_probe.exe";
    std::wstring commandLine = L"\"" + exe + L"\" " + std::wstring(calls.begin(), calls.end());
    // A loaded machine now and then fails to start a program at all; it never
    // ran then, so starting it again is safe.
    BOOL started = FALSE;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &process_);
      if (!started) {
        error = GetLastError();
        Sleep(200);
      }
    }
    CloseHandle(write);
    if (!started) {
      failure_ = "not started: error " + std::to_string(error);
      return;
    }
    reader_ = std::thread([this] {
      char buffer[512];
      DWORD got = 0;
      while (ReadFile(read_, buffer, sizeof buffer, &got, nullptr) && got > 0) output_.append(buffer, got);
    });
  }

  // Its lines, and "ended <code>" when it did not end with 0.
  std::vector<std::string> Finish() {
    std::vector<std::string> lines;
    if (process_.hProcess != nullptr) {
      // A probe that does not end is a failure to report, not a test to hang.
      const bool ended = WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0;
      if (!ended) TerminateProcess(process_.hProcess, 1);
      reader_.join();
      DWORD code = 0;
      GetExitCodeProcess(process_.hProcess, &code);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
      process_ = {};
      std::istringstream in(output_);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
      }
      if (!ended) lines.push_back("did not end");
      // A load refused ends with 2, as the probe says.
      if (ended && code != 0 && code != 2) {
        char text[32];
        std::snprintf(text, sizeof text, "ended 0x%lX", static_cast<unsigned long>(code));
        lines.push_back(text);
      }
    }
    if (read_ != nullptr) CloseHandle(read_);
    read_ = nullptr;
    if (!failure_.empty()) lines.push_back(failure_);
    return lines;
  }

  ~Probe() {
    if (reader_.joinable() || read_ != nullptr) Finish();
  }

 private:
  PROCESS_INFORMATION process_ = {};
  HANDLE read_ = nullptr;
  std::thread reader_;
  std::string output_;
  std::string failure_;
};

// Runs wintab_probe.exe with the given calls; its output, one line each.
std::vector<std::string> RunProbe(const std::string& calls) {
  Probe probe;
  probe.Start(calls);
  return probe.Finish();
}

// A named event for the probe to signal or wait on.
class Rendezvous {
 public:
  explicit Rendezvous(const char* name) : name_(name) {
    event_ = CreateEventW(nullptr, TRUE, FALSE, std::wstring(name_.begin(), name_.end()).c_str());
  }
  ~Rendezvous() { CloseHandle(event_); }
  bool Await() const { return WaitForSingleObject(event_, 20000) == WAIT_OBJECT_0; }
  void Set() const { SetEvent(event_); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE event_ = nullptr;
};

// WinTab messages that reached a window of this thread, in order.
struct Message {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Message> g_messages;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WT_DEFBASE && message <= WT_CSRCHANGE) {
    g_messages.push_back({message, wParam, lParam});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"WinTabDllTest";
  RegisterClassW(&windowClass);  // fails harmlessly the second time
  return CreateWindowExW(0, L"WinTabDllTest", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Pumps this thread's messages until `done` holds or ten seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  const ULONGLONG end = GetTickCount64() + 10000;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// The service's side: the publisher under the real names, serving its pipe.
class ServiceSide {
 public:
  explicit ServiceSide(bool withSection) {
    if (withSection) created = publisher.CreateSection();
    publisher.StartThread();
    // A library that looks before the first pipe instance exists would
    // take the service for missing.
    const std::wstring name = corvex::SessionPipeName(corvex::kDrawPipeBase);
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!WaitNamedPipeW(name.c_str(), 100) && GetTickCount64() < end) Sleep(10);
  }
  ipc::CDrawingProtocol publisher;
  bool created = false;
};

class DllTest : public ::testing::Test {
 protected:
  void Load() {
    library = LoadLibraryW((BinFolder() + L"wintab32.dll").c_str());
    ASSERT_NE(library, nullptr) << "error " << GetLastError();
    // Wine's own wintab32 answers with its own name for the device.
    char name[64] = {};
    ASSERT_GT(Fn<decltype(&WTInfoA)>("WTInfoA")(WTI_DEVICES, DVC_NAME, name), 0u);
    ASSERT_STREQ(name, "Corvex Tablet") << "not our library: is WINEDLLOVERRIDES=wintab32=n set?";
  }

  void TearDown() override {
    if (library != nullptr) FreeLibrary(library);
    if (window != nullptr) DestroyWindow(window);
    service.reset();
    g_messages.clear();
    // The reader lets go of the library once the service's pipe breaks;
    // the next test loads it afresh.
    const ULONGLONG end = GetTickCount64() + 10000;
    while (Loaded() && GetTickCount64() < end) Sleep(10);
    EXPECT_FALSE(Loaded()) << "the library stayed loaded after the service ended";
  }

  static bool Loaded() { return GetModuleHandleW((BinFolder() + L"wintab32.dll").c_str()) != nullptr; }

  template <typename F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  }

  std::unique_ptr<ServiceSide> service;
  HMODULE library = nullptr;
  HWND window = nullptr;
};

class WithService : public DllTest {
 protected:
  void SetUp() override {
    service = std::make_unique<ServiceSide>(true);
    ASSERT_TRUE(service->created);
    Load();
  }
};

TEST_F(WithService, ExportsEveryFunctionByNameAndOrdinal) {
  for (const Export& e : kExports) {
    const FARPROC byName = GetProcAddress(library, e.name);
    const FARPROC byOrdinal = GetProcAddress(library, MAKEINTRESOURCEA(e.ordinal));
    EXPECT_NE(byName, nullptr) << e.name;
    EXPECT_EQ(byName, byOrdinal) << e.name << " @" << e.ordinal;
  }
  for (WORD unused : {1, 19, 25, 42, 86, 99, 207, 1000, 1022}) {
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(unused)), nullptr) << "@" << unused;
  }
  // Nothing else is exported.
  auto* base = reinterpret_cast<const uint8_t*>(library);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
      base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
  EXPECT_EQ(exports->NumberOfNames, std::size(kExports));
}

#if defined(__i386__)
// Calls `function` with `count` 32-bit arguments and returns how many bytes
// it took off the stack: the standard's convention has the callee remove
// exactly its arguments.
extern "C" uint32_t BytesPoppedByCallee(const void* function, const uint32_t* args, uint32_t count);
asm(R"(
  .text
  .globl _BytesPoppedByCallee
_BytesPoppedByCallee:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl 12(%ebp), %esi
  movl 16(%ebp), %ebx
  movl %esp, %edi
1:
  testl %ebx, %ebx
  jz 2f
  decl %ebx
  pushl (%esi,%ebx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %edi, %eax
  subl %esp, %eax
  movl %edi, %esp
  movl 16(%ebp), %ecx
  shll $2, %ecx
  subl %eax, %ecx
  movl %ecx, %eax
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret
)");

extern "C" int __cdecl TakesTwoAndLeavesThem(int a, int b) { return a + b; }
extern "C" int __stdcall TakesTwoAndRemovesThem(int a, int b) { return a + b; }

TEST_F(WithService, EveryExportRemovesItsArgumentsFromTheStack) {
  const uint32_t zeros[6] = {};
  // The measure itself tells the two conventions apart.
  ASSERT_EQ(BytesPoppedByCallee(reinterpret_cast<const void*>(&TakesTwoAndLeavesThem), zeros, 2), 0u);
  ASSERT_EQ(BytesPoppedByCallee(reinterpret_cast<const void*>(&TakesTwoAndRemovesThem), zeros, 2), 8u);
  for (const Export& e : kExports) {
    const void* function = reinterpret_cast<const void*>(GetProcAddress(library, e.name));
    ASSERT_NE(function, nullptr) << e.name;
    EXPECT_EQ(BytesPoppedByCallee(function, zeros, e.arguments), 4 * e.arguments) << e.name;
  }
}
#endif

TEST_F(WithService, MessagesAndPacketsOfAStroke) {
  window = MakeWindow();
  ASSERT_NE(window, nullptr);
  LOGCONTEXTA context = {};
  ASSERT_EQ(Fn<decltype(&WTInfoA)>("WTInfoA")(WTI_DEFCONTEXT, 0, &context), 172u);
  context.lcOptions |= CXO_MESSAGES | CXO_CSRMESSAGES;
  context.lcPktData = PK_SERIAL_NUMBER | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE | PK_ORIENTATION;
  const HCTX h = Fn<decltype(&WTOpenA)>("WTOpenA")(window, &context, TRUE);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(h), 1u);
  const auto hp = reinterpret_cast<uintptr_t>(h);

  // The pen comes into range, touches down tilted, moves, lifts, leaves.
  ipc::CDrawingProtocol& p = service->publisher;
  ASSERT_TRUE(PumpUntil([&] { return g_messages.size() >= 2; }));
  p.Publish(0xA0, 10000, 6000, 0, 0, 0);
  p.Publish(0xA1, 25000, 15000, 4000, 0, 30);
  p.Publish(0xA1, 30000, 15000, 5000, 0, 30);
  p.Publish(0xA0, 30000, 15000, 0, 0, 0);
  p.Publish(0xC0, 30000, 15000, 0, 0, 0);
  const auto leftRange = [&] {
    return !g_messages.empty() && g_messages.back().message == WT_PROXIMITY &&
           LOWORD(g_messages.back().lParam) == 0;
  };
  ASSERT_TRUE(PumpUntil(leftRange));

  std::vector<std::string> seen;
  for (const Message& m : g_messages) {
    std::ostringstream text;
    text << std::hex << m.message << std::dec << " " << m.wParam << " " << std::hex << m.lParam;
    seen.push_back(text.str());
  }
  EXPECT_THAT(seen, ElementsAre("7ff1 1 4", "7ff4 1 4",  // open, overlap
                                "7ff7 0 1", "7ff5 1 10001", "7ff0 0 1",  // entering range
                                "7ff0 1 1", "7ff0 2 1",
                                "7ff0 3 1",                              // tip up: still in range
                                "7ff0 4 1", "7ff5 1 10000"));             // leaving range

  auto packet = Fn<decltype(&WTPacket)>("WTPacket");
  uint32_t values[8] = {};
  ASSERT_TRUE(packet(h, 1, values));
  // Serial, buttons, x and y over 10000 (y from the bottom), pressure, and
  // the pen tilted 30 degrees toward the user.
  EXPECT_THAT(values, ElementsAreArray<uint32_t>({1, 1, 5000, 5000, 4000, 1800, 600, 0}));
  ASSERT_TRUE(packet(h, 2, values));
  EXPECT_THAT(values, ElementsAreArray<uint32_t>({2, 1, 6000, 5000, 5000, 1800, 600, 0}));
  EXPECT_FALSE(packet(h, 1, values)) << "already taken";
  EXPECT_EQ(Fn<decltype(&WTPacketsGet)>("WTPacketsGet")(h, 10, nullptr), 2) << "3 and 4 are left";
  EXPECT_EQ(hp, 1u);
}

// The table of contexts is the machine's, so another process counts this
// one's; but it can neither read, change nor close a context it did not
// open, and what it opened outlives it.
TEST_F(WithService, AnotherProcessSeesTheCountButNotTheContexts) {
  window = MakeWindow();
  auto openA = Fn<decltype(&WTOpenA)>("WTOpenA");
  auto getA = Fn<decltype(&WTGetA)>("WTGetA");
  auto closeCtx = Fn<decltype(&WTClose)>("WTClose");
  auto info = Fn<decltype(&WTInfoA)>("WTInfoA");
  LOGCONTEXTA mine = {};
  info(WTI_DEFCONTEXT, 0, &mine);
  std::strcpy(mine.lcName, "mine");
  const HCTX h = openA(window, &mine, TRUE);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(h), 1u);

  EXPECT_THAT(RunProbe("contexts get:1 set:1:renamed enable:1:0 overlap:1:0 close:1 open get:2 overlap:2:0 "
                       "get:2 close:30 contexts"),
              ElementsAre("contexts 1", "get 0 - 0", "set 0", "enable 0", "overlap 0", "close 0", "open 2",
                          "get 1 probe 4", "overlap 1", "get 1 probe 2", "close 0", "contexts 2"));
  LOGCONTEXTA back = {};
  ASSERT_TRUE(getA(h, &back));
  EXPECT_STREQ(back.lcName, "mine");
  EXPECT_EQ(back.lcStatus, static_cast<UINT>(CXS_ONTOP));
  UINT open = 0;
  ASSERT_EQ(info(WTI_STATUS, STA_CONTEXTS, &open), 4u);
  EXPECT_EQ(open, 2u) << "a context outlives the process that opened it";
  EXPECT_FALSE(getA(reinterpret_cast<HCTX>(uintptr_t{2}), &back)) << "nor is it this process's";
  EXPECT_FALSE(closeCtx(reinterpret_cast<HCTX>(uintptr_t{2})));
  EXPECT_TRUE(closeCtx(h));
  EXPECT_THAT(RunProbe("contexts"), ElementsAre("contexts 1"));
  for (const Message& m : g_messages) EXPECT_NE(m.message, static_cast<UINT>(WT_CTXUPDATE));
}

// Another program tries to make this one's next packets larger than the
// buffer it reads them into: through WTSetA on its handle, or by closing
// the handle and opening one for itself with the larger layout. The probe
// holds an eight-byte layout and reads into buffers that end at a page
// nobody may touch: a packet larger than its own would end it.
struct Attack {
  const char* name;
  bool reopen;
};

void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class HostileLayout : public DllTest, public ::testing::WithParamInterface<Attack> {
 protected:
  void SetUp() override {
    service = std::make_unique<ServiceSide>(true);
    ASSERT_TRUE(service->created);
    Load();
  }
};

TEST_P(HostileLayout, NeverMakesAProgramWritePastItsPacketBuffer) {
  window = MakeWindow();
  const Rendezvous opened("Local\\WinTabProbeOpened");
  const Rendezvous attacked("Local\\WinTabProbeAttacked");
  const uint32_t start = service->publisher.section()->counter;
  const auto serial = [&](uint32_t n) { return std::to_string(start + n); };
  Probe victim;
  victim.Start("open:0x180 signal:" + opened.name() + " wait:" + attacked.name() + " packets:1:1 peek:1:2 packet:1:" +
               serial(2) + " data:1:" + serial(3) + ":" + serial(5) + ":2 datapeek:1:" + serial(5) + ":" +
               serial(7) + ":3 packets:1:4 get:1 close:1");
  ASSERT_TRUE(opened.Await());

  auto openA = Fn<decltype(&WTOpenA)>("WTOpenA");
  auto setA = Fn<decltype(&WTSetA)>("WTSetA");
  auto closeCtx = Fn<decltype(&WTClose)>("WTClose");
  LOGCONTEXTA large = {};
  Fn<decltype(&WTInfoA)>("WTInfoA")(WTI_DEFCONTEXT, 0, &large);
  large.lcPktData = 0x3FFF;  // 72 bytes a packet
  const HCTX theirs = reinterpret_cast<HCTX>(uintptr_t{1});
  if (GetParam().reopen) {
    EXPECT_FALSE(closeCtx(theirs));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(openA(window, &large, TRUE)), 2u) << "handle 1 is still the probe's";
  } else {
    EXPECT_FALSE(setA(theirs, &large));
  }
  for (uint32_t n = 0; n < 10; ++n) service->publisher.Publish(0xA1, 25000, 15000, 100 + n, 0, 0);
  attacked.Set();
  // Packets 0 and 1, 2 by its serial, 3 and 4 of 3 to 5, a look at 5 to 7,
  // then 6 to 9; its record is the one it opened.
  EXPECT_THAT(victim.Finish(), ElementsAre("open 1", "signal", "wait 0", "packets 1", "peek 2", "packet 1",
                                           "data 3 2", "datapeek 3 3", "packets 4", "get 1 probe 4", "close 1"));
}

INSTANTIATE_TEST_SUITE_P(Routes, HostileLayout,
                         ::testing::Values(Attack{"SetOnItsHandle", false}, Attack{"CloseAndReopen", true}),
                         [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

// A program that ends with 27 contexts open, beside this one's two, fills
// the table; the next open finds their owner gone and takes their handles
// back, and another program can open one again.
TEST_F(WithService, ContextsOfAProgramThatEndedAreFreedWhenTheTableIsFull) {
  window = MakeWindow();
  std::string opens;
  for (int n = 0; n < 27; ++n) opens += n % 2 == 0 ? "open " : "openw ";
  const std::vector<std::string> lines = RunProbe(opens + "contexts");
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[26], "open 27");
  EXPECT_EQ(lines[27], "contexts 27");

  auto openA = Fn<decltype(&WTOpenA)>("WTOpenA");
  auto closeCtx = Fn<decltype(&WTClose)>("WTClose");
  LOGCONTEXTA context = {};
  Fn<decltype(&WTInfoA)>("WTInfoA")(WTI_DEFCONTEXT, 0, &context);
  std::vector<HCTX> mine;
  for (int n = 0; n < 3; ++n) mine.push_back(openA(window, &context, TRUE));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine[0]), 28u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine[1]), 29u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine[2]), 1u) << "the table was full: the ended program's are freed";
  // Nothing of the ended program's records is left, wide or not.
  const corvex::DrawProtocolSection* section = service->publisher.section();
  const LOGCONTEXTA noAnsi = {};
  const LOGCONTEXTW noWide = {};
  for (uint32_t h = 1; h <= 27; ++h) {
    if (h != 1) {
      EXPECT_EQ(std::memcmp(&section->contextA[h], &noAnsi, sizeof noAnsi), 0) << h;
    }
    EXPECT_EQ(std::memcmp(&section->contextW[h], &noWide, sizeof noWide), 0) << h;
  }
  EXPECT_THAT(RunProbe("contexts open"), ElementsAre("contexts 3", "open 2"));
  for (HCTX h : mine) EXPECT_TRUE(closeCtx(h));
}

// A program that closed its contexts, whose handles another program then
// took, hears of samples only through the context it opened after.
TEST_F(WithService, HandlesClosedAndTakenByAnotherProgramAreNoLongerTold) {
  window = MakeWindow();
  auto openA = Fn<decltype(&WTOpenA)>("WTOpenA");
  auto closeCtx = Fn<decltype(&WTClose)>("WTClose");
  LOGCONTEXTA context = {};
  Fn<decltype(&WTInfoA)>("WTInfoA")(WTI_DEFCONTEXT, 0, &context);
  context.lcOptions |= CXO_MESSAGES;
  const HCTX first = openA(window, &context, TRUE);
  const HCTX second = openA(window, &context, TRUE);
  EXPECT_TRUE(closeCtx(first));
  EXPECT_TRUE(closeCtx(second));
  EXPECT_THAT(RunProbe("open open"), ElementsAre("open 1", "open 2"));
  const HCTX third = openA(window, &context, TRUE);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(third), 3u);
  service->publisher.Publish(0xA1, 25000, 15000, 100, 0, 0);
  const auto told = [&](LPARAM h) {
    return std::count_if(g_messages.begin(), g_messages.end(),
                         [&](const Message& m) { return m.message == WT_PACKET && m.lParam == h; });
  };
  ASSERT_TRUE(PumpUntil([&] { return told(3) == 1; }));
  EXPECT_EQ(told(1) + told(2), 0);
  EXPECT_TRUE(closeCtx(third));
}

// The marks by which a program's contexts are known to be alive, attacked by
// someone else. Contexts opened without a window, so only the mark tells.
class HostileMarks : public WithService {
 protected:
  static std::wstring MarkName(uint32_t handle) {
    return L"Local\\DrawProtocolContext_" + std::to_wstring(handle) + L"_0";
  }
  LOGCONTEXTA Context() {
    LOGCONTEXTA context = {};
    Fn<decltype(&WTInfoA)>("WTInfoA")(WTI_DEFCONTEXT, 0, &context);
    return context;
  }
};

// Someone makes the mark of the next context first, admitting nobody, and
// lets it go once the owner has failed to make its own: the owner's live
// context must not then look abandoned and be handed to another program.
TEST_F(HostileMarks, AMarkDeniedToItsOwnerNeverGetsItsLiveContextFreed) {
  window = MakeWindow();
  ACL empty;
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  SECURITY_DESCRIPTOR denying;
  ASSERT_TRUE(InitializeSecurityDescriptor(&denying, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&denying, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &denying, FALSE};
  HANDLE squatter = CreateEventW(&attributes, TRUE, FALSE, MarkName(1).c_str());
  ASSERT_NE(squatter, nullptr);

  const Rendezvous opened("Local\\WinTabProbeOpened");
  const Rendezvous filled("Local\\WinTabProbeFilled");
  Probe owner;
  owner.Start("opennull signal:" + opened.name() + " wait:" + filled.name() + " get:1 close:1");
  ASSERT_TRUE(opened.Await());
  CloseHandle(squatter);

  auto openA = Fn<decltype(&WTOpenA)>("WTOpenA");
  auto closeCtx = Fn<decltype(&WTClose)>("WTClose");
  LOGCONTEXTA context = Context();
  std::vector<HCTX> mine;
  for (int n = 0; n < 28; ++n) mine.push_back(openA(window, &context, TRUE));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine.back()), 29u);
  EXPECT_EQ(openA(window, &context, TRUE), nullptr) << "the table is full and its owner still runs";
  filled.Set();
  EXPECT_THAT(owner.Finish(), ElementsAre("open 1", "signal", "wait 0", "get 1 probe 4", "close 1"));
  for (HCTX h : mine) EXPECT_TRUE(closeCtx(h));
}

// Once a program has ended, someone puts marks of another account under its
// contexts' names: they speak for nobody, and the contexts are freed as
// those of any ended program.
TEST_F(HostileMarks, MarksOfAnotherAccountKeepNoContextOfAnEndedProgram) {
  window = MakeWindow();
  std::string opens;
  for (int n = 0; n < 27; ++n) opens += "opennull ";
  ASSERT_EQ(RunProbe(opens).size(), 27u);

  // Owned by the Administrators group, not by the user; open to everyone.
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  SECURITY_DESCRIPTOR foreign;
  ASSERT_TRUE(InitializeSecurityDescriptor(&foreign, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&foreign, administrators, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&foreign, TRUE, nullptr, FALSE));
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &foreign, FALSE};
  std::vector<HANDLE> squatters;
  for (uint32_t h = 1; h <= 27; ++h) {
    squatters.push_back(CreateEventW(&attributes, TRUE, FALSE, MarkName(h).c_str()));
    ASSERT_NE(squatters.back(), nullptr) << h;
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the probe's mark outlived it";
  }
  ASSERT_FALSE(corvex::OwnedByProcessUser(squatters[0])) << "this system cannot give an object another owner";

  auto openA = Fn<decltype(&WTOpenA)>("WTOpenA");
  auto closeCtx = Fn<decltype(&WTClose)>("WTClose");
  LOGCONTEXTA context = Context();
  std::vector<HCTX> mine;
  for (int n = 0; n < 3; ++n) mine.push_back(openA(window, &context, TRUE));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine[2]), 1u) << "the ended program's contexts are freed";
  for (HCTX h : mine) EXPECT_TRUE(closeCtx(h));
  for (HANDLE squatter : squatters) CloseHandle(squatter);
}

// Thirty programs hold every slot of the notice pipe: a thirty-first fails
// its load at once, in either build, rather than load and never hear of a
// sample; once one of the thirty goes, the next one loads.
TEST_F(WithService, AThirtyFirstProgramDoesNotLoadAndTheNextOneDoesOnceASlotIsFree) {
  const std::wstring name = corvex::SessionPipeName(corvex::kDrawPipeBase);
  std::vector<HANDLE> others;  // twenty-nine library instances besides ours
  while (others.size() < ipc::kMaxDrawClients - 1) {
    ASSERT_TRUE(WaitNamedPipeW(name.c_str(), 5000)) << others.size();
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) others.push_back(pipe);
  }
  ASSERT_TRUE(PumpUntil([&] { return service->publisher.ClientCount() == ipc::kMaxDrawClients; }));
  const std::vector<std::string> refused = RunProbe("contexts");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], "load failed 1114");

  CloseHandle(others.back());
  others.pop_back();
  // The server finds the slot free on its next look at the full table.
  ASSERT_TRUE(PumpUntil([&] { return WaitNamedPipeW(name.c_str(), 100) != FALSE; }));
  EXPECT_THAT(RunProbe("contexts"), ElementsAre("contexts 0"));
  for (HANDLE pipe : others) CloseHandle(pipe);
}

TEST_F(WithService, TheLibraryAnswersFromTheSectionAfterTheServiceEnds) {
  window = MakeWindow();
  LOGCONTEXTA context = {};
  auto info = Fn<decltype(&WTInfoA)>("WTInfoA");
  info(WTI_DEFCONTEXT, 0, &context);
  const HCTX h = Fn<decltype(&WTOpenA)>("WTOpenA")(window, &context, TRUE);
  ASSERT_NE(h, nullptr);
  service->publisher.Publish(0xA1, 25000, 15000, 100, 0, 0);
  service.reset();  // the pipe breaks; the library keeps its view
  char id[16] = {};
  EXPECT_EQ(info(WTI_INTERFACE, IFC_WINTABID, id), 7u);
  EXPECT_STREQ(id, "WINTAB");
  uint32_t packet[7] = {};
  EXPECT_EQ(Fn<decltype(&WTPacketsGet)>("WTPacketsGet")(h, 1, packet), 1);
  EXPECT_EQ(packet[3], 100u);
}

TEST_F(WithService, FreedWhileTheServiceRunsItStaysLoadedAndWorking) {
  ASSERT_TRUE(FreeLibrary(library));
  library = nullptr;
  EXPECT_TRUE(Loaded()) << "its reader still holds it";
  library = LoadLibraryW((BinFolder() + L"wintab32.dll").c_str());
  ASSERT_NE(library, nullptr);
  char id[16] = {};
  EXPECT_EQ(Fn<decltype(&WTInfoA)>("WTInfoA")(WTI_INTERFACE, IFC_WINTABID, id), 7u);
  // TearDown frees it once more and ends the service: then it goes.
}

class WithoutSection : public DllTest {
 protected:
  void SetUp() override { service = std::make_unique<ServiceSide>(false); }
};

TEST_F(WithoutSection, LoadsAndAnswersNothing) {
  EXPECT_THAT(RunProbe("info:1:1 info:100:1 open contexts close:1"),
              ElementsAre("info 0", "info 0", "open 0", "contexts 0", "close 0"));
}

class WithoutService : public DllTest {};

TEST_F(WithoutService, DoesNotLoad) {
  // No hidden window and no pipe: the service would be started, and it is
  // not installed here, so the program learns at once that there is no
  // WinTab.
  ASSERT_EQ(FindWindowW(L"EVENT_MONITOR_APP", L""), nullptr);
  const std::vector<std::string> lines = RunProbe("contexts");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("load failed", 0), 0u) << lines[0];
}

}  // namespace
