// Backup of the books: the backup script writes a dated copy of app.db into
// the backups folder in Documents, a careful file copy stands in when the
// script fails, and Explorer shows the result.
//
// Backups run side by side, in one launcher (several clicks) and across
// launchers (a --backup beside a running one), and none waits for another's
// script, which may never end. What keeps two of them from writing one file
// is the name: each claims its own before its script starts (see
// claimDestination) and keeps the claim until its file is verified.
#include "actions/backup.h"

#include <windows.h>

#include <optional>
#include <string>

#include "actions/backup_name.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/message.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/settings.h"
#include "platform/env_var.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/known_folder.h"
#include "platform/lower_case.h"
#include "platform/name_claim.h"
#include "platform/named_lock.h"
#include "platform/win_error.h"
#include "server/exit_status.h"
#include "server/process.h"

namespace vorna {
namespace {

std::string documentsFolder() {
  if (auto docs = platform::documentsFolder()) return *docs;
  return joinPath({platform::envVar("USERPROFILE"), "Documents"});
}

struct Destination {
  std::string path;
  platform::NameClaim claim;  // held while the backup is being made
};

// A destination of this second's name that no backup has made or is making.
// The name is claimed by the hidden file "<destination>.claim" (gone when
// the claim ends, also when the launcher is ended), made before the look at
// the destination: a backup gives up its claim only after its file is there,
// so a name whose claim could be had and whose file is missing is free. A
// name that is taken means another backup within this same second; waiting
// for the next second gives a name of its own instead of writing over that
// backup, and the file name format stays as it is. The named lock makes the
// choice one launcher at a time and is held only for it, never while a
// script runs. When no claim can be made at all (a folder that cannot be
// written), the backup goes on unguarded and fails on its own.
Destination claimDestination(const std::string& folder) {
  platform::NamedLock lock(objName("backup"));
  const std::string stem = backupStem(settings::appName, platform::lowerCase);
  for (;;) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const LocalTime t{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    Destination d{joinPath({folder, backupFileName(stem, t)}), {}};
    const auto outcome = d.claim.claim(d.path + ".claim");
    if (outcome != platform::NameClaim::Outcome::taken && !platform::pathExists(d.path)) return d;
    d.claim.release();
    Sleep(1000u - st.wMilliseconds + 5u);
  }
}

// Runs backup.js hidden, with null streams and the launcher's own environment,
// outside the job, and waits for it without a limit. Absent on exit code 0.
MaybeError runScript(const std::string& source, const std::string& dest) {
  const Layout& l = layout();
  ChildStart request;
  request.program = l.nodeExe;
  request.args = {joinPath({l.exeDir, "backup.js"}), source, dest};
  request.workDir = l.exeDir;
  request.attr = hiddenAttr();
  Child child;
  if (MaybeError err = startChild(request, child)) return err;
  if (WaitForSingleObject(child.process.get(), INFINITE) == WAIT_FAILED)
    return platform::lastError();
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return platform::lastError();
  return exitStatus(code);
}

// Makes the backup file under a name of its own. The destination path when
// the file holds at least one byte afterwards.
std::optional<std::string> writeBackup(const std::string& source) {
  const std::string folder = joinPath({documentsFolder(), backupsFolderName(settings::appName)});
  platform::createFolders(folder);  // a failure shows as a missing destination below
  const Destination claimed = claimDestination(folder);
  const std::string& dest = claimed.path;

  if (MaybeError err = runScript(source, dest)) {
    logf("backup.js failed: %v, copying file", err);
    if (MaybeError copyErr = platform::copyFileReplacing(source, dest)) {
      // Whatever the failed script left there may be cut short, and the name
      // was free before this backup began: nothing good is lost by removing it.
      platform::removeFile(dest);
      return std::nullopt;
    }
  }
  const auto size = platform::fileSize(dest);
  if (!size || *size < 1) return std::nullopt;
  return dest;
}

void showInExplorer(const std::string& dest) {
  ChildStart request;
  request.program = "explorer.exe";
  request.args = {"/select," + dest};
  Child child;
  startChild(request, child);  // neither waited for nor checked: the box below says it all
}

}  // namespace

void backup() {
  const std::string& dataDir = layout().dataDir;
  const std::string source = joinPath({dataDir, "app.db"});
  if (!platform::pathExists(source)) {
    msg("No books found in " + dataDir + ". Nothing to back up.", MsgStyle::information);
    return;
  }
  const std::optional<std::string> dest = writeBackup(source);
  if (!dest) {
    msg("The backup failed. Please try again or use Backup & Restore inside the program.",
        MsgStyle::error);
    return;
  }
  showInExplorer(*dest);
  msg("Backup saved:\n" + *dest +
          "\n\nCopy this file to a USB drive or cloud folder for safe keeping.",
      MsgStyle::information);
}

}  // namespace vorna
