// The device platform over SetupAPI, the HID class driver and WinUSB.

#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
// The toolchain's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <winusb.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/object_security.h"
#include "service/device/device_classes.h"
#include "service/device/device_paths.h"
#include "service/core/device_platform.h"
#include "service/device/win32_device.h"

namespace dev {
namespace {

// A kernel handle; both null and INVALID_HANDLE_VALUE mean "none", since
// CreateFile and CreateEvent use different ones.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Hands the handle to the caller without closing it and leaves null behind, so the destructor
  // then closes nothing. MakeWin32Device and OpenVirtualHid use this to pass a handle on only
  // after every check has passed.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  // Only a real handle is closed, but null is stored whichever value was held, so a second reset
  // or the destructor that follows does nothing.
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Owns the SetupAPI device list of one enumeration. SetupDiGetClassDevsW reports failure as
// INVALID_HANDLE_VALUE, so only that value counts as invalid and is never destroyed.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  ~DeviceInfoSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// Holds a handle's HID preparsed data for the length of one query and frees it when the scope
// ends. If the driver refuses, data_ stays null and valid() is false, so every caller checks
// valid() before GetCaps.
class PreparsedData {
 public:
  explicit PreparsedData(HANDLE device) {
    if (!HidD_GetPreparsedData(device, &data_)) data_ = nullptr;
  }
  PreparsedData(const PreparsedData&) = delete;
  PreparsedData& operator=(const PreparsedData&) = delete;
  ~PreparsedData() {
    if (data_ != nullptr) HidD_FreePreparsedData(data_);
  }
  bool valid() const { return data_ != nullptr; }
  bool GetCaps(HIDP_CAPS& caps) const { return HidP_GetCaps(data_, &caps) == HIDP_STATUS_SUCCESS; }

 private:
  PHIDP_PREPARSED_DATA data_ = nullptr;
};

// The variable-size detail record of one device interface.
class InterfaceDetail {
 public:
  // Asks for the size and allocates it zeroed; false when memory is short.
  bool Allocate(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData) {
    DWORD required = 0;
    // This call has no buffer and only learns the needed size in required, so its expected failure
    // is ignored.
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
    // Never smaller than the fixed part, whose size field is written below.
    size_ = required > sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ? required
                                                                  : sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    // With nothrow, a failed allocation returns false instead of throwing out of the enumeration
    // loops. The value-initialized bytes start zeroed.
    storage_.reset(new (std::nothrow) std::byte[size_]());
    return storage_ != nullptr;
  }
  bool Read(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData) {
    // cbSize must be the fixed part's size, which SetupAPI checks. The real buffer length travels
    // separately as size_.
    data()->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    return SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, data(), size_, nullptr, nullptr) != FALSE;
  }
  // The path, bounded by the allocation even if its terminator is missing.
  std::wstring Path() const {
    const size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    // Wide characters that fit after the DevicePath offset. Example: size_ 100 with the path at
    // offset 4 gives (100 - 4) / 2 = 48 characters.
    const size_t capacity = (size_ - offset) / sizeof(wchar_t);
    const wchar_t* text = data()->DevicePath;
    size_t length = 0;
    while (length < capacity && text[length] != L'\0') ++length;
    return std::wstring(text, length);
  }

 private:
  SP_DEVICE_INTERFACE_DETAIL_DATA_W* data() const {
    return reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage_.get());
  }
  std::unique_ptr<std::byte[]> storage_;
  DWORD size_ = 0;
};

// 260 wide characters.
constexpr DWORD kHardwareIdBytes = 520;

// One opened interface: an overlapped file handle, with an optional WinUSB handle on top. Reads
// share one OVERLAPPED record and one event, so at most one read is outstanding at a time.
// InterruptReads sets the interrupt event and nothing resets it, so from then on every Read fails
// at its first check.
class Win32Device final : public IDevice {
 public:
  Win32Device(HANDLE file, HANDLE readEvent, HANDLE interruptEvent)
      : file_(file), readEvent_(readEvent), interruptEvent_(interruptEvent) {}
  ~Win32Device() override {
    // The read is finished before WinUSB is freed, because finishing a pipe read goes through the
    // WinUSB handle. The members then close the events and the file.
    CancelRead();
    WinUsbRelease();
  }

  bool HidGetIndexedString(ULONG index, void* buffer, ULONG bytes) override {
    return HidD_GetIndexedString(file_.get(), index, buffer, bytes) != FALSE;
  }

  bool HidGetInputReportLength(USHORT& length) override {
    // Preparsed data is built for each call and freed on return. The length includes the report ID
    // byte.
    PreparsedData data(file_.get());
    HIDP_CAPS caps = {};
    if (!data.valid() || !data.GetCaps(caps)) return false;
    length = caps.InputReportByteLength;
    return true;
  }

