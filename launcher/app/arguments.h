#pragma once
// The one command-line switch and the role it gives the process.
#include <string>
#include <string_view>

namespace vorna {

enum class Mode { normal, background, stop, backup };

// The argument compared as a whole with each switch; it has been lower-cased
// already. Anything else (including empty text) is the normal start.
Mode modeOf(std::string_view loweredArgument);

}  // namespace vorna
