#pragma once
// Copying a file so that its destination never holds a part of it.
#include <string_view>

#include "platform/error.h"

namespace vorna::platform {

// Copies every byte of `from` into a temporary file beside `to` ("<to>.partial"),
// checking each read and write and the final flush, then moves it onto `to`,
// replacing what is there. On any error the temporary file is deleted and
// `to` is left as it was. `from` stays open to other readers and writers
// while it is copied.
MaybeError copyFileReplacing(std::string_view from, std::string_view to);

}  // namespace vorna::platform
