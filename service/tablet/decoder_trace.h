#pragma once
// A readable trace of what the tablet thread decoded and what it did with
// it, so end-to-end tests and the demo can follow the stream as it happens.
// Active when the environment variable DOSKARY_TRACE names a file: each
// event appends one line to it with a single write (nothing is buffered, so
// a reader sees every line as soon as it is complete). Every trace of the
// process on the same path shares one handle and writes under one lock:
// appends through separate handles may interleave or overwrite each other
// (Wine loses and garbles lines that way), and the lines of several tablets
// must neither mix nor go missing.
//
// Line format: a keyword, then blank-separated name=value fields; numbers
// are decimal except the status, which is 0x and two hex digits.
//
//   pen status=0xA1 tablet=1200,800 absolute=1234,5678 device=617,308 wintab=941,555 pressure=4095
//       a pen sample the mapping accepted: the status, X and Y in tablet
//       units as decoded (after smoothing, before the mapping's transform),
//       the mapped absolute (0..65535), device (0..32767) and WinTab
//       (0..50000, 0..30000) positions and the mapped pressure (0..8191).
//       Samples that thinning drops afterwards are included.
//   exec list=hotkey index=2 function=7 arg=1
//       an assignment run: its list (pen, hotkey, softkey, dial, touch), its
//       index in that list, its function code and the argument.
//   capture point=1 x=100 y=200 count=1
//       a calibration point captured: which point it was stored as (1 or 2),
//       its X and Y in tablet units and the captured count after it.
//   command 09 01 05 00 00 00 00 00 00
//       a command report sent to the tablet, bytes in hex.
//   mouse flags=0x8001 dx=32733 dy=32706 data=0
//       one mouse record sent through SendInput: its flags in hex, dx, dy and
//       mouseData (the wheel's delta, signed).
//   key vk=0x11 scan=29 flags=0x0
//       one keyboard record sent through SendInput.
//   vhid 09 0A 02 A1 FD 3F FC 3F FF 0F 00 00
//       an output report written to the virtual HID device: its first 12
//       bytes (the ones any report gives a meaning), in hex.
//   open file="C:\Tools\paint.exe"
//       a file, program or address handed to the shell to open.
//   show text="erasemode"
//       an on-screen message handed to the display window.
//   opensettings
//       the settings window asked for (started first when missing).
//   pipe client=4321 command=0x1003 bytes=12
//       one request of a settings-pipe client handled: the client's process
//       id, the request's command and its length.
//   tablet vendor=0x3A17 product=0x0001 usb=hid model="Corvex Sketch S" max=15200,9500
//          pressure=8191 hotkeys=0 softkeys=0 dial=0 touch=0 wide=0 tilt=0 firmware=0x01020304
//       (one line) the device information of a tablet whose thread starts.
//
// Once the trace is identified with a tablet's device handle, every line
// carries "handle=<n>" as its first field, so the lines of several tablets
// sharing one file can be told apart.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "service/tablet/tablet_actions.h"
#include "service/core/tablet_types.h"

class DecoderTrace {
 public:
  // Appends to the file at path; inactive when path is null or empty or the
  // file can't be opened.
  explicit DecoderTrace(const wchar_t* path);
  ~DecoderTrace();
  DecoderTrace(const DecoderTrace&) = delete;
  DecoderTrace& operator=(const DecoderTrace&) = delete;

  // The file named by DOSKARY_TRACE, empty when unset.
  static std::wstring PathFromEnvironment();

  bool active() const { return file_ != nullptr; }

  void Pen(const PenSample& decoded, const MappedSample& mapped);
  void Exec(AssignmentKind kind, uint32_t index, int32_t function, uint8_t argument);
  void Capture(int32_t count, const CapturedPoint& point);
  void Command(const uint8_t (&command)[kCommandReportSize]);
  void Connected(const DeviceInfo& info);
  void Mouse(const MOUSEINPUT& mouse);
  void Key(const KEYBDINPUT& key);
  void VirtualHid(const uint8_t* report);
  // Text values are written in UTF-8 with quotes and control characters
  // turned into "?", so a line always parses.
  void Open(const std::wstring& file);
  void Show(const std::wstring& text);
  void OpenSettings();
  void PipeRequest(DWORD clientProcess, uint16_t command, size_t bytes);
  // Tags every later line with the tablet's device handle.
  void Identify(uint64_t deviceHandle);

 private:
  class File;

  void Write(const char* line, int length);

  std::shared_ptr<File> file_;
  char tag_[32] = "";
};
