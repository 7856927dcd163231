#pragma once
// Message boxes: what the user must know.
#include <cstdint>
#include <string_view>

namespace vorna {

enum class MsgStyle : std::uint32_t {
  error = 0x10,        // MB_ICONERROR
  warning = 0x30,      // MB_ICONWARNING
  information = 0x40,  // MB_ICONINFORMATION
};

// Shows a box with one OK button, appName as its caption and no owner window,
// and returns when the user has closed it. Blocks only the calling task.
void msg(std::string_view text, MsgStyle style);

}  // namespace vorna
