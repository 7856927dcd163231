/*
 * Builds the path as text on each call from the documents folder and a name derived from the
 * application's, without checking that it exists.
 */
#include "actions/backups_folder.h"

#include "actions/backup_name.h"
#include "core/paths.h"
#include "core/settings.h"
#include "platform/env_var.h"
#include "platform/known_folder.h"

namespace vorna {

std::string backupsFolder() {
  const auto docs = platform::documentsFolder();
  const std::string documents = docs ? *docs : joinPath({platform::envVar("USERPROFILE"), "Documents"});
  return joinPath({documents, backupsFolderName(settings::appName)});
}

}  // namespace vorna
