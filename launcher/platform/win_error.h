#pragma once
// Errors from Windows error codes.
#include <string>

#include "platform/error.h"

namespace vorna::platform {

// The system's message for a Windows error code: US English where the system
// has it, else the default language; trailing line breaks removed;
// "winapi error #<code>" where the system has no text.
std::string winErrorText(unsigned long code);

inline Error winError(unsigned long code) { return Error{winErrorText(code)}; }

// The error of the last failed call on this thread.
Error lastError();

}  // namespace vorna::platform
