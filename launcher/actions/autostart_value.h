#pragma once
// The data of the launcher's Run value, built from the executable's path.
// Kept in UTF-16 from GetModuleFileNameW to RegSetValueExW: the path is never
// shown or logged, and a round trip through UTF-8 would replace a name's
// unpaired surrogates, leaving a value that starts nothing.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorna {

struct RunValueData {
  std::u16string text;     // "\"<exe path>\" --background"
  std::uint32_t byteCount; // the text and its terminating NUL, in bytes
};

// The path is quoted so that Windows, which splits the Run command at the
// first blank outside quotes, starts the launcher even from a folder with
// blanks in its name.
RunValueData runValueData(std::u16string_view exePath);

}  // namespace vorna
