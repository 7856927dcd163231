// Backups run side by side, in one launcher (several clicks), across
// launchers (a --backup beside a running one) and from the setup, and none
// waits for another's script, which may never end. What keeps two of them
// from writing one file is the name: each claims its own before its script
// starts (claimDestination) and keeps the claim until its file is verified.
#include "actions/backup_destination.h"

#include <windows.h>

#include "actions/backup_name.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/lower_case.h"
#include "platform/session_mutex.h"

namespace vorna {

// The name is claimed by the hidden file "<destination>.claim" (gone when the
// claim ends, also when its process is ended), made before the look at the
// destination: a backup gives up its claim only after its file is there, so
// a name whose claim could be had and whose file is missing is free. A name
// that is taken means another backup within this same second; waiting for
// the next second gives a name of its own instead of writing over that
// backup, and the file name format stays as it is. The session mutex makes the
// choice one process at a time and is held only for it, never while a script
// runs. When no claim can be made at all (a folder that cannot be written),
// the backup goes on unguarded and fails on its own.
BackupDestination claimDestination(const std::string& folder) {
  platform::SessionMutex lock(objName("backup"));
  const std::string stem = backupStem(settings::appName, platform::lowerCase);
  for (;;) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const LocalTime t{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    BackupDestination d{joinPath({folder, backupFileName(stem, t)}), {}};
    const auto outcome = d.claim.claim(d.path + ".claim");
    if (outcome != platform::ClaimFile::Outcome::taken && !platform::pathExists(d.path)) return d;
    d.claim.release();
    Sleep(1000u - st.wMilliseconds + 5u);
  }
}

}  // namespace vorna
