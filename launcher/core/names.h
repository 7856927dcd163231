#pragma once
// Names derived from the build settings.
#include <string>
#include <string_view>

namespace vorna {

// The server's address as shown and opened: "http://localhost:" + port.
std::string url();

// The name of a named kernel object of the given kind ("quit", "open",
// "running"): "Local\" + appName without spaces and backslashes + "-" + kind +
// "-" + port. The appName and port parameters exist for tests of other
// settings; the launcher uses the build's own.
std::string objName(std::string_view kind);
std::string objName(std::string_view kind, std::string_view appName, std::string_view port);

}  // namespace vorna
