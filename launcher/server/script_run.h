#pragma once
// One run of a Node.js script to its end, as the backups make it (the
// launcher's and the setup's), by the process-start rules of process.h.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace vorna {

// `nodeExe args...`, hidden, with the caller's environment, in `workDir`,
// standard error to `stdErr` (null: the null device), outside any job (it is
// not the launcher's server). Waits on the calling task without a limit: a
// script's end is its own. Absent on exit code 0.
struct ScriptRun {
  std::string nodeExe;
  std::vector<std::string> args;
  std::string workDir;
  HANDLE stdErr = nullptr;
};
MaybeError runNodeScript(const ScriptRun& run);

}  // namespace vorna
