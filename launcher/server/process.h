#pragma once
// The one way the launcher starts a child process (the server, a browser, the
// backup script, Explorer):
//  - application name = the program's full path (a bare file name is looked
//    up in the PATH folders, never in the current folder); command line = the
//    program and the arguments, each quoted by the rules CommandLineToArgvW
//    reverses;
//  - the environment given (or the launcher's own), made unique by name
//    without regard to case (the last entry wins), SYSTEMROOT added when
//    missing, sorted by lower-cased name, passed as a UTF-16 block;
//  - only the three standard handles are inherited (a handle list); a stream
//    not redirected is the null device;
//  - given a job, the child joins it before it runs its first instruction
//    (it is created suspended, assigned, then resumed); a child that cannot
//    join is ended before it runs, logged, and the start fails;
//  - a failed start reads "fork/exec <program>: <system message>";
//  - once the launcher has closed the gate for child starts
//    (platform/child_starts.h), none begins.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/handle.h"

namespace vorna {

// Process-creation attributes for a child.
struct ProcAttr {
  bool hideWindow = false;          // STARTF_USESHOWWINDOW with SW_HIDE
  std::uint32_t creationFlags = 0;  // added to the flags every start uses
};

// A hidden child: no console window (CREATE_NO_WINDOW), main window hidden.
ProcAttr hiddenAttr();

struct ChildStart {
  std::string program;                                  // full path, or a bare name on PATH
  std::vector<std::string> args;                        // after the program
  std::optional<std::vector<std::string>> environment;  // "NAME=value"; none: the launcher's own
  std::string workDir;                                  // empty: the launcher's current folder
  ProcAttr attr;                                        // default: shown as it normally is
  HANDLE stdIn = nullptr;                               // null: the null device
  HANDLE stdOut = nullptr;
  HANDLE stdErr = nullptr;
  // The job the child joins before it runs; null: none. A child that cannot
  // join is ended, and the start fails.
  HANDLE job = nullptr;
};

struct Child {
  platform::UniqueHandle process;
  DWORD pid = 0;
};

// Starts the child; on success fills `child` (its first thread's handle is
// already closed). A stream given as null or INVALID_HANDLE_VALUE (a file
// that failed to open) is the null device.
MaybeError startChild(const ChildStart& request, Child& child);

// The launcher's own environment, entry by entry in its order, including the
// entries whose name begins with "=" (the per-drive current folders).
std::vector<std::string> ownEnvironment();

}  // namespace vorna
