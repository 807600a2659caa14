// Movrel's entry point and exports: the library a drawing program loads as
// its WinTab implementation. The entry point connects to the service, starts
// the reader thread and maps the shared section; every export hands on to
// the core (library.h).
//
// The entry point runs under the loader lock of a program we do not know:
// it never waits for anything that needs that lock. The reader thread is
// started, not waited for, and never stopped from here: it ends when the
// service's pipe does, holding the library loaded until then.
#include <windows.h>

#include <cwchar>
#include <string>

#include "common/draw_protocol.h"
#include "common/object_security.h"
#include "common/unique_handle.h"
#include "common/wintab_api.h"
#include "wintab/library.h"
#include "wintab/service_link.h"

namespace {

constexpr DWORD kReaderEndedCode = 0xFFFFFFFF;
// + "_<handle>_<owner window>": the mark of a context a running program holds.
constexpr wchar_t kContextMarkBase[] = L"Local\\DrawProtocolContext";

class Win32Host final : public movrel::IHost {
 public:
  void Lock() override {
    if (mutex != nullptr) WaitForSingleObject(mutex, INFINITE);  // abandoned: ours now
  }
  void Unlock() override {
    if (mutex != nullptr) ReleaseMutex(mutex);
  }
  void Post(int64_t window, UINT message, WPARAM wParam, LPARAM lParam) override {
    PostMessageW(WindowOf(window), message, wParam, lParam);
  }
  DWORD TickCount() override { return GetTickCount(); }
  movrel::VirtualScreen Screen() override {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }

  // A context's mark is a named event this process holds: the system closes
  // it when the process ends, however it ends. Its name carries the owner
  // window too, so a mark left by an earlier owner of the handle (one whose
  // context another process closed) never speaks for the next one. It admits
  // the user alone, so nobody else can open it, and one found already there
  // is someone else's: the context then has no mark.
  bool MarkOwned(uint32_t handle, int64_t window) override {
    if (handle >= corvex::kDrawContextSlots) return false;
    Unmark(handle);
    corvex::UserOnlySecurity security;
    if (!security.valid()) return false;
    SetLastError(ERROR_SUCCESS);
    HANDLE created = CreateEventW(security.attributes(), TRUE, FALSE, MarkName(handle, window).c_str());
    const DWORD error = GetLastError();
    corvex::UniqueKernelHandle mark(created);
    if (!mark || error == ERROR_ALREADY_EXISTS) return false;
    marks[handle] = mark.Release();
    return true;
  }
  void Unmark(uint32_t handle) override {
    if (handle >= corvex::kDrawContextSlots || marks[handle] == nullptr) return;
    CloseHandle(marks[handle]);
    marks[handle] = nullptr;
  }
  bool OwnerGone(uint32_t handle, int64_t window) override {
    if (window != 0 && !IsWindow(WindowOf(window))) return true;
    corvex::UniqueKernelHandle mark(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, MarkName(handle, window).c_str()));
    // The owner's own mark admits the user: one that does not, or that
    // another account owns, was put there by someone else.
    if (mark) return !corvex::OwnedByProcessUser(mark.get());
    const DWORD error = GetLastError();
    // Any other answer (say, the system short of memory) keeps it.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED;
  }

  static HWND WindowOf(int64_t window) {
    // The low 32 bits name the window in either build.
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(window)));
  }
  static std::wstring MarkName(uint32_t handle, int64_t window) {
    wchar_t name[96];
    std::swprintf(name, 96, L"%ls_%u_%llx", kContextMarkBase, handle,
                  static_cast<unsigned long long>(window));
    return name;
  }

  HANDLE mutex = nullptr;
  HANDLE marks[corvex::kDrawContextSlots] = {};
};

// The process-wide state of this library instance.
struct Instance {
  Win32Host host;
  HANDLE mapping = nullptr;
  corvex::DrawProtocolSection* view = nullptr;
  HANDLE pipe = nullptr;  // taken by whoever closes it first: the reader or detach
  HANDLE reader = nullptr;
  DWORD readerId = 0;
  HMODULE self = nullptr;  // the reader's reference to this library
  movrel::Library* library = nullptr;
};

Instance g;

void ClosePipe() {
  if (HANDLE pipe = InterlockedExchangePointer(&g.pipe, nullptr)) CloseHandle(pipe);
}

