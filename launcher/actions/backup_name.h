#pragma once
// The names a backup is saved under: the backups folder inside Documents and
// the dated file name.
#include <string>
#include <string_view>

#include "core/log_line.h"
#include "platform/unicode.h"

namespace vorna {

// The folder inside Documents that holds the backups: appName + " Backups".
std::string backupsFolderName(std::string_view appName);

// The first part of every backup file name: appName with each space replaced
// by "-" (spaces in a row give as many hyphens), then lower-cased by `lower`.
// The launcher passes the system's case mapping, so that letters beyond ASCII
// are lowered as well; plain ASCII lowering is the default.
using LowerCase = std::string (*)(std::string_view);
std::string backupStem(std::string_view appName, LowerCase lower = asciiLower);

// stem + "-YYYYMMDD-HHMMSS.db" for the local time t.
std::string backupFileName(std::string_view stem, const LocalTime& t);

}  // namespace vorna
