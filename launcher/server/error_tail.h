#pragma once
// The part of the server's error log that is shown to the user.
#include <string>
#include <string_view>

namespace vorna {

inline constexpr std::size_t kErrorTailLines = 8;

// The last 8 lines of the text that are not blank and hold neither
// "ExperimentalWarning" nor "trace-warnings" (the runtime's own warnings),
// with every "\r" removed, joined with "\n". Kept lines keep their own
// leading and trailing white space.
std::string errorTail(std::string_view text);

}  // namespace vorna
