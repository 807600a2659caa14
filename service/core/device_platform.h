#pragma once
// The one narrow seam between the service and the machine's USB/HID stack.
// Everything the service asks of the hardware goes through IDevicePlatform and
// IDevice. The Win32 implementation (SetupAPI, HID, WinUSB) is the default;
// the simulated one, which talks to the tablet simulator, is chosen only when
// the environment variable DOSKARY_SIMULATOR names a simulator.

#include <windows.h>
#include <winusb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dev {

// One member of the set of present HID device interfaces, in member-index
// order. The hardware ID is the first string of the device's SPDRP_HARDWAREID
// property as read (not yet upper-cased).
struct HidDeviceEntry {
  bool hasHardwareId = false;  // false: the property could not be read
  std::wstring hardwareId;
  bool hasPath = false;  // false: the interface detail could not be read
  DWORD detailError = 0; // GetLastError of the failed detail read
  std::wstring path;     // device interface path, as reported
};

enum class WaitResult { Completed, TimedOut, Failed };

// An opened device interface (overlapped handle). Destroying it releases the
// WinUSB interface handle, if any, and closes the device handle.
class IDevice {
 public:
  virtual ~IDevice() = default;

  // HidD_GetIndexedString: the raw UTF-16 bytes, no header.
  virtual bool HidGetIndexedString(ULONG index, void* buffer, ULONG bytes) = 0;
  // HidD_GetPreparsedData + HidP_GetCaps + HidD_FreePreparsedData.
  virtual bool HidGetInputReportLength(USHORT& length) = 0;

  virtual bool WinUsbInitialize() = 0;
  // Interface 0, alternate setting 0.
  virtual bool WinUsbQueryInterfaceSettings(USB_INTERFACE_DESCRIPTOR& out) = 0;
  virtual bool WinUsbQueryPipe(UCHAR endpointIndex, WINUSB_PIPE_INFORMATION& out) = 0;
  // WinUsb_GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, language): the
  // result includes the 2-byte descriptor header.
  virtual bool WinUsbGetStringDescriptor(UCHAR index, USHORT language, void* buffer,
                                         ULONG bytes, ULONG& transferred) = 0;
  virtual void WinUsbRelease() = 0;

  // Reads one input report: ReadFile in HID mode, WinUsb_ReadPipe on pipeId
  // in WinUSB mode (pipeId != 0), overlapped, then waits at most timeoutMs.
  // A read that is still pending when the wait times out stays pending: the
  // next call does not start a second read but keeps waiting on it, so the
  // caller must pass the same buffer until a call returns Completed/Failed.
  virtual WaitResult Read(void* buffer, ULONG bytes, UCHAR pipeId, DWORD timeoutMs) = 0;
  virtual bool ReadPending() const = 0;
  // Cancels an outstanding read and waits for it to finish, so its buffer
  // may be freed. Called by the reading thread, or once it has ended.
  virtual void CancelRead() = 0;
  // From any thread: a Read waiting now returns Failed at once, and so does
  // every later one that would have to wait for the device; a read still
  // outstanding stays so until CancelRead. What a removal uses to stop the
  // read thread without waiting out its time-out. A device that cannot be
  // interrupted leaves the read's own time-out as the bound.
  virtual void InterruptReads() {}

  // One overlapped WriteFile with its own event, waiting at most timeoutMs;
  // on time-out or abandon the handle's outstanding I/O is cancelled.
  // Failures are not reported (the protocol has no use for them).
  virtual void Write(const void* bytes, ULONG length, DWORD timeoutMs) = 0;
};

// The driver package's virtual HID device (VID 0x3A17, PID 0xFFFF, usage page
// 0xFF00), opened synchronously. Writes are 65-byte output reports.
class IVirtualHid {
 public:
  virtual ~IVirtualHid() = default;
  virtual void Write(const uint8_t* report, ULONG length) = 0;
};

class IDevicePlatform {
 public:
  virtual ~IDevicePlatform() = default;

  // Lists present HID device interfaces (SetupDiGetClassDevsW with
  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE). False when the set can't be had.
  virtual bool EnumerateHidDevices(std::vector<HidDeviceEntry>& out) = 0;

  // One CreateFileA attempt on the ANSI form of the path (read/write, shared
  // read/write, null-DACL inheritable handle, OPEN_EXISTING, overlapped).
  // On failure returns null and sets error to GetLastError.
  virtual std::unique_ptr<IDevice> Open(const std::wstring& path, DWORD& error) = 0;

  // Finds and opens the virtual HID device; null when there is none.
  // Prints its own diagnostics as it goes.
  virtual std::unique_ptr<IVirtualHid> OpenVirtualHid() = 0;

  // Registers the hidden window for arrival and removal notifications of the
  // HID interface class and then of the monitor interface class. From then
  // on the window receives WM_DEVICECHANGE with DBT_DEVICEARRIVAL /
  // DBT_DEVICEREMOVECOMPLETE and a DEV_BROADCAST_DEVICEINTERFACE_W, exactly
  // as Windows sends it. False when either registration fails.
  virtual bool RegisterNotifications(HWND window) = 0;

  // Whether the calling thread's token is in the Administrators group.
  // Behind the seam because Wine makes every process an administrator.
  virtual bool IsElevated() = 0;
};

// The platform chosen for this process: the simulated one when
// DOSKARY_SIMULATOR is set, the Win32 one otherwise. Lives for the process.
IDevicePlatform& Platform();

std::unique_ptr<IDevicePlatform> MakeWin32Platform();
// pipeName: the simulator's named pipe. Returns null if it can't be reached.
std::unique_ptr<IDevicePlatform> MakeSimulatedPlatform(const std::wstring& pipeName);

}  // namespace dev
