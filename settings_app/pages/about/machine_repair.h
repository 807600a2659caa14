#pragma once
// Who mends what only administrators may write: this process when it has
// the rights, otherwise the elevated repair helper beside the program,
// started through the system's elevation prompt. A settings window without
// those rights never writes the system folders itself.

#include <windows.h>

#include <optional>
#include <string>

#include "settings_app/pages/about/diagnose_core.h"

namespace dgn {

class MachineRepair {
 public:
  virtual ~MachineRepair() = default;
  // The repair asks for administrator rights first: its button shows the shield.
  virtual bool AsksForRights() const = 0;
  // Mends what the check found; nothing when the repair could not run (the
  // prompt was refused, the helper is missing).
  virtual std::optional<RepairReport> Run(HWND owner, const Paths& paths, const CheckResult& result) = 0;
};

class InProcessRepair : public MachineRepair {
 public:
  explicit InProcessRepair(FileSystem& files) : files_(files) {}
  bool AsksForRights() const override { return false; }
  std::optional<RepairReport> Run(HWND, const Paths& paths, const CheckResult& result) override {
    return RepairMachine(paths, result, files_);
  }

 private:
  FileSystem& files_;
};

// The helper takes no arguments: it builds its own paths from its own
// folder and the system's, so nothing the unelevated caller says decides
// what an administrator's process writes.
class HelperRepair : public MachineRepair {
 public:
  explicit HelperRepair(std::wstring helperPath) : helperPath_(std::move(helperPath)) {}
  bool AsksForRights() const override { return true; }
  std::optional<RepairReport> Run(HWND owner, const Paths& paths, const CheckResult& result) override;

 private:
  std::wstring helperPath_;
};

// The token of this process is elevated (or has a full administrator's
// rights without the split token of UAC).
bool ProcessIsElevated();

}  // namespace dgn
