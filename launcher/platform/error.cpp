/*
 * Trims a system message from its end, then chooses between what is left and the error code.
 */
#include "platform/error.h"

namespace vorna {

std::string systemErrorText(std::string_view systemMessage, unsigned long code) {
  while (!systemMessage.empty() && (systemMessage.back() == '\r' || systemMessage.back() == '\n'))
    systemMessage.remove_suffix(1);
  // Tested after the trimming, so a message of "\r\n" alone also gives the code.
  if (systemMessage.empty()) return "winapi error #" + std::to_string(code);
  return std::string(systemMessage);
}

}  // namespace vorna
