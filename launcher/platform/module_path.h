#pragma once
// The path of the running executable.
#include <string>

namespace vorna::platform {

// The full path that the system reports for the running executable
// (GetModuleFileNameW without a module), of any length, in UTF-16 as the
// system gives it; empty when the system reports a failure.
std::wstring exePathW();

}  // namespace vorna::platform
