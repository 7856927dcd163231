#pragma once
// The libraries that the program loads at their first call
// (cmake/VornaDelayLoad.cmake): what happens when one of them, or one of its
// functions, cannot be had. Without a word the loading helper would raise an
// exception that nothing catches, and the program would end unexplained.
//
// Functions that are optional by design get a stand-in instead: the per-DPI
// ones of user32 (Windows 10 1607 and later) answer 0, which their callers
// take as "not known" and fall back on the classic calls.
#include <string>

namespace vorna::platform {

// What the program does with a library or function that cannot be had:
// `report` is called with "could not load <library>!<function>: <error>"
// (the function by name, or "#<ordinal>"), on the thread that made the
// call; then the process ends with `exitCode`. `report` may use kernel32
// alone, and showBox. Set once, before any call into a delay-loaded library.
void onDelayLoadFailure(void (*report)(const std::string& text), unsigned exitCode) noexcept;

// A message box with no owner, shown when user32 can be loaded (by name, not
// through a delay-loaded import); otherwise nothing. Returns once it is closed.
void showBox(const std::string& caption, const std::string& text, unsigned style) noexcept;

}  // namespace vorna::platform
