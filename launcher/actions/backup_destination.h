#pragma once
// A file name of its own for one backup of the books, claimed for as long as
// the backup is being made, whoever makes it (the launcher, the setup).
#include <string>

#include "platform/claim_file.h"

namespace vorna {

struct BackupDestination {
  std::string path;
  platform::ClaimFile claim;  // held while the backup is being made
};

// A destination of this second's name in `folder` that no backup has made or
// is making, claimed until the returned value ends (see
// backup_destination_win.cpp).
BackupDestination claimDestination(const std::string& folder);

}  // namespace vorna
