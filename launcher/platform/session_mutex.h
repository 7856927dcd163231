#pragma once
// A lock shared by every process of the user session: a named mutex.
#include <string_view>

#include "platform/handle.h"

namespace vorna::platform {

// Takes the named mutex, waiting as long as another thread or process holds
// it, and gives it back when released or destroyed. Ownership belongs to the
// taking thread, so the lock must end on the thread that made it. A holder
// that ended without giving it back does not block the next one. When the
// mutex cannot be made at all, the lock holds nothing and the caller goes on
// unguarded.
class SessionMutex {
 public:
  explicit SessionMutex(std::string_view name);
  ~SessionMutex() { release(); }
  SessionMutex(const SessionMutex&) = delete;
  SessionMutex& operator=(const SessionMutex&) = delete;

  void release();

 private:
  UniqueHandle mutex_;
  bool owned_ = false;
};

}  // namespace vorna::platform
