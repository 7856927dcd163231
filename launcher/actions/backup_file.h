#pragma once
// What every backup of the books shares, whoever makes it (the launcher's
// "Back up now" and --backup, the setup before it replaces the program): the
// backups folder, a file name of its own, and the run of the backup script.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/name_claim.h"

namespace vorna {

// Documents\<appName> Backups; the profile's Documents when the shell cannot
// name the folder.
std::string backupsFolder();

struct BackupDestination {
  std::string path;
  platform::NameClaim claim;  // held while the backup is being made
};

// A destination of this second's name in `folder` that no backup has made or
// is making, claimed until the returned value ends (see backup_file_win.cpp).
BackupDestination claimDestination(const std::string& folder);

// One run of a backup script: `nodeExe script source destination`, hidden,
// with the caller's environment, in `workDir`, standard error to `stdErr`
// (null: the null device). Waits without a limit; absent on exit code 0.
struct ScriptRun {
  std::string nodeExe;
  std::vector<std::string> args;
  std::string workDir;
  HANDLE stdErr = nullptr;
};
MaybeError runNodeScript(const ScriptRun& run);

}  // namespace vorna
