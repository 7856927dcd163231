#pragma once
// The launcher log's line format: "YYYY-MM-DD HH:MM:SS <message>\n".
#include <string>
#include <string_view>

namespace vorna {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

std::string formatLogTime(const LocalTime& t);                  // "2026-01-31 14:05:09"
std::string logLine(const LocalTime& t, std::string_view message);  // time, " ", message, "\n"

}  // namespace vorna
