#pragma once
// The polling rule of waitPort, apart from the clock, the sleep and the probe
// so it can be tested without a network or a wall clock.
#include <chrono>
#include <optional>
#include <string_view>

namespace vorna {

inline constexpr std::chrono::milliseconds kProbeInterval{300};
inline constexpr std::chrono::milliseconds kConnectTimeout{400};

// now() returns a monotonic time point; sleep(d) waits d; probe() returns the
// port's state. The first probe is made at once; after the deadline one last
// probe decides.
template <class Now, class Sleep, class Probe>
bool waitFor(bool want, std::chrono::milliseconds timeout, Now now, Sleep sleep, Probe probe) {
  const auto deadline = now() + timeout;
  while (now() < deadline) {
    if (probe() == want) return true;
    sleep(kProbeInterval);
  }
  return probe() == want;
}

// The port number of a decimal text, or none when it is not a port (1-65535).
std::optional<unsigned short> parsePort(std::string_view text);

}  // namespace vorna
