#pragma once
// What the launcher says about the server: the texts of the supervisor's
// three message boxes, the icon's tooltips for the server's states and the
// error of a missing runtime. The settings are parameters so other builds'
// texts can be checked as well.
#include <optional>
#include <string>
#include <string_view>

namespace vorna {

// The error of startServer when the runtime is missing or not accessible.
std::string missingEngineError(std::string_view nodeExe);

// The child could not be started: appName + " could not start:\n\n" + error.
std::string startFailedText(std::string_view appName, std::string_view error);

// The server did not answer on its port in time.
std::string notAnsweringText(std::string_view appName, std::string_view errorTail,
                             std::string_view errorLogPath, std::string_view supportAddress);

// The child ended while the launcher was not stopping it.
std::string stoppedUnexpectedlyText(std::string_view appName, std::string_view errorTail,
                                    std::string_view errorLogPath,
                                    std::string_view supportAddress);

// The middle of the two boxes about a server that failed: the lines of its
// error log, or, when the launcher could not open that log for this child,
// the failure in the system's words (the file then holds nothing of this
// start). When another program holds [::1] at the port, a line in plain
// words comes first; the address stays in it for support.
std::string failureLines(std::string_view port, bool otherProgramOnIpv6,
                         const std::optional<std::string>& errorLogFailure,
                         std::string_view errorTail);

std::string startingTooltip(std::string_view appName);
std::string runningTooltip(std::string_view appName, std::string_view url);
std::string stoppedTooltip(std::string_view appName);

}  // namespace vorna
