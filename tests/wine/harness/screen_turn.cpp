#include "harness/screen_turn.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "platform/handle.h"

namespace vorna::test {
namespace {

using platform::UniqueHandle;
using Clock = std::chrono::steady_clock;

// Milliseconds of the wall clock, the same in every test process: the lines
// "[screen] ..." of a run's log show who had the screen when.
long long wallMs() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  const ULONGLONG t = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<long long>(t / 10'000);
}

// Longer than any test that takes the turn runs, shorter than ctest's limit
// for the test that waits.
constexpr DWORD kLongestWaitMs = 150'000;

// A mutex belongs to the thread that took it and is given up when that
// thread ends. A thread of its own holds it, so that a helper called on any
// of the test's threads takes the same turn, and the end of the test, on the
// main thread, gives it back. A test process that dies gives it up too: the
// next one finds it abandoned, which is its turn all the same.
class ScreenTurn {
 public:
  void take() {
    std::lock_guard lock(mu_);
    if (holder_.joinable()) return;
    release_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::promise<bool> taken;
    std::future<bool> got = taken.get_future();
    const auto asked = Clock::now();
    holder_ = std::thread([this, &taken] {
      UniqueHandle turn(CreateMutexW(nullptr, FALSE, L"Local\\vorna-test-screen-turn"));
      const DWORD r = turn ? WaitForSingleObject(turn.get(), kLongestWaitMs) : WAIT_FAILED;
      const bool mine = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
      taken.set_value(mine);
      WaitForSingleObject(release_.get(), INFINITE);
      if (mine) ReleaseMutex(turn.get());
    });
    const bool mine = got.get();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    std::printf("[screen] turn %s at %lld after %lld ms\n", mine ? "taken" : "not taken",
                wallMs(), static_cast<long long>(waited));
    std::fflush(stdout);
    if (!mine) ADD_FAILURE() << "another test kept the screen for " << kLongestWaitMs << " ms";
  }

  void giveBack() {
    std::lock_guard lock(mu_);
    if (!holder_.joinable()) return;
    std::printf("[screen] turn given back at %lld\n", wallMs());
    std::fflush(stdout);
    SetEvent(release_.get());
    holder_.join();
  }

 private:
  std::mutex mu_;
  std::thread holder_;
  UniqueHandle release_;
};

// Never destroyed: a process that ends without the end of its test (an
// exit() in the middle) must not meet a joinable thread's destructor.
ScreenTurn& screenTurn() {
  static auto* turn = new ScreenTurn;
  return *turn;
}

class GiveBackAtTestEnd : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { screenTurn().giveBack(); }
};

// gtest owns the listener from here on.
const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new GiveBackAtTestEnd);
  return true;
}();

}  // namespace

void takeScreenTurn() { screenTurn().take(); }

}  // namespace vorna::test
