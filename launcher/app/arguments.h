#pragma once
// The one command-line switch and the role it gives the process.
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

enum class Mode { normal, background, stop, backup };

// The first argument after the program's name in a whole command line (as
// GetCommandLineW gives it), split by the rules CommandLineToArgvW follows;
// empty text when there is none:
//  - the program's name ends at the first blank or tab, or, when it begins
//    with a quote, at the next quote; backslashes mean nothing in it;
//  - blanks and tabs outside a quoted part end an argument;
//  - 2n backslashes before a quote give n backslashes, and the quote opens
//    or closes a quoted part; 2n+1 give n backslashes and a literal quote;
//    other backslashes stand as they are;
//  - in a run of quotes after a quote, every third one is a literal quote,
//    and a run that reaches two leaves the quoted part.
// Done here rather than by the system, whose splitter would bring shell32,
// and with it the window libraries, into every start, a --stop's included.
std::string firstArgument(std::string_view commandLine);

// Every argument after the program's name, split by the same rules.
std::vector<std::string> arguments(std::string_view commandLine);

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
