// Backup of the books: the backup script writes a dated copy of app.db into
// the backups folder in Documents (backups_folder.h) under a name of its own
// (backup_destination.h), a careful file copy stands in when the script
// fails, and Explorer shows the result.
#include "actions/backup.h"

#include <windows.h>

#include <optional>
#include <string>

#include "actions/backup_destination.h"
#include "actions/backups_folder.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/message.h"
#include "core/paths.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "server/process.h"
#include "server/script_run.h"

namespace vorna {
namespace {

// backup.js hidden, with null streams and the launcher's own environment,
// waited for without a limit. Absent on exit code 0.
MaybeError runScript(const std::string& source, const std::string& dest) {
  const Layout& l = layout();
  return runNodeScript({l.nodeExe, {joinPath({l.exeDir, "backup.js"}), source, dest}, l.exeDir});
}

// Makes the backup file under a name of its own. The destination path when
// the file holds at least one byte afterwards.
std::optional<std::string> writeBackup(const std::string& source) {
  const std::string folder = backupsFolder();
  platform::createFolders(folder);  // a failure shows as a missing destination below
  const BackupDestination claimed = claimDestination(folder);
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
