#pragma once
// A rendezvous for menu clicks: a click goes to a listener that waits for that
// item at that moment, or nowhere. Nothing is queued, so a click made while
// nobody listens can never surprise a later listener.
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

namespace vorna::platform {

class ClickHub {
 public:
  using Handler = std::function<void(std::uint32_t)>;

  // Hands the next click on one of `ids` to `handler`, once; to hear another
  // click, listen again.
  void listen(std::vector<std::uint32_t> ids, Handler handler);

  // Hands the click to the oldest listener for `id` and calls its handler on
  // the calling thread, outside the hub's lock (the handler may listen
  // again); false (the click is dropped) when nobody listens for it.
  bool click(std::uint32_t id);

 private:
  struct Listener {
    std::vector<std::uint32_t> ids;
    Handler handler;
  };
  std::mutex mu_;
  std::list<Listener> listeners_;  // oldest first
};

}  // namespace vorna::platform
