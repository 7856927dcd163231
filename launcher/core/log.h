#pragma once
// The launcher log: "launcher.log" in the data folder, one dated line per call.
#include <initializer_list>
#include <mutex>
#include <string_view>

#include "core/format.h"

namespace vorna {

// logMu serializes the log writes of this process. It may be taken while
// the supervisor's locks are held, never the other way round.
std::mutex& logMu();

void logMessage(std::string_view format, std::initializer_list<FmtArg> args);

// Appends one line. A line that cannot be written is dropped without a word.
template <class... A>
void logf(std::string_view format, const A&... args) {
  logMessage(format, {FmtArg(args)...});
}

}  // namespace vorna
