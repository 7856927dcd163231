#pragma once
// Lower-casing by the system's case mapping, for every letter, not only ASCII.
#include <string>
#include <string_view>

namespace vorna::platform {

// The text lower-cased by the invariant locale's simple case mapping, the
// same on every system whatever the user's language; ASCII lowering only if
// the system refuses.
std::string lowerCase(std::string_view text);

}  // namespace vorna::platform
