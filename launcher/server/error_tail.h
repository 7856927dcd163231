#pragma once
// The part of the server's error log that is shown to the user.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorna {

inline constexpr std::size_t kErrorTailLines = 8;
// The most characters (code points) of one line that a message box shows: a
// server that writes a megabyte in one line must not make a box of that size.
inline constexpr std::size_t kTailLineChars = 500;

// The last 8 lines of the text that are not blank and hold neither
// "ExperimentalWarning" nor "trace-warnings" (the runtime's own warnings),
// with every "\r" removed, each cut to readableLine(), joined with "\n".
// Kept lines keep their own leading and trailing white space.
std::string errorTail(std::string_view text);

// The line as it stands when it has at most kTailLineChars characters, else
// its first kTailLineChars - 1 characters and "\u2026" (an ellipsis). A broken
// UTF-8 sequence counts as one character and is never split.
std::string readableLine(std::string_view line);

// Whether the line holds one of the runtime's own warning markers.
bool isRuntimeWarning(std::string_view line);

// The text with every "\r" removed.
std::string withoutReturns(std::string_view text);

}  // namespace vorna
