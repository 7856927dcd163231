// One libFuzzer program per check; VORNA_FUZZ_TARGET names the check.
#include <cstdio>
#include <cstdlib>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto finding =
      vorna::fuzz::VORNA_FUZZ_TARGET(std::string_view(reinterpret_cast<const char*>(data), size));
  if (finding) {
    std::fprintf(stderr, "FINDING: %s\n", finding->c_str());
    std::abort();  // libFuzzer keeps the input as a crash artifact
  }
  return 0;
}
