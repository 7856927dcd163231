/*
 * One CreateFileW call both tests for the name and takes it, so two claimants cannot both succeed.
 */
#include "platform/claim_file.h"

#include "platform/text.h"

namespace vorna::platform {

ClaimFile::Outcome ClaimFile::claim(std::string_view path) {
  file_.reset(CreateFileW(toWide(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (file_) return Outcome::held;
  // Still CreateFileW's error: reset() preserves it even when closing an earlier claim's handle.
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Outcome::taken;
    default:
      return Outcome::failed;
  }
}

}  // namespace vorna::platform
