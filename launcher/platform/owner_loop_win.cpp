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
  // Its callback runs: a wait nested in the callback (one that pumps sent
  // messages) passes the watch over, so it is never answered twice at once,
  // and never ends it: the function that runs is never destroyed under it.
  bool answering = false;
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

// Erases a watch whose callback does not run (answer ends one only once its
// callback has returned; endFailed passes over one that is answering).
void end(Loop& l, Watch* w) {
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
  w->answering = true;
  try {
    again = w->onSignalled(index);
  } catch (...) {
    again = false;
  }
  w->answering = false;
  if (!again) end(l, w);
}

// A handle closed under its watch. Asked without waiting on the handle: a
// wait, even one of no time, takes the signal off an auto-reset event.
bool closed(HANDLE h) {
  DWORD flags = 0;
  return !GetHandleInformation(h, &flags);
}

// After a failed wait: the watches to blame end; false when none was. A
// handle closed under its watch is found without touching any signal. Its
// value may have been taken since by an object that cannot be waited on;
// only a wait tells that, and a signal such a probe takes is answered at
// once, so that none is lost. The probe goes in the order of the wait, so
// the signal it finds first is the one the wait would have reported.
bool endFailed(Loop& l) {
  std::vector<Watch*> failed;
  const auto endThem = [&] {
    for (Watch* w : failed) end(l, w);
    return !failed.empty();
  };
  for (const auto& w : l.watches) {
    if (w->answering) continue;
    for (HANDLE h : w->handles)
      if (closed(h)) {
        failed.push_back(w.get());
        break;
      }
  }
  if (!failed.empty()) return endThem();
  for (const auto& w : l.watches) {
    if (w->answering) continue;
    for (std::size_t i = 0; i < w->handles.size(); ++i) {
      const DWORD r = WaitForSingleObject(w->handles[i], 0);
      if (r == WAIT_FAILED) {
        failed.push_back(w.get());
        break;
      }
      if (r == WAIT_OBJECT_0) {
        Watch* const taken = w.get();
        endThem();
        answer(l, taken, i);
        return true;
      }
    }
  }
  return endThem();
}

// The handles of one wait, in order: an own handle of the caller (if any),
// those of every watch that may be answered now, then the wake-up event.
struct WaitSet {
  std::vector<HANDLE> handles;
  std::vector<std::pair<Watch*, std::size_t>> owners;  // per handle before the wake-up
};

DWORD count(const WaitSet& set) { return static_cast<DWORD>(set.handles.size()); }

WaitSet gather(Loop& l, HANDLE own) {
  takeAdded(l);
  WaitSet set;
  if (own) {
    set.handles.push_back(own);
    set.owners.emplace_back(nullptr, 0);
  }
  for (const auto& w : l.watches) {
    if (w->answering) continue;
    for (std::size_t i = 0; i < w->handles.size(); ++i) {
      set.handles.push_back(w->handles[i]);
      set.owners.emplace_back(w.get(), i);
    }
  }
  if (l.wake) set.handles.push_back(l.wake);
  return set;
}

// The result `r` of a wait over `set` that named one of its handles: answers
// the watch it belongs to. The wake-up needs nothing: the next wait takes the
// new watch in.
void answerResult(Loop& l, const WaitSet& set, DWORD r) {
  const std::size_t at = r - WAIT_OBJECT_0;
  if (at < set.owners.size() && set.owners[at].first)
    answer(l, set.owners[at].first, set.owners[at].second);
}

bool named(const WaitSet& set, DWORD r) { return r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + count(set); }

// Dispatches the messages that are there; false once WM_QUIT was read.
bool dispatchMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) return false;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return true;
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
  Loop& l = loop();
  for (;;) {
    const WaitSet set = gather(l, nullptr);
    const DWORD r = MsgWaitForMultipleObjectsEx(count(set), set.handles.data(), INFINITE,
                                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (named(set, r)) {
      answerResult(l, set, r);
      continue;
    }
    if (r == WAIT_FAILED && !endFailed(l)) {
      // No watch was to blame; the loop must still not spin.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    if (!dispatchMessages()) return;
  }
}

void waitAnswering(void* handle) {
  if (!handle) return;
  Loop& l = loop();
  for (;;) {
    const WaitSet set = gather(l, handle);
    const DWORD r = WaitForMultipleObjects(count(set), set.handles.data(), FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) return;
    if (named(set, r)) {
      answerResult(l, set, r);
      continue;
    }
    // A failed wait that no watch was to blame for is the handle's own.
    if (closed(handle)) return;
    if (!endFailed(l)) Sleep(50);
  }
}

void answerSignalled() {
  Loop& l = loop();
  // Bounded: a watch that keeps its handle signalled and asks for more must
  // not hold the modal loop for ever.
  for (int i = 0; i < 16; ++i) {
    const WaitSet set = gather(l, nullptr);
    const DWORD r = WaitForMultipleObjects(count(set), set.handles.data(), FALSE, 0);
    if (named(set, r)) {
      answerResult(l, set, r);
      continue;
    }
    if (r != WAIT_FAILED || !endFailed(l)) return;
  }
}

}  // namespace vorna::platform::owner