// Turns the service's notices into window messages until the pipe breaks:
// the service has ended, and the library answers from the section as it was.
//
// The reader holds its own reference to the library and lets go of it only
// as it ends, so the library is never unloaded under it: a program that
// frees the library while the service is connected keeps it loaded until
// the service ends or the program does. Stopping the reader at the unload
// instead would mean killing it, and a thread killed in the middle of a
// system call can leave behind a lock the unload itself needs next.
DWORD WINAPI ReadNotices(LPVOID) {
  for (;;) {
    HANDLE pipe = g.pipe;
    corvex::DrawNotice notice = {};
    DWORD read = 0;
    if (pipe == nullptr || !ReadFile(pipe, &notice, sizeof notice, &read, nullptr)) break;
    if (read == sizeof notice && g.library != nullptr) g.library->Dispatch(notice);
  }
  ClosePipe();
  FreeLibraryAndExitThread(g.self, kReaderEndedCode);
}

// Starts the reader with its reference to the library taken first, so that
// no unload can come between its start and its reference.
void StartReader() {
  g.reader = CreateThread(nullptr, 0, ReadNotices, nullptr, CREATE_SUSPENDED, &g.readerId);
  if (g.reader == nullptr) return;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&ReadNotices), &g.self)) {
    ResumeThread(g.reader);
    return;
  }
  // It never ran: no lock of any kind can be held by it.
  TerminateThread(g.reader, 0);
  CloseHandle(g.reader);
  g.reader = nullptr;
}

// A section under our name that this user does not own is someone else's:
// the library answers as if there were none. The handle and the view are
// owned here until both are there, then handed to the library's state, which
// releases them itself (and at the end of the process not at all).
void MapSection() {
  corvex::UniqueKernelHandle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, corvex::kDrawSectionName));
  if (!mapping || !corvex::OwnedByProcessUser(mapping.get())) return;
  corvex::UniqueMappedView view(
      MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(corvex::DrawProtocolSection)));
  if (!view) return;
  g.view = static_cast<corvex::DrawProtocolSection*>(view.Release());
  g.mapping = mapping.Release();
}

BOOL Attach() {
  movrel::Win32ServiceLink link;
  g.pipe = movrel::ConnectToService(link);
  if (g.pipe == nullptr) return FALSE;

  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  corvex::UserOnlySecurity security(true);
  g.host.mutex = CreateMutexW(security.attributes(), FALSE, corvex::kDrawMutexName);
  MapSection();
  // Built before the reader runs, which it cannot before this entry point
  // returns; without a section every call answers as the core says.
  g.library = new movrel::Library(g.host, g.view);
  StartReader();
  return TRUE;
}

// Runs when the last reference goes: the reader has ended by then (it held
// one), or this is the reader itself letting go. At the end of the process
// nothing is released: the system has stopped the other threads wherever
// they were, possibly holding the very locks that closing a handle needs,
// and it reclaims everything anyway.
void Detach(bool processEnding) {
  if (processEnding) return;
  if (g.reader != nullptr) {
    CloseHandle(g.reader);
    g.reader = nullptr;
  }
  if (g.host.mutex != nullptr) {
    CloseHandle(g.host.mutex);
    g.host.mutex = nullptr;
  }
  if (g.view != nullptr) UnmapViewOfFile(g.view);
  if (g.mapping != nullptr) CloseHandle(g.mapping);
  g.view = nullptr;
  g.mapping = nullptr;
  ClosePipe();
  delete g.library;
  g.library = nullptr;
}

movrel::Library& Lib() { return *g.library; }

uintptr_t Handle(HCTX context) { return reinterpret_cast<uintptr_t>(context); }
HCTX Context(uintptr_t handle) { return reinterpret_cast<HCTX>(handle); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) return Attach();
  if (reason == DLL_PROCESS_DETACH) Detach(reserved != nullptr);
  return TRUE;
}

// ---- information ----------------------------------------------------------------

UINT WINAPI WTInfoA(UINT category, UINT index, LPVOID output) {
  return Lib().Info(false, category, index, output);
}
UINT WINAPI WTInfoW(UINT category, UINT index, LPVOID output) {
  return Lib().Info(true, category, index, output);
}

// ---- contexts ---------------------------------------------------------------------

HCTX WINAPI WTOpenA(HWND window, LOGCONTEXTA* context, BOOL enable) {
  return Context(Lib().OpenA(window, context, enable));
}
HCTX WINAPI WTOpenW(HWND window, LOGCONTEXTW* context, BOOL enable) {
  return Context(Lib().OpenW(window, context, enable));
}
BOOL WINAPI WTClose(HCTX context) { return Lib().Close(Handle(context)); }
BOOL WINAPI WTEnable(HCTX context, BOOL enable) { return Lib().Enable(Handle(context), enable); }
BOOL WINAPI WTOverlap(HCTX context, BOOL toTop) { return Lib().Overlap(Handle(context), toTop); }
BOOL WINAPI WTConfig(HCTX context, HWND) { return Lib().Check(Handle(context)); }
BOOL WINAPI WTGetA(HCTX context, LOGCONTEXTA* record) { return Lib().GetA(Handle(context), record); }
BOOL WINAPI WTGetW(HCTX context, LOGCONTEXTW* record) { return Lib().GetW(Handle(context), record); }
BOOL WINAPI WTSetA(HCTX context, LOGCONTEXTA* record) { return Lib().SetA(Handle(context), record); }
BOOL WINAPI WTSetW(HCTX context, LOGCONTEXTW* record) { return Lib().SetW(Handle(context), record); }
BOOL WINAPI WTExtGet(HCTX context, UINT, LPVOID) { return Lib().Check(Handle(context)); }
BOOL WINAPI WTExtSet(HCTX context, UINT, LPVOID) { return Lib().ExtSet(Handle(context)); }
BOOL WINAPI WTSave(HCTX context, LPVOID) { return Lib().Check(Handle(context)); }
HCTX WINAPI WTRestore(HWND, LPVOID, BOOL) { return nullptr; }

