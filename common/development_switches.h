#pragma once
// The DOSKARY_* variables (the tablet simulator, a settings folder of its
// own, the decoder trace) steer a service or settings application that runs
// from a build or a test's folder. Any program of the user can set them in
// the user's environment, so an installed program that runs elevated (the
// service a drawing program with more rights starts, the settings window
// it opens) never reads them: it would take a simulated tablet's input, the
// settings folder or the trace file of the user's unelevated programs'
// choosing, with the user's elevated rights.

#include <windows.h>

#include <string>

namespace corvex {

// Where the installer records the service's executable (HKEY_LOCAL_MACHINE,
// its 64-bit view, a REG_SZ value); the installation is that file's folder.
constexpr wchar_t kInstallKey[] = L"Software\\Corvex\\Tablet";
constexpr wchar_t kServicePathValue[] = L"ServicePath";

// Whether a program with `elevation` (as ProcessElevation: 1, 0, -1) whose
// executable is `program` may read the variables, the installed service
// being `installedService` (empty when there is no installation): always
// when unelevated; elevated (or of unknown elevation) only when it runs
// from outside the installation's folder.
bool DevelopmentSwitchesAllowed(int elevation, const std::wstring& program, const std::wstring& installedService);

// The service's executable: the installer's value when there is one, else
// "CorvexTablet\Doskary.exe" under the machine's program folder (the known
// folder, wherever it lies: a fixed "C:\Program Files" may be a folder any
// user can make when the system is on another drive); empty when neither is
// known.
std::wstring ServicePathFrom(const std::wstring& registered, const std::wstring& programFiles);
// ServicePathFrom with the installer's value and the machine's 64-bit
// program folder (also from a 32-bit program).
std::wstring InstalledServicePath();

// The variable's value for this process when DevelopmentSwitchesAllowed
// holds for it; false when the variable is not set (or not to be read). An
// empty value counts as set.
bool ReadDevelopmentVariable(const wchar_t* name, std::wstring& value);

}  // namespace corvex
