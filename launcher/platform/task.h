#pragma once
// A task: work that runs in parallel with the rest of the launcher. Tasks are
// detached threads that end with the process; nothing they use is destroyed
// at exit, so a task still running then cannot touch a dead object.
#include <system_error>
#include <thread>
#include <utility>

namespace vorna {

// False when no thread could be made (the system is out of resources).
template <class F>
bool startTask(F&& f) noexcept {
  try {
    std::thread(std::forward<F>(f)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vorna
