#pragma once
// A claim on a file name that every process of the machine sees: a hidden,
// empty file made anew, which the system deletes when the claim ends, also
// when its process ends without ending it.
#include <string_view>

#include "platform/handle.h"

namespace vorna::platform {

class ClaimFile {
 public:
  enum class Outcome { held, taken, failed };

  ClaimFile() = default;
  ClaimFile(ClaimFile&&) = default;
  ClaimFile& operator=(ClaimFile&&) = default;

  // Creates the file `path`, which must not exist yet. `taken` when a file
  // of that name exists; `failed` for any other reason (a missing or
  // read-only folder, or a claim whose file is being deleted while another
  // program looks at it).
  Outcome claim(std::string_view path);
  // True while the claim is held.
  bool held() const { return static_cast<bool>(file_); }
  // Ends the claim: the file goes.
  void release() { file_.reset(); }

 private:
  UniqueFile file_;
};

}  // namespace vorna::platform