  bool WinUsbInitialize() override {
    // A second call keeps the existing handle instead of creating another.
    if (winUsb_ != nullptr) return true;
    WINUSB_INTERFACE_HANDLE handle = nullptr;
    if (!WinUsb_Initialize(file_.get(), &handle)) return false;
    winUsb_ = handle;
    return true;
  }

  bool WinUsbQueryInterfaceSettings(USB_INTERFACE_DESCRIPTOR& out) override {
    if (!HasWinUsb()) return false;
    return WinUsb_QueryInterfaceSettings(winUsb_, 0, &out) != FALSE;
  }

  bool WinUsbQueryPipe(UCHAR endpointIndex, WINUSB_PIPE_INFORMATION& out) override {
    if (!HasWinUsb()) return false;
    // Alternate setting 0, the same one the interface settings query reads.
    return WinUsb_QueryPipe(winUsb_, 0, endpointIndex, &out) != FALSE;
  }

  bool WinUsbGetStringDescriptor(UCHAR index, USHORT language, void* buffer, ULONG bytes,
                                 ULONG& transferred) override {
    if (!HasWinUsb()) return false;
    return WinUsb_GetDescriptor(winUsb_, USB_STRING_DESCRIPTOR_TYPE, index, language,
                                static_cast<PUCHAR>(buffer), bytes, &transferred) != FALSE;
  }

  void WinUsbRelease() override {
    // Can be called more than once. Once winUsb_ is null, pipe reads and descriptor queries fail
    // through HasWinUsb.
    if (winUsb_ == nullptr) return;
    WinUsb_Free(winUsb_);
    winUsb_ = nullptr;
  }

