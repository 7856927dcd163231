#pragma once
// The one command-line switch and the role it gives the process.
#include <string>
#include <string_view>

namespace vorna {

enum class Mode { normal, background, stop, backup };

// The argument compared as a whole with each switch; it has been lower-cased
// already. Anything else (including empty text) is the normal start.
Mode modeOf(std::string_view loweredArgument);

// The argument as the start line shows it. Whoever starts the launcher
// chooses its argument, and a line break in it would put a line of their own
// making into the log: the C0 and C1 controls and DEL are written as
// "\xNN" (the byte) or "\uNNNN" (the code point), as are the line and
// paragraph separators and the bidirectional controls, which make a line read
// other than it is. A byte that is no part of valid UTF-8 is written as
// "\xNN" too. Everything else, backslashes included, stands as it is.
std::string loggedArgument(std::string_view argument);

}  // namespace vorna
