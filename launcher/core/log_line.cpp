/*
 * Puts the local time before a message and ends the line; zero padding lets entries sort by time
 * as plain text.
 */
#include "core/log_line.h"

#include <cstdio>

namespace vorna {

std::string formatLogTime(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string logLine(const LocalTime& t, std::string_view message) {
  std::string line = formatLogTime(t);
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

}  // namespace vorna