  WaitResult Read(void* buffer, ULONG bytes, UCHAR pipeId, DWORD timeoutMs) override {
    // Checked before anything starts, so after an interrupt no new read is queued on the caller's
    // buffer. A read that is already pending is left as it is.
    if (WaitForSingleObject(interruptEvent_.get(), 0) == WAIT_OBJECT_0) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return WaitResult::Failed;
    }
    // One read at a time on the one overlapped record: a read that outlived
    // the last wait is waited on again, never doubled.
    if (!readPending_) {
      // The event is reset and the record cleared before each new read, so a signal left over from
      // the previous read cannot be taken for this one.
      ResetEvent(readEvent_.get());
      readOverlapped_ = {};
      readOverlapped_.hEvent = readEvent_.get();
      BOOL started;
      // pipeId 0 selects ReadFile on the HID handle. Any other value is a WinUSB IN pipe, which
      // needs the WinUSB handle.
      if (pipeId != 0) {
        if (!HasWinUsb()) return WaitResult::Failed;
        started = WinUsb_ReadPipe(winUsb_, pipeId, static_cast<PUCHAR>(buffer), bytes, nullptr,
                                  &readOverlapped_);
      } else {
        started = ReadFile(file_.get(), buffer, bytes, nullptr, &readOverlapped_);
      }
      // ERROR_IO_PENDING means the read is queued. An immediate completion also signals the event,
      // so both cases go on to the same wait.
      if (!started && GetLastError() != ERROR_IO_PENDING) return WaitResult::Failed;
      readPending_ = true;
      // Stored so that FinishRead asks for the completion through the same API that started the
      // read.
      pendingPipe_ = pipeId;
    }
    const HANDLE events[2] = {readEvent_.get(), interruptEvent_.get()};
    // If completion and interrupt are both signalled, the lower index wins, so a report that has
    // already arrived is still delivered.
    DWORD wait = WaitForMultipleObjects(2, events, FALSE, timeoutMs);
    // On a timeout the read stays pending. The next call skips starting a new one and waits on it
    // again.
    if (wait == WAIT_TIMEOUT) return WaitResult::TimedOut;
    if (wait == WAIT_OBJECT_0 + 1) {
      // The read stays outstanding: its buffer is the device's until the
      // reading thread cancels it.
      SetLastError(ERROR_OPERATION_ABORTED);
      return WaitResult::Failed;
    }
    if (wait != WAIT_OBJECT_0) {
      // On WAIT_FAILED or any other result, the read is cancelled and finished here, so the buffer
      // is free again when Failed is returned.
      CancelRead();
      return WaitResult::Failed;
    }
    DWORD transferred = 0;
    // The event is already signalled, so FinishRead does not need to block.
    bool done = FinishRead(FALSE, transferred);
    readPending_ = false;
    ResetEvent(readEvent_.get());
    return done ? WaitResult::Completed : WaitResult::Failed;
  }

  bool ReadPending() const override { return readPending_; }

  void InterruptReads() override { SetEvent(interruptEvent_.get()); }

  void CancelRead() override {
    if (!readPending_) return;
    // CancelIoEx targets only this record. The blocking FinishRead then waits until the driver
    // releases the buffer, whether the read completed or was cancelled.
    CancelIoEx(file_.get(), &readOverlapped_);
    DWORD transferred = 0;
    FinishRead(TRUE, transferred);  // the buffer is the device's until this returns
    readPending_ = false;
    ResetEvent(readEvent_.get());
  }

  void Write(const void* bytes, ULONG length, DWORD timeoutMs) override {
    // Each call gets its own event and record, separate from the read's record and from other
    // writes.
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // If no event can be made, the write is dropped. Write reports nothing in any case.
    if (!event) return;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    if (!WriteFile(file_.get(), bytes, length, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
      return;
    }
    // CancelIo reaches I/O started by the calling thread, and this write is such I/O.
    if (WaitForSingleObject(event.get(), timeoutMs) != WAIT_OBJECT_0) CancelIo(file_.get());
    // The record and the event live in this frame and the bytes are the
    // caller's: the cancelled write must be finished before either goes.
    DWORD transferred = 0;
    GetOverlappedResult(file_.get(), &overlapped, &transferred, TRUE);
  }

 private:
  bool HasWinUsb() const {
    if (winUsb_ != nullptr) return true;
    // Makes a false return carry a last-error code, as a failed API call would.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }

  bool FinishRead(BOOL wait, DWORD& transferred) {
    // A WinUSB pipe read is finished through WinUsb_GetOverlappedResult. A HID read, or a pipe
    // read after WinUSB has been released, is finished through GetOverlappedResult on the file.
    if (pendingPipe_ != 0 && winUsb_ != nullptr) {
      return WinUsb_GetOverlappedResult(winUsb_, &readOverlapped_, &transferred, wait) != FALSE;
    }
    return GetOverlappedResult(file_.get(), &readOverlapped_, &transferred, wait) != FALSE;
  }

  UniqueHandle file_;
  UniqueHandle readEvent_;  // manual reset, for the one outstanding read
  UniqueHandle interruptEvent_;  // manual reset, set once by InterruptReads
  WINUSB_INTERFACE_HANDLE winUsb_ = nullptr;
  OVERLAPPED readOverlapped_ = {};
  bool readPending_ = false;
  UCHAR pendingPipe_ = 0;
};

// OpenVirtualHid opens this handle without FILE_FLAG_OVERLAPPED, so WriteFile blocks until it
// finishes. A failed write is ignored.
class Win32VirtualHid final : public IVirtualHid {
 public:
  explicit Win32VirtualHid(HANDLE file) : file_(file) {}
  void Write(const uint8_t* report, ULONG length) override {
    DWORD written = 0;
    WriteFile(file_.get(), report, length, &written, nullptr);
  }

 private:
  UniqueHandle file_;
};

// True only when the vendor, the virtual product ID and a top-level usage page of 0xFF00 (the HID
// vendor-defined range) all match. valid() is tested first, so GetCaps never runs on null data.
bool IsVirtualHid(HANDLE file) {
  PreparsedData data(file);
  HIDD_ATTRIBUTES attributes = {};
  // HidD_GetAttributes needs Size set before the call.
  attributes.Size = sizeof attributes;
  HIDP_CAPS caps = {};
  return data.valid() && HidD_GetAttributes(file, &attributes) && attributes.VendorID == kTabletVendor &&
         attributes.ProductID == kVirtualHidProduct && data.GetCaps(caps) && caps.UsagePage == 0xFF00;
}

// The first string of the hardware-ID list, or false when it can't be read.
bool ReadHardwareId(HDEVINFO set, SP_DEVINFO_DATA& device, std::wstring& out) {
  wchar_t buffer[kHardwareIdBytes / sizeof(wchar_t)] = {};
  // The property is a list of zero-terminated strings. A list longer than the buffer makes this
  // call fail, and the device then has no hardware ID at all rather than a cut one.
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, nullptr,
                                         reinterpret_cast<PBYTE>(buffer), kHardwareIdBytes, nullptr)) {
    return false;
  }
  size_t length = 0;
  while (length < std::size(buffer) && buffer[length] != L'\0') ++length;
  out.assign(buffer, length);
  return true;
}

// The platform over the running system. Notification handles registered through it stay registered
// until the platform is destroyed.
class Win32Platform final : public IDevicePlatform {
 public:
  ~Win32Platform() override {
    for (HDEVNOTIFY notification : notifications_) UnregisterDeviceNotification(notification);
  }

