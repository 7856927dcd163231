#pragma once
// Tasks: work that runs in parallel with the rest of the launcher, on the
// system's thread pool. A task costs a thread only while it runs. The handles
// the launcher watches for its whole life (the other launchers' signals, the
// server child) are no task's to wait for: the owner loop answers them
// (platform/owner_loop.h). A task may wait for what it started itself (the
// backup script, a box it shows). Nothing a task uses is destroyed at exit,
// so a task still running then cannot touch a dead object.
#include <memory>
#include <type_traits>
#include <utility>

namespace vorna {

namespace detail {

struct Work {
  virtual ~Work() = default;
  virtual void run() = 0;
};

template <class F>
class WorkOf final : public Work {
 public:
  explicit WorkOf(F&& fn) : f(std::move(fn)) {}
  explicit WorkOf(const F& fn) : f(fn) {}
  void run() override { f(); }

 private:
  F f;
};

bool submit(std::unique_ptr<Work> work) noexcept;

}  // namespace detail

// Runs `f` on a pool thread. The pool is told that it may run long (a message
// box, a wait for the server, a child process), so other tasks never queue
// behind it. False when the system is out of resources; `f` then never runs.
template <class F>
bool startTask(F&& f) noexcept {
  try {
    return detail::submit(std::make_unique<detail::WorkOf<std::decay_t<F>>>(std::forward<F>(f)));
  } catch (...) {
    return false;
  }
}

}  // namespace vorna
