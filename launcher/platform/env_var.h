#pragma once
// The launcher's own environment variables.
#include <string>
#include <string_view>

namespace vorna::platform {

// The variable's value; empty when it is not set.
std::string envVar(std::string_view name);

}  // namespace vorna::platform
