// The gate for child starts: a start either is counted before the launcher
// closes the gate, and is waited for, or finds it closed and never begins.
// Each test is a process of its own (the gate closes for good).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "harness/harness.h"
#include "platform/child_starts.h"
#include "platform/handle.h"
#include "server/process.h"

namespace vorna::test {
namespace {

using platform::UniqueHandle;

TEST(ChildStarts, ClosingWaitsForAStartInFlightAndNoStartBeginsAfterIt) {
  UniqueHandle inside(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(inside);
  std::atomic<bool> startEnded{false};
  bool admittedBefore = false;
  std::thread starter([&] {
    const platform::StartInFlight starting;
    admittedBefore = starting.admitted();
    SetEvent(inside.get());
    Sleep(300);  // the child's creation, as long as a slow one takes
    startEnded = true;
  });
  ASSERT_EQ(WaitForSingleObject(inside.get(), 10000), WAIT_OBJECT_0)
      << "waited 10 s for the starting thread to begin its start";
  platform::closeChildStarts(std::chrono::seconds(30));
  EXPECT_TRUE(startEnded.load()) << "closing returned while a start was in flight";
  starter.join();
  EXPECT_TRUE(admittedBefore);

  const platform::StartInFlight late;
  EXPECT_FALSE(late.admitted());

  // A recorder of this test's own: a start that got through would leave its
  // log beside it.
  makeDirs(tempRoot());
  const std::string program = tempRoot() + "\\gate-recorder.exe";
  ASSERT_TRUE(copyFile(standinsDir() + "\\recorder.exe", program));
  const std::string record = program + ".log";
  DeleteFileW(std::wstring(record.begin(), record.end()).c_str());
  ChildStart request;
  request.program = program;
  Child child;
  const MaybeError e = startChild(request, child);
  ASSERT_TRUE(e) << "a child started after the gate was closed";
  EXPECT_NE(e->message.find("the launcher is ending"), std::string::npos) << e->message;
  EXPECT_FALSE(child.process);
  Sleep(500);
  EXPECT_FALSE(fileExists(record)) << "the recorder ran";
}

// A start that hangs (a shell that never returns) holds the end only for the
// limit; the gate is closed all the same.
TEST(ChildStarts, AStartThatHangsHoldsTheEndOnlyForTheLimit) {
  UniqueHandle inside(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(inside && release);
  std::atomic<bool> startEnded{false};
  std::thread starter([&] {
    const platform::StartInFlight starting;
    SetEvent(inside.get());
    WaitForSingleObject(release.get(), 60000);
    startEnded = true;
  });
  ASSERT_EQ(WaitForSingleObject(inside.get(), 10000), WAIT_OBJECT_0)
      << "waited 10 s for the starting thread to begin its start";
  platform::closeChildStarts(std::chrono::milliseconds(200));
  EXPECT_FALSE(startEnded.load());
  const platform::StartInFlight late;
  EXPECT_FALSE(late.admitted());
  SetEvent(release.get());
  starter.join();
}

}  // namespace
}  // namespace vorna::test
