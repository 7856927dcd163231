#pragma once
// The fuzzed functions, one check each. A check runs the pure functions on
// one input and gives a finding when a rule they promise is broken. The
// libFuzzer programs and the bounded run in the native tests share them.
#include "check_environment.h"
#include "check_error_tail.h"
#include "check_error_tail_from_end.h"
#include "check_paths.h"
#include "check_quoting.h"
#include "check_text.h"

namespace vorna::fuzz {

struct Target {
  const char* name;  // also the name of its seed folder under fuzz/corpus
  Finding (*check)(std::string_view input);
};

inline constexpr Target kTargets[] = {
    {"quoting", checkQuoting},
    {"environment", checkEnvironment},
    {"paths", checkPaths},
    {"error_tail", checkErrorTail},
    {"error_tail_from_end", checkErrorTailFromEnd},
    {"text", checkText},
};

}  // namespace vorna::fuzz
