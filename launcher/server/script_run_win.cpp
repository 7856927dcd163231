#include "server/script_run.h"

#include "platform/win_error.h"
#include "server/exit_status.h"
#include "server/process.h"

namespace vorna {

MaybeError runNodeScript(const ScriptRun& run) {
  ChildStart request;
  request.program = run.nodeExe;
  request.args = run.args;
  request.workDir = run.workDir;
  request.attr = hiddenAttr();
  request.stdErr = run.stdErr;
  Child child;
  if (MaybeError err = startChild(request, child)) return err;
  if (WaitForSingleObject(child.process.get(), INFINITE) == WAIT_FAILED)
    return platform::lastError();
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return platform::lastError();
  return exitStatus(code);
}

}  // namespace vorna