// ---- packets and queues -----------------------------------------------------------

int WINAPI WTPacketsGet(HCTX context, int maxPackets, LPVOID packets) {
  return Lib().PacketsGet(Handle(context), maxPackets, packets);
}
int WINAPI WTPacketsPeek(HCTX context, int maxPackets, LPVOID packets) {
  return Lib().PacketsPeek(Handle(context), maxPackets, packets);
}
BOOL WINAPI WTPacket(HCTX context, UINT serial, LPVOID packet) {
  return Lib().Packet(Handle(context), serial, packet);
}
int WINAPI WTDataGet(HCTX context, UINT first, UINT last, int maxPackets, LPVOID packets,
                     LPINT count) {
  return Lib().DataGet(Handle(context), first, last, maxPackets, packets, count);
}
int WINAPI WTDataPeek(HCTX context, UINT first, UINT last, int maxPackets, LPVOID packets,
                      LPINT count) {
  return Lib().DataPeek(Handle(context), first, last, maxPackets, packets, count);
}
DWORD WINAPI WTQueuePackets(HCTX context) { return Lib().QueuePackets(Handle(context)); }
BOOL WINAPI WTQueuePacketsEx(HCTX context, UINT* oldest, UINT* newest) {
  return Lib().QueuePacketsEx(Handle(context), oldest, newest);
}
int WINAPI WTQueueSizeGet(HCTX context) { return Lib().QueueSizeGet(Handle(context)); }
BOOL WINAPI WTQueueSizeSet(HCTX context, int size) {
  return Lib().QueueSizeSet(Handle(context), size);
}

// ---- manager functions: no manager is offered ---------------------------------

HMGR WINAPI WTMgrOpen(HWND, UINT) { return nullptr; }
BOOL WINAPI WTMgrClose(HMGR) { return TRUE; }
BOOL WINAPI WTMgrContextEnum(HMGR, WTENUMPROC, LPARAM) { return TRUE; }
HWND WINAPI WTMgrContextOwner(HMGR, HCTX) { return nullptr; }
HCTX WINAPI WTMgrDefContext(HMGR, BOOL) { return nullptr; }
UINT WINAPI WTMgrDeviceConfig(HMGR, UINT, HWND) { return 0; }
BOOL WINAPI WTMgrExt(HMGR, UINT, LPVOID) { return TRUE; }
BOOL WINAPI WTMgrCsrEnable(HMGR, UINT, BOOL) { return TRUE; }
BOOL WINAPI WTMgrCsrButtonMap(HMGR, UINT, LPBYTE, LPBYTE) { return TRUE; }
BOOL WINAPI WTMgrCsrPressureBtnMarks(HMGR, UINT, DWORD, DWORD) { return TRUE; }
BOOL WINAPI WTMgrCsrPressureResponse(HMGR, UINT, UINT*, UINT*) { return TRUE; }
BOOL WINAPI WTMgrCsrExt(HMGR, UINT, UINT, LPVOID) { return TRUE; }
BOOL WINAPI WTMgrCsrPressureBtnMarksEx(HMGR, UINT, UINT*, UINT*) { return TRUE; }
BOOL WINAPI WTMgrConfigReplaceExA(HMGR, BOOL, LPSTR, LPSTR) { return TRUE; }
BOOL WINAPI WTMgrConfigReplaceExW(HMGR, BOOL, LPWSTR, LPSTR) { return TRUE; }
HWTHOOK WINAPI WTMgrPacketHookExA(HMGR, int, LPSTR, LPSTR) { return nullptr; }
HWTHOOK WINAPI WTMgrPacketHookExW(HMGR, int, LPWSTR, LPSTR) { return nullptr; }
BOOL WINAPI WTMgrPacketUnhook(HWTHOOK) { return TRUE; }
LRESULT WINAPI WTMgrPacketHookNext(HWTHOOK, int, WPARAM, LPARAM) { return 0; }
HCTX WINAPI WTMgrDefContextEx(HMGR, UINT, BOOL) { return nullptr; }
