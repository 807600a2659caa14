#pragma once
// How our own WinTab clients (the sketch pad, the live view, the tests'
// probe and bench) reach the library: wintab32.dll from the folder of the
// running program, loaded by path at run time as drawing programs do, so a
// missing library or service is an answer and not a failed start.
//
// Under Wine the built-in wintab32 wins even over a full path unless
// WINEDLLOVERRIDES names it native ("wintab32=n"); tools/wine-run does.

#include <windows.h>

#include <string>

#include "common/wintab_api.h"

namespace wintab_client {

struct WinTabApi {
  HMODULE module = nullptr;
  decltype(&WTInfoA) InfoA = nullptr;
  decltype(&WTOpenA) OpenA = nullptr;
  decltype(&WTOpenW) OpenW = nullptr;
  decltype(&WTClose) Close = nullptr;
  decltype(&WTGetA) GetA = nullptr;
  decltype(&WTSetA) SetA = nullptr;
  decltype(&WTEnable) Enable = nullptr;
  decltype(&WTOverlap) Overlap = nullptr;
  decltype(&WTPacket) Packet = nullptr;
  decltype(&WTPacketsGet) PacketsGet = nullptr;
  decltype(&WTQueueSizeSet) QueueSizeSet = nullptr;

  // False (with GetLastError's code in `error`) when the library did not
  // load: it is missing, or it found no service to connect to.
  bool Load(DWORD& error) {
    module = LoadLibraryW((ProgramFolder() + L"wintab32.dll").c_str());
    if (module == nullptr) {
      error = GetLastError();
      return false;
    }
    InfoA = Get<decltype(InfoA)>("WTInfoA");
    OpenA = Get<decltype(OpenA)>("WTOpenA");
    OpenW = Get<decltype(OpenW)>("WTOpenW");
    Close = Get<decltype(Close)>("WTClose");
    GetA = Get<decltype(GetA)>("WTGetA");
    SetA = Get<decltype(SetA)>("WTSetA");
    Enable = Get<decltype(Enable)>("WTEnable");
    Overlap = Get<decltype(Overlap)>("WTOverlap");
    Packet = Get<decltype(Packet)>("WTPacket");
    PacketsGet = Get<decltype(PacketsGet)>("WTPacketsGet");
    QueueSizeSet = Get<decltype(QueueSizeSet)>("WTQueueSizeSet");
    error = ERROR_SUCCESS;
    return InfoA && OpenA && OpenW && Close && GetA && SetA && Enable && Overlap && Packet &&
           PacketsGet && QueueSizeSet;
  }

  static std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder;
  }

 private:
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

}  // namespace wintab_client
