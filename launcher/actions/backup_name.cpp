/*
 * Builds the folder and file names of a backup by joining text alone; the disk is never consulted.
 */
#include "actions/backup_name.h"

#include <cstdio>

namespace vorna {

std::string backupsFolderName(std::string_view appName) {
  return std::string(appName) + " Backups";
}

std::string backupStem(std::string_view appName, LowerCase lower) {
  std::string hyphenated(appName);
  for (char& c : hyphenated)
    if (c == ' ') c = '-';
  return lower(hyphenated);
}

std::string backupFileName(std::string_view stem, const LocalTime& t) {
  char stamp[80];  // room for any int, so nothing is ever cut
  // Zero padding makes the names of one stem sort by time: 5 March 2026, 09:07:02 gives
  // "-20260305-090702.db".
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d.db", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return std::string(stem) + stamp;
}

}  // namespace vorna
