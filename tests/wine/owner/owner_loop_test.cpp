// The owner loop under re-entrancy and failed waits, each order made at its
// exact point on this thread. Each test is a process of its own (the loop is
// one per process).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/handle.h"
#include "platform/owner_loop.h"

namespace vorna::test {
namespace {

namespace owner = platform::owner;
using platform::UniqueHandle;
using namespace std::chrono_literals;

UniqueHandle autoEvent(bool set = false) { return UniqueHandle(CreateEventW(nullptr, FALSE, set, nullptr)); }

// Runs the loop on this thread until a watch posts WM_QUIT, or ends it after
// `limit`; false (with what was waited for) when the limit ended it. `prepare`
// runs just before the loop, after the guard's own handles were made (a
// handle closed before them could have its value taken by one of them).
::testing::AssertionResult runBounded(const char* waitedFor, const std::function<void()>& prepare = {},
                                      std::chrono::milliseconds limit = 10s) {
  const DWORD self = GetCurrentThreadId();
  UniqueHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> cut{false};
  std::thread guard([&] {
    if (WaitForSingleObject(finished.get(), static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
      cut = true;
      PostThreadMessageW(self, WM_QUIT, 0, 0);
    }
  });
  if (prepare) prepare();
  owner::run();
  SetEvent(finished.get());
  guard.join();
  if (cut) return ::testing::AssertionFailure() << "the loop waited " << limit.count() << " ms for " << waitedFor;
  return ::testing::AssertionSuccess();
}

// A wait nested in a watch's callback (as the end of the session's is, inside
// Shell_NotifyIconW) while the same watch's handle is signalled again: the
// nested wait passes the watch over, and the second signal is answered after
// the first callback has returned.
TEST(OwnerLoop, ANestedWaitPassesOverTheWatchWhoseCallbackRuns) {
  UniqueHandle signal = autoEvent(true);
  UniqueHandle nestedDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(signal && nestedDone);
  int depth = 0;
  int deepest = 0;
  int calls = 0;
  bool nestedReturned = false;
  std::thread setter;
  void* const handles[] = {signal.get()};
  ASSERT_TRUE(owner::watch(handles, [&](std::size_t) {
    ++calls;
    ++depth;
    if (depth > deepest) deepest = depth;
    if (calls == 1) {
      SetEvent(signal.get());  // the second signal, while the first is answered
      setter = std::thread([&] {
        Sleep(300);
        SetEvent(nestedDone.get());
      });
      owner::waitAnswering(nestedDone.get());
      nestedReturned = true;
    }
    --depth;
    if (calls == 2) PostQuitMessage(0);
    return calls < 2;
  }));
  EXPECT_TRUE(runBounded("the second signal to be answered"));
  if (setter.joinable()) setter.join();
  EXPECT_EQ(deepest, 1) << "the watch was answered inside its own callback";
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(nestedReturned);
}

// Set when the capture of the watch below is destroyed.
std::atomic<bool> gCaptureGone{false};
HANDLE gAfterGone = nullptr;

struct Capture {
  ~Capture() {
    gCaptureGone = true;
    SetEvent(gAfterGone);
  }
};

// A watch whose callback closes its own handle and then reaches a nested
// wait: its function (and what it owns) lives until the callback returns, and
// the watch ends at the next wait, which fails on the closed handle.
TEST(OwnerLoop, AWatchEndedDuringItsCallbackLivesUntilTheCallbackReturns) {
  HANDLE own = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  UniqueHandle nestedDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle after = autoEvent();
  ASSERT_TRUE(own && nestedDone && after);
  gAfterGone = after.get();
  bool goneInside = true;
  int calls = 0;
  std::thread setter;
  void* const handles[] = {own};
  auto capture = std::make_shared<Capture>();
  ASSERT_TRUE(owner::watch(handles, [&, capture](std::size_t) {
    ++calls;
    setter = std::thread([&] {
      Sleep(300);
      SetEvent(nestedDone.get());
    });
    CloseHandle(own);  // after the thread's handle was made: its value stays unused
    owner::waitAnswering(nestedDone.get());
    goneInside = gCaptureGone.load();
    return true;  // asks for more: only the failed wait ends it
  }));
  capture.reset();
  // Answered once the watch is gone: then the loop ends.
  void* const afterHandles[] = {after.get()};
  ASSERT_TRUE(owner::watch(afterHandles, [](std::size_t) {
    PostQuitMessage(0);
    return false;
  }));
  EXPECT_TRUE(runBounded("the watch with the closed handle to end"));
  if (setter.joinable()) setter.join();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(goneInside) << "the watch was destroyed while its callback ran";
  EXPECT_TRUE(gCaptureGone.load());
}

// A wait that fails on one watch's closed handle while another watch's
// auto-reset event is set: finding the one to blame takes no signal away.
// Both orders of the watches.
TEST(OwnerLoop, AFailedWaitTakesNoSignalFromAnotherWatch) {
  for (const bool signalledFirst : {true, false}) {
    SCOPED_TRACE(signalledFirst ? "the signalled watch made first" : "the closed watch made first");
    UniqueHandle signal = autoEvent();
    HANDLE doomed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(signal && doomed);
    int answered = 0;
    bool doomedAnswered = false;
    void* const signalHandles[] = {signal.get()};
    void* const doomedHandles[] = {doomed};
    const auto watchSignal = [&] {
      return owner::watch(signalHandles, [&](std::size_t) {
        ++answered;
        PostQuitMessage(0);
        return false;
      });
    };
    const auto watchDoomed = [&] {
      return owner::watch(doomedHandles, [&](std::size_t) {
        doomedAnswered = true;
        return true;
      });
    };
    ASSERT_TRUE(signalledFirst ? watchSignal() : watchDoomed());
    ASSERT_TRUE(signalledFirst ? watchDoomed() : watchSignal());
    EXPECT_TRUE(runBounded("the set event beside the closed handle to be answered", [&] {
      CloseHandle(doomed);
      SetEvent(signal.get());
    }));
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(doomedAnswered);
  }
}

}  // namespace
}  // namespace vorna::test
