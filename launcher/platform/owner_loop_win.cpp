#include "platform/owner_loop.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vorna::platform::owner {
namespace {

struct Watch {
  std::vector<HANDLE> handles;
  std::function<bool(std::size_t)> onSignalled;
};

// A wait with messages takes at most MAXIMUM_WAIT_OBJECTS - 1 handles, and
// one of them is the wake-up event.
constexpr std::size_t kMaxHandles = MAXIMUM_WAIT_OBJECTS - 2;

struct Loop {
  std::mutex mu;  // guards `added` and `handleCount`
  std::vector<std::unique_ptr<Watch>> added;  // made on any thread, not yet taken in
  std::size_t handleCount = 0;                // of every watch, taken in or not
  // Set when a watch is added, so that the owner's wait takes it in at once.
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  std::vector<std::unique_ptr<Watch>> watches;  // owner thread only, in the order made
};

// Never destroyed: a task may add a watch while the process ends.
Loop& loop() {
  static Loop* l = new Loop;
  return *l;
}

void takeAdded(Loop& l) {
  std::lock_guard lock(l.mu);
  for (auto& w : l.added) l.watches.push_back(std::move(w));
  l.added.clear();
}

void end(Loop& l, const Watch* w) {
  for (auto it = l.watches.begin(); it != l.watches.end(); ++it) {
    if (it->get() != w) continue;
    std::unique_ptr<Watch> gone = std::move(*it);
    l.watches.erase(it);
    {
      std::lock_guard lock(l.mu);
      l.handleCount -= gone->handles.size();
    }
    return;  // `gone`, and what its callback owns, is destroyed outside the lock
  }
}

void answer(Loop& l, Watch* w, std::size_t index) {
  bool again = false;
  try {
    again = w->onSignalled(index);
  } catch (...) {
    again = false;
  }
  if (!again) end(l, w);
}

// A wait that failed: a handle was closed under its watch. Those watches
// end; false when none was to blame.
bool endFailed(Loop& l) {
  std::vector<const Watch*> failed;
  for (const auto& w : l.watches)
    for (HANDLE h : w->handles)
      if (WaitForSingleObject(h, 0) == WAIT_FAILED) {
        failed.push_back(w.get());
        break;
      }
  for (const Watch* w : failed) end(l, w);
  return !failed.empty();
}

enum class Seen { nothing, handle, messages, first };

// One wait over every watch and, with `messages`, the thread's input. A
// `first` handle comes before every watch; Seen::first when it was signalled.
Seen waitOnce(DWORD timeout, bool messages, HANDLE first = nullptr) {
  Loop& l = loop();
  takeAdded(l);
  std::vector<HANDLE> handles;
  std::vector<std::pair<Watch*, std::size_t>> owners;
  if (first) {
    handles.push_back(first);
    owners.emplace_back(nullptr, 0);
  }
  for (const auto& w : l.watches)
    for (std::size_t i = 0; i < w->handles.size(); ++i) {
      handles.push_back(w->handles[i]);
      owners.emplace_back(w.get(), i);
    }
  const DWORD wakeIndex = static_cast<DWORD>(handles.size());
  if (l.wake) handles.push_back(l.wake);
  const DWORD count = static_cast<DWORD>(handles.size());
  const DWORD r = messages ? MsgWaitForMultipleObjectsEx(count, handles.data(), timeout,
                                                         QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                           : WaitForMultipleObjects(count, handles.data(), FALSE, timeout);
  if (r < WAIT_OBJECT_0 + wakeIndex) {
    const auto [w, index] = owners[r - WAIT_OBJECT_0];
    if (!w) return Seen::first;
    answer(l, w, index);
    return Seen::handle;
  }
  if (r < WAIT_OBJECT_0 + count) return Seen::handle;  // the wake-up: taken in next time
  if (messages && r == WAIT_OBJECT_0 + count) return Seen::messages;
  if (r == WAIT_FAILED) {
    // Should no watch be to blame, the loop must still not spin: the next
    // message, or a moment, comes first.
    if (endFailed(l) || !messages) return Seen::handle;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    return Seen::messages;
  }
  return Seen::nothing;
}

}  // namespace

bool watch(std::span<void* const> handles, std::function<bool(std::size_t)> onSignalled) {
  if (handles.empty() || handles.size() > kMaxWatchHandles || !onSignalled) return false;
  for (void* h : handles)
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  Loop& l = loop();
  try {
    auto w = std::make_unique<Watch>();
    w->handles.assign(handles.begin(), handles.end());
    w->onSignalled = std::move(onSignalled);
    std::lock_guard lock(l.mu);
    if (l.handleCount + handles.size() > kMaxHandles) return false;
    l.added.push_back(std::move(w));
    l.handleCount += handles.size();
  } catch (...) {
    return false;
  }
  if (l.wake) SetEvent(l.wake);
  return true;
}

void run() {
  for (;;) {
    if (waitOnce(INFINITE, true) != Seen::messages) continue;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

void waitAnswering(void* handle) {
  if (!handle) return;
  for (;;) {
    const Seen seen = waitOnce(INFINITE, false, handle);
    // A failed wait that no watch was to blame for is the handle's own.
    if (seen == Seen::first || (seen == Seen::handle && WaitForSingleObject(handle, 0) == WAIT_FAILED))
      return;
  }
}

void answerSignalled() {
  // Bounded: a watch that keeps its handle signalled and asks for more must
  // not hold the modal loop for ever.
  for (int i = 0; i < 16; ++i)
    if (waitOnce(0, false) == Seen::nothing) return;
}

}  // namespace vorna::platform::owner
