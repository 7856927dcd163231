#pragma once
// Tasks: work that runs in parallel with the rest of the launcher, on the
// system's thread pool. A task costs a thread only while it runs, and a wait
// for a handle (a process's end, an event) costs no thread of its own: the
// pool's wait thread watches many handles at once. Nothing a task uses is
// destroyed at exit, so a task still running then cannot touch a dead object.
#include <memory>
#include <type_traits>
#include <utility>

namespace vorna {

namespace detail {

struct Work {
  virtual ~Work() = default;
  virtual bool run() = 0;  // for a wait: true to wait for the handle again
};

template <class F>
class WorkOf final : public Work {
 public:
  explicit WorkOf(F&& fn) : f(std::move(fn)) {}
  explicit WorkOf(const F& fn) : f(fn) {}
  bool run() override {
    if constexpr (std::is_same_v<decltype(f()), bool>) {
      return f();
    } else {
      f();
      return false;
    }
  }

 private:
  F f;
};

bool submit(std::unique_ptr<Work> work) noexcept;
bool submitWait(void* handle, std::unique_ptr<Work> work) noexcept;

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

// Calls `f` on a pool thread once `handle` (a HANDLE) is signalled; while `f`
// returns true, the wait begins again afterwards. The handle must stay open
// until the last call has returned (a capture of `f` may own it: `f` is
// destroyed only then). False when no wait could be set up; `f` then never
// runs.
template <class F>
bool whenSignalled(void* handle, F&& f) noexcept {
  try {
    return detail::submitWait(handle,
                              std::make_unique<detail::WorkOf<std::decay_t<F>>>(std::forward<F>(f)));
  } catch (...) {
    return false;
  }
}

}  // namespace vorna