  // Appends to out without clearing it, adding one entry for each present HID device even when its
  // hardware ID or path can't be read. Such an entry has hasHardwareId false, or hasPath false
  // with a detailError. Returns false only when the device list itself can't be built.
  bool EnumerateHidDevices(std::vector<HidDeviceEntry>& out) override {
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    DeviceInfoSet set(SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    // The loop ends when SetupDiEnumDeviceInfo runs out of devices.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
      HidDeviceEntry& entry = out.emplace_back();
      entry.hasHardwareId = ReadHardwareId(set.get(), device, entry.hardwareId);
      // The interface with the same member index as the device.
      SP_DEVICE_INTERFACE_DATA interfaceData = {};
      interfaceData.cbSize = sizeof interfaceData;
      InterfaceDetail detail;
      if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, index, &interfaceData) ||
          !detail.Allocate(set.get(), interfaceData) || !detail.Read(set.get(), interfaceData)) {
        // The last error after the first step that failed, because the steps above stop at the
        // first failure.
        entry.detailError = GetLastError();
        continue;
      }
      entry.hasPath = true;
      entry.path = detail.Path();
    }
    return true;
  }

  std::unique_ptr<IDevice> Open(const std::wstring& path, DWORD& error) override {
    // A length of -1 converts the terminator too. This first call only measures the size, and the
    // second one converts.
    int ansiBytes = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (ansiBytes <= 0) {
      error = GetLastError();
      return nullptr;
    }
    std::string ansiPath(static_cast<size_t>(ansiBytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansiPath.data(), ansiBytes, nullptr, nullptr);

    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, TRUE};
    // FILE_FLAG_OVERLAPPED is required by MakeWin32Device. Shared read and write access lets other
    // openers of the interface in.
    HANDLE file = CreateFileA(ansiPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &attributes, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return nullptr;
    }
    std::unique_ptr<IDevice> device = MakeWin32Device(file);
    // The file is already closed by MakeWin32Device at this point. The error is the one left by
    // event creation.
    if (device == nullptr) error = GetLastError();
    return device;
  }

  // Opens each present HID interface in turn and returns the first one that IsVirtualHid accepts.
  // Each rejected handle closes as it leaves scope. Returns null when none matches or the list
  // can't be built.
  std::unique_ptr<IVirtualHid> OpenVirtualHid() override {
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    DeviceInfoSet set(SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT));
    if (!set.valid()) {
      diag::Print("SetupDiGetClassDevs failed: %x\n", static_cast<unsigned>(GetLastError()));
      return nullptr;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, index, &interfaceData);
         ++index) {
      InterfaceDetail detail;
      if (!detail.Allocate(set.get(), interfaceData)) {
        diag::Print("Error: OpenDeviceInterface: malloc failed\n");
        continue;
      }
      if (!detail.Read(set.get(), interfaceData)) {
        diag::Print("Error: SetupDiGetInterfaceDeviceDetail failed\n");
        continue;
      }
      // Opened without FILE_FLAG_OVERLAPPED, which the blocking WriteFile in Win32VirtualHid
      // relies on.
      UniqueHandle file(CreateFileW(detail.Path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
      if (!file) continue;
      if (IsVirtualHid(file.get())) return std::make_unique<Win32VirtualHid>(file.release());
    }
    return nullptr;
  }

  // Both registrations succeed or neither is kept. When the monitor registration fails, the HID
  // one is undone.
  bool RegisterNotifications(HWND window) override {
    HDEVNOTIFY hid = Register(window, kHidInterfaceClass);
    if (hid == nullptr) return false;
    HDEVNOTIFY monitor = Register(window, kMonitorInterfaceClass);
    if (monitor == nullptr) {
      UnregisterDeviceNotification(hid);
      return false;
    }
    // The mutex serializes appends to the list that the destructor unregisters.
    std::lock_guard<std::mutex> lock(mutex_);
    notifications_.push_back(hid);
    notifications_.push_back(monitor);
    return true;
  }

  // Elevation, not membership of the Administrators group, which under Wine
  // every process has: the WinTab library makes the same test.
  bool IsElevated() override { return corvex::ProcessElevation(GetCurrentProcess()) == 1; }

 private:
  // Asks for interface arrival and removal broadcasts of one class, sent to the window.
  static HDEVNOTIFY Register(HWND window, const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  }

  std::mutex mutex_;
  std::vector<HDEVNOTIFY> notifications_;
};

}  // namespace

std::unique_ptr<IDevice> MakeWin32Device(HANDLE overlappedFile) {
  // The locals close whatever was created if any step fails, including the file that was passed
  // in. Ownership moves into the device only when all three handles are valid.
  UniqueHandle file(overlappedFile);
  UniqueHandle readEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle interruptEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!file || !readEvent || !interruptEvent) return nullptr;
  return std::make_unique<Win32Device>(file.release(), readEvent.release(), interruptEvent.release());
}

std::unique_ptr<IDevicePlatform> MakeWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace dev
