#pragma once
// A child's command line, quoted so that CommandLineToArgvW (and the C
// runtime's own splitting, which follows the same rules for what we produce)
// gives every item back unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// One item: an item with a blank or a tab in it, or an empty one, is enclosed
// in double quotes; a double quote inside is preceded by a backslash, and the
// backslashes right before it are doubled; inside quotes, the backslashes at
// the end are doubled so that they do not escape the closing quote. Other
// backslashes stay as they are.
std::string quoteArg(std::string_view item);

// The program and its arguments, each quoted, joined by single blanks. The
// first item is read back by a rule of its own (up to the next quote, no
// escapes); a program's path holds no quote and does not end in a backslash,
// so both rules give it back the same.
std::string commandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace vorna
