#pragma once
// Errors are values: an absent error means success, a present one carries the
// message text that is shown to the user or written to the log ("%v").
#include <optional>
#include <string>

namespace vorna {

struct Error {
  std::string message;
};

using MaybeError = std::optional<Error>;

inline MaybeError fail(std::string message) { return Error{std::move(message)}; }

// The text of a system error: the system's own message with its trailing line
// breaks removed, or "winapi error #<code>" when the system has none.
std::string systemErrorText(std::string_view systemMessage, unsigned long code);

}  // namespace vorna
