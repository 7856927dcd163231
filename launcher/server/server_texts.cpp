#include "server/server_texts.h"

#include <initializer_list>

namespace vorna {
namespace {

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

}  // namespace

std::string missingEngineError(std::string_view nodeExe) {
  return cat({"the program engine is missing (", nodeExe, "). Please run the setup again"});
}

std::string startFailedText(std::string_view appName, std::string_view error) {
  return cat({appName, " could not start:\n\n", error});
}

std::string notAnsweringText(std::string_view appName, std::string_view errorTail,
                             std::string_view errorLogPath, std::string_view supportAddress) {
  return cat({appName, " could not start.\n\n", errorTail,
              "\n\nPlease run the latest setup again. Your books are not affected. If it still "
              "does not start, send the file ",
              errorLogPath, " to ", supportAddress, "."});
}

std::string stoppedUnexpectedlyText(std::string_view appName, std::string_view errorTail,
                                    std::string_view errorLogPath,
                                    std::string_view supportAddress) {
  return cat({appName, " stopped unexpectedly.\n\n", errorTail, "\n\nUse \"Open ", appName,
              "\" in the tray menu to start it again. Your books are not affected. If it keeps "
              "happening, send the file ",
              errorLogPath, " to ", supportAddress, "."});
}

std::string failureLines(std::string_view port, bool otherProgramOnIpv6,
                         const std::optional<std::string>& errorLogFailure,
                         std::string_view errorTail) {
  std::string out;
  if (otherProgramOnIpv6)
    out = cat({"Another program on this computer already uses port ", port,
               ", which the books server needs (it answers at [::1]:", port,
               "). Close that program or restart the computer."});
  const std::string lines =
      errorLogFailure ? cat({"The error log could not be opened for this start: ", *errorLogFailure})
                      : std::string(errorTail);
  if (!out.empty() && !lines.empty()) out += '\n';
  return out + lines;
}

std::string startingTooltip(std::string_view appName) { return cat({appName, " - starting..."}); }

std::string runningTooltip(std::string_view appName, std::string_view url) {
  return cat({appName, " - running at ", url});
}

std::string stoppedTooltip(std::string_view appName) { return cat({appName, " - stopped"}); }

}  // namespace vorna
