// The server child as the launcher starts, watches and stops it, seen from
// outside: the stand-in's records, the logs, the processes and the boxes.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "harness/tray_driver.h"
#include "platform/text.h"
#include "server_fixture.h"

namespace vorna::test {
namespace {

using platform::toWide;
using platform::UniqueHandle;

const std::string kSupport = VORNA_TEST_SUPPORT;

// Starts and ends each test without a running launcher. The port and the names of the launcher's
// objects do not depend on the installation, so a primary left by one test would answer the
// requests of the next. TearDown also runs after a failed ASSERT has left the test body early.
class Supervisor : public ::testing::Test {
 protected:
  void SetUp() override {
    stopAnyPrimary();
    installShellOpenRecorder();  // a program window opened after a start goes nowhere
  }
  void TearDown() override { stopAnyPrimary(); }
};

std::string nodeExe(const Install& inst) { return inst.path("runtime\\node.exe"); }

// Ends a process from outside, as a crash would.
void killPid(DWORD pid) {
  const UniqueHandle h(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  EXPECT_TRUE(h && TerminateProcess(h.get(), 9)) << "pid " << pid << " could not be ended";
}

// Starts a program that inherits every inheritable handle of the test.
Proc startInheriting(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& cwd) {
  // Each item simply gets quotes around it, so callers must not pass one that holds a quote or
  // ends in a backslash.
  std::wstring cmd = L"\"" + toWide(exe) + L"\"";
  for (const auto& a : args) cmd += L" \"" + toWide(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Proc p;
  // A failed start returns an empty Proc, which callers can test. On success the thread handle is
  // closed at once and the Proc takes over the process handle.
  if (!createProcess(toWide(exe).c_str(), cmd.data(), TRUE, 0, nullptr, toWide(cwd).c_str(), &si, &pi))
    return p;
  CloseHandle(pi.hThread);
  p.process.reset(pi.hProcess);
  p.pid = pi.dwProcessId;
  return p;
}

// A program that accepts connections on the port and counts them.
class CountingListener {
 public:
  // The thread starts only once the socket listens. If the port is taken, listening() stays false,
  // no thread exists and close() has nothing to join.
  explicit CountingListener(const std::string& port) {
    sock_ = static_cast<SOCKET>(bindLoopback(port));
    listening_ = sock_ != INVALID_SOCKET && listen(sock_, 16) == 0;
    if (listening_)
      thread_ = std::thread([this] {
        for (;;) {
          // Blocks until a connection comes or close() closes the socket; the failed accept is the
          // thread's only way out.
          SOCKET c = accept(sock_, nullptr, nullptr);
          if (c == INVALID_SOCKET) return;
          // Each connection is dropped right after it is made: being able to connect is all a
          // probe of the port needs, and the count is what the test reads.
          closesocket(c);
          ++accepted_;
        }
      });
  }
  ~CountingListener() { close(); }
  void close() {
    // The socket has to be closed before the join, because that is what wakes the thread from
    // accept; the other way round the join would wait forever. A second call, such as the
    // destructor's after an explicit close(), finds neither socket nor thread and does nothing.
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
    sock_ = INVALID_SOCKET;
    if (thread_.joinable()) thread_.join();
  }
  // Tells whether the start worked; it stays true after close().
  bool listening() const { return listening_; }
  int accepted() const { return accepted_; }

 private:
  SOCKET sock_ = INVALID_SOCKET;
  bool listening_ = false;
  // Written by the accepting thread while the test reads it.
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(Supervisor, ChildGetsItsCommandLineFolderStreamsAndJob) {
  Install inst("Bücher Straße 日本 (cmd)");
  makeDirs(inst.dataDir());
  // Old text in both logs: the exact comparisons below hold only if each start empties the files
  // first.
  ASSERT_TRUE(writeFile(inst.dataDir() + "\\server.log", "stale output of an earlier run\n"));
  ASSERT_TRUE(writeFile(inst.dataDir() + "\\server-errors.log", "stale errors\n"));
  inst.setServerScript("record\nstdout fresh out\nstderr fresh err\nlisten\n");

  Proc primary = startPrimary(inst);
  askForServer(inst);
  const Record r = waitRecord(inst.path("run.js"));
  ASSERT_FALSE(r.empty()) << "the server child left no record";

  // The installation path has blanks and non-ASCII letters: both items quoted.
  EXPECT_EQ(r.get("cmdline"), "\"" + nodeExe(inst) + "\" \"" + inst.path("run.js") + "\"");
  EXPECT_EQ(r.get("argc"), "2");
  EXPECT_EQ(r.get("arg0"), nodeExe(inst));
  EXPECT_EQ(r.get("arg1"), inst.path("run.js"));
  EXPECT_EQ(r.get("cwd"), inst.dir());

  EXPECT_EQ(r.get("stdin"), "char");  // the null device, readable, at its end at once
  EXPECT_EQ(r.get("stdin.read"), "eof");
  EXPECT_EQ(r.get("stdout"), "file \\\\?\\" + inst.dataDir() + "\\server.log");
  EXPECT_EQ(r.get("stderr"), "file \\\\?\\" + inst.dataDir() + "\\server-errors.log");
  EXPECT_TRUE(waitUntil([&] { return readFile(inst.dataDir() + "\\server.log") == "fresh out\r\n"; }, 5s))
      << readFile(inst.dataDir() + "\\server.log").value_or("<none>");
  EXPECT_TRUE(waitUntil([&] { return readFile(inst.dataDir() + "\\server-errors.log") == "fresh err\r\n"; }, 5s))
      << readFile(inst.dataDir() + "\\server-errors.log").value_or("<none>");

  // Hidden: no console window, shown with SW_HIDE through the start-up flags.
  EXPECT_EQ(r.get("startup.flags"), std::to_string(STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW));
  EXPECT_EQ(r.get("startup.show"), std::to_string(SW_HIDE));
  EXPECT_EQ(r.get("console"), "no");
  EXPECT_EQ(r.get("injob"), "yes");

  const auto pids = startedPids(inst);
  // One start in the log, and its number is that of the process that left the record.
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(std::to_string(pids[0]), r.get("pid"));
}

TEST_F(Supervisor, ChildEnvironmentHasTheFourNamesOnceAndIsSorted) {
  Install inst("Env Ü");
  // The launcher's own names come in with other values and mostly in other case, to show that they
  // are replaced whatever their spelling. PORTAL only begins like PORT and has to survive, and
  // Node_Options has to disappear.
  const EnvChanges env = {
      {"port", "1234"},          {"Node_Options", "--inspect"}, {"VORNA_LAUNCHER", "9.1"},
      {"PORTAL", "keep"},        {"Host", "0.0.0.0"},           {"data_dir", "C:\\elsewhere"},
      {"_under", "sorts first"}, {"Zebra", "last"},
  };
  // The same stand-in started by the test with the same environment shows
  // what the launcher itself was given, Wine's own additions included.
  ASSERT_TRUE(writeFile(inst.path("base.js"), "record\n"));
  Proc base = start(nodeExe(inst), {inst.path("base.js")}, env);
  const Record baseline = waitRecord(inst.path("base.js"));
  ASSERT_FALSE(baseline.empty());

  inst.setServerScript("record\nlisten\n");
  Proc primary = startPrimary(inst, env);
  askForServer(inst);
  const Record r = waitRecord(inst.path("run.js"));
  ASSERT_FALSE(r.empty());
  const std::vector<std::string> childEnv = r.all("env");

  // A multiset ignores the order, which is checked further down, but still notices an entry that
  // appears twice.
  std::multiset<std::string> expected;
  for (const auto& e : baseline.all("env")) {
    const std::string n = lowerAscii(entryName(e));
    // Whole names are compared, so portal is not taken for port.
    if (n != "port" && n != "host" && n != "data_dir" && n != "node_options" &&
        n != "vorna_launcher")
      expected.insert(e);
  }
  expected.insert("PORT=" + testPort());
  expected.insert("HOST=127.0.0.1");
  expected.insert("DATA_DIR=" + inst.dataDir());
  expected.insert("VORNA_LAUNCHER=" + testVersion());
  EXPECT_EQ(std::multiset<std::string>(childEnv.begin(), childEnv.end()), expected);
  EXPECT_EQ(std::count(childEnv.begin(), childEnv.end(), "PORTAL=keep"), 1);

  // Counting by lower-cased name finds pairs that differ only in case: port=1234 left beside the
  // new PORT entry would give port a count of 2.
  std::map<std::string, int> names;
  for (const auto& e : childEnv) ++names[lowerAscii(entryName(e))];
  for (const auto& [n, count] : names) EXPECT_EQ(count, 1) << "name " << n;
  EXPECT_EQ(names.count("node_options"), 0u);

  // Sorted by lower-cased name; Wine moves its own variables to the end.
  std::vector<std::string> order;
  for (const auto& e : childEnv) {
    const std::string n = lowerAscii(entryName(e));
    if (n.rfind("wine", 0) != 0 && n != "systemroot" && n != "systemdrive") order.push_back(n);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "the block is not sorted by name";
  // "_" sorts before the letters once names are lower-cased ("_under" < "path").
  const auto under = std::find(order.begin(), order.end(), "_under");
  // This pair shows which case was used for sorting: _ stands after P but before p in ASCII, so
  // sorting by upper-cased names would put _under behind PATH. Both must be found first, as an end
  // iterator would make the comparison meaningless.
  const auto path = std::find(order.begin(), order.end(), "path");
  ASSERT_NE(under, order.end());
  ASSERT_NE(path, order.end());
  EXPECT_LT(under, path);
}

TEST_F(Supervisor, ChildInheritsNoOtherHandleOfTheLauncher) {
  Install inst("Handles");
  // Inheritable handles of the test reach the launcher as inheritable handles
  // of its own; the child must get none of them, nor the launcher's named
  // objects or its job.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The port in the name keeps test runs on different ports apart.
  const std::string probeName = "Local\\VornaLeakProbe-" + testPort();
  UniqueHandle event(CreateEventW(&inherit, TRUE, FALSE, toWide(probeName).c_str()));
  platform::UniqueFile file(CreateFileW(toWide(inst.path("leak-probe.txt")).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(event && file);
  const auto leaked = [](const Record& r) {
    std::vector<std::string> marks = {"VornaLeakProbe", "leak-probe", " Job "};
    for (const char* kind : {"quit", "open", "running"})
      marks.push_back(launcherObjName(kind).substr(std::string("Local\\").size()));
    std::vector<std::string> out;
    for (const auto& h : r.all("handle"))
      for (const auto& m : marks)
        if (h.find(m) != std::string::npos) out.push_back(h);
    return out;
  };

  // The check sees inherited handles where there are some.
  ASSERT_TRUE(writeFile(inst.path("control.js"), "record\n"));
  Proc control = startInheriting(nodeExe(inst), {inst.path("control.js")}, inst.dir());
  // Exactly the event and the file. Without this control, an empty result for the server child
  // could also mean that the search finds nothing.
  EXPECT_EQ(leaked(waitRecord(inst.path("control.js"))).size(), 2u);

  inst.setServerScript("record\nlisten\n");
  // Started here and not by startPrimary, so that the launcher itself holds both probes as
  // inheritable handles; waitPrimary then does the waiting that startPrimary would have done.
  Proc primary = startInheriting(inst.exe(), {"--background"}, inst.dir());
  ASSERT_TRUE(primary);
  waitPrimary(inst);
  askForServer(inst);
  const Record r = waitRecord(inst.path("run.js"));
  ASSERT_FALSE(r.empty());
  // Compared as a list and not by size, so a failure prints the handles that came through.
  EXPECT_EQ(leaked(r), std::vector<std::string>{});
  int standard = 0;
  for (const auto& h : r.all("handle")) standard += h.find(" std ") != std::string::npos;
  // The child does hold its three standard handles, so the empty list above does not come from a
  // record without handles.
  EXPECT_EQ(standard, 3);
}

TEST_F(Supervisor, ALogThatCannotBeOpenedLeavesItsStreamOnTheNullDevice) {
  Install inst("Blocked log");
  makeDirs(inst.dataDir() + "\\server.log");  // a folder where the file should be
  inst.setServerScript("record\nstdout lost\nstderr kept\nlisten\n");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  const Record r = waitRecord(inst.path("run.js"));
  ASSERT_FALSE(r.empty()) << "the child was not started";
  // The same device as standard input, not some other handle of the launcher.
  EXPECT_EQ(r.get("stdout.type"), "File");
  EXPECT_EQ(r.get("stdout.name"), r.get("stdin.name"));
  EXPECT_EQ(r.get("stdout"), "char");
  EXPECT_EQ(r.get("stderr"), "file \\\\?\\" + inst.dataDir() + "\\server-errors.log");
  // The other stream is not affected by the blocked one and still reaches its file.
  EXPECT_TRUE(waitUntil([&] { return readFile(inst.dataDir() + "\\server-errors.log") == "kept\r\n"; }, 5s));
  EXPECT_EQ(startedPids(inst).size(), 1u);
}

TEST_F(Supervisor, KillingTheLauncherEndsTheChildAndItsChild) {
  Install inst("Kill");
  inst.setServerScript("spawn\nlisten\n");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  std::optional<std::string> grandPid;
  // The pid file shows that the second process exists; only then is there something to outlive the
  // launcher.
  ASSERT_TRUE(waitUntil([&] { return (grandPid = readFile(inst.path("run.js.child.pid"))).has_value(); }, 15s));
  const auto pids = startedPids(inst);
  ASSERT_EQ(pids.size(), 1u);
  UniqueHandle child = openForWait(pids[0]);
  UniqueHandle grandchild = openForWait(static_cast<DWORD>(std::stoul(*grandPid)));
  ASSERT_TRUE(child && grandchild);
  // A wait of 0 ms only asks for the present state. Both must be alive now, or their end after the
  // kill would prove nothing.
  EXPECT_FALSE(ended(child, 0ms));
  EXPECT_FALSE(ended(grandchild, 0ms));

  // A killed process runs no cleanup code, so both children have to end by a means that works
  // without the launcher's help.
  primary.kill();
  EXPECT_TRUE(ended(child, 5s)) << "the server child outlived the launcher";
  EXPECT_TRUE(ended(grandchild, 5s)) << "the child's own child outlived the launcher";
}

TEST_F(Supervisor, StopEndsTheChildAndClosesThePort) {
  Install inst("Stop");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  // The server has to be up first; otherwise the closed port further down would say nothing about
  // the stop.
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 15s));
  const auto pids = startedPids(inst);
  ASSERT_EQ(pids.size(), 1u);
  UniqueHandle child = openForWait(pids[0]);

  EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 20s), std::optional<DWORD>(0));
  EXPECT_TRUE(ended(child, 2s));
  // Asked once, without waiting: when the stopping launcher has returned and the child has ended,
  // the port must already be closed.
  EXPECT_FALSE(portOpen(testPort()));
  // The primary may take longer than the program that asked it to stop, so its own end is awaited
  // before its exit code and last log lines are read.
  ASSERT_TRUE(primary.waitExit(15s));
  EXPECT_EQ(primary.exitCode(), 0u);
  EXPECT_EQ(inst.logCount("quit requested by another program"), 1);
  EXPECT_EQ(inst.logCount("launcher stopped"), 1);
  // A child ended on purpose is never reported as a failure.
  for (const auto& m : inst.logMessages()) EXPECT_EQ(m.find("exit status"), std::string::npos) << m;
}

TEST_F(Supervisor, UnexpectedEndShowsTheLastLinesOfTheErrorLog) {
  Install inst("Crash");
  // Of the 13 lines, the two of the Node warning and the two blank ones are left out, which leaves
  // nine; the box shows the last eight, so boot 0 drops off. The filter has to come before the
  // count: the last eight raw lines would include both blank ones and lose boot 1 and boot 2. The
  // server listens before it ends, so this is a stop and not a failed start.
  inst.setServerScript(
      "listen\n"
      "stderr boot 0\nstderr boot 1\nstderr boot 2\n"
      "stderr (node:7) ExperimentalWarning: SQLite is an experimental feature\n"
      "stderr (Use `node --trace-warnings ...` to show where the warning was created)\n"
      "stderr \n"
      "stderr Error: database is locked\n"
      "stderr     at open (books.js:12)\n"
      "stderr     at run.js:3\n"
      "stderr    \n"
      "stderr code 5\nstderr retrying\nstderr giving up\n"
      "delay 1500\nexit 3\n");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  HWND box = waitMessageBox(primary.pid, 20s);
  ASSERT_TRUE(box) << "no warning after the server's end";
  // The indentation of the "at" lines is kept as it was written.
  EXPECT_EQ(boxText(box),
            testAppName() +
                " stopped unexpectedly.\n\nboot 1\nboot 2\nError: database is locked\n    at open "
                "(books.js:12)\n    at run.js:3\ncode 5\nretrying\ngiving up\n\nUse \"Open " +
                testAppName() +
                "\" in the tray menu to start it again. Your books are not affected. If it keeps "
                "happening, send the file " +
                inst.dataDir() + "\\server-errors.log to " + kSupport + ".");
  EXPECT_EQ(windowText(box), testAppName());
  EXPECT_EQ(inst.logCount("server ended: exit status 3"), 1);
  // Read while the box is still open: the tray must show the new state without waiting for the
  // user's answer.
  EXPECT_TRUE(waitTrayTip(testAppName() + " - stopped", 5s));
  pressOk(box);

  // Nothing restarts it by itself; the next request starts a new child.
  ASSERT_EQ(startedPids(inst).size(), 1u);
  // The new script has no exit, so the second child keeps running and the tray can go back to
  // "running".
  inst.setServerScript("listen\n");
  askForServer(inst);
  EXPECT_TRUE(waitUntil([&] { return startedPids(inst).size() == 2; }, 15s));
  EXPECT_TRUE(waitTrayTip(testAppName() + " - running at " + testUrl(), 15s));
}

TEST_F(Supervisor, EndWithExitCodeZeroIsLoggedAsNilAndStillReported) {
  Install inst("Exit zero");
  // An exit code of 0 is no excuse here: nobody asked the server to stop, so the user has to be
  // told just as after a crash.
  inst.setServerScript("listen\ndelay 1500\nexit 0\n");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  HWND box = waitMessageBox(primary.pid, 20s);
  ASSERT_TRUE(box);
  // An empty error log: nothing but the fixed texts' line breaks.
  EXPECT_EQ(boxText(box), testAppName() + " stopped unexpectedly.\n\n\n\nUse \"Open " + testAppName() +
                              "\" in the tray menu to start it again. Your books are not affected. "
                              "If it keeps happening, send the file " +
                              inst.dataDir() + "\\server-errors.log to " + kSupport + ".");
  EXPECT_EQ(inst.logCount("server ended: <nil>"), 1);
  pressOk(box);
}

TEST_F(Supervisor, MissingRuntimeIsReportedAndNoLogIsTouched) {
  Install inst("No runtime");
  inst.removeRuntime();
  makeDirs(inst.dataDir());
  // Starting the server empties the logs, as the first test shows. This text survives only if the
  // missing program is noticed before the logs are opened.
  ASSERT_TRUE(writeFile(inst.dataDir() + "\\server.log", "kept as it was\n"));
  Proc primary = startPrimary(inst);
  askForServer(inst);
  HWND box = waitMessageBox(primary.pid, 15s);
  ASSERT_TRUE(box);
  EXPECT_EQ(boxText(box), testAppName() + " could not start:\n\nthe program engine is missing (" +
                              nodeExe(inst) + "). Please run the setup again");
  EXPECT_EQ(readFile(inst.dataDir() + "\\server.log"), "kept as it was\n");
  // The error log did not exist before and must not be created by a start that never happened.
  EXPECT_FALSE(fileExists(inst.dataDir() + "\\server-errors.log"));
  EXPECT_TRUE(startedPids(inst).empty());
  closeMessageBoxes(primary.pid);
}

TEST_F(Supervisor, TwoRequestsAtOnceStartOneChild) {
  Install inst("Twice");
  // Slow to listen, so the requests meet while the port is still closed.
  inst.setServerScript("delay 2000\nlisten\n");
  Proc primary = startPrimary(inst);
  std::vector<Proc> secondaries;
  // The requests go out about 250 ms apart, so all three are sent well before the server starts to
  // listen, 2 s after its own start.
  for (int i = 0; i < 3; ++i) {
    secondaries.push_back(inst.launch());
    Sleep(250);
  }
  for (auto& s : secondaries) EXPECT_TRUE(s.waitExit(15s));
  // Every request still waiting when the port opens probes it once: at least
  // two connections show that two requests waited at the same time.
  // The count file may be caught while it is being rewritten: read it as 0 then.
  const auto accepted = [&] {
    const std::string n = readFile(inst.path("run.js.accepts")).value_or("");
    // The check of the first character keeps std::stoi from throwing on an empty or half-written
    // file.
    return (!n.empty() && n[0] >= '0' && n[0] <= '9') ? std::stoi(n) : 0;
  };
  EXPECT_TRUE(waitUntil([&] { return accepted() >= 2; }, 15s)) << "accepted: " << accepted();
  // Leaves time for a wrongly started second child to appear before the starts are counted.
  Sleep(500);
  EXPECT_EQ(startedPids(inst).size(), 1u);
  // Counts the processes themselves as well, so a second child that never reached the log is still
  // noticed.
  EXPECT_EQ(processesUnder(inst.path("runtime")).size(), 1u);
}

TEST_F(Supervisor, AnotherProgramOnThePortCountsAsTheServer) {
  Install inst("Port taken");
  CountingListener other(testPort());
  ASSERT_TRUE(other.listening());
  Proc primary = startPrimary(inst);
  askForServer(inst);
  ASSERT_TRUE(waitUntil([&] { return other.accepted() >= 1; }, 10s)) << "the port was never probed";
  Sleep(1500);
  EXPECT_TRUE(startedPids(inst).empty());
  EXPECT_TRUE(processesUnder(inst.path("runtime")).empty());
  EXPECT_TRUE(messageBoxesOf(primary.pid).empty());
  EXPECT_TRUE(waitTrayTip(testAppName() + " - running at " + testUrl(), 5s));
  // The log tells support that the program that answers is not this
  // launcher's server: once, however often the port is found so.
  const std::string other127 = "another program answers at 127.0.0.1:" + testPort() + "; no server started";
  EXPECT_EQ(inst.logCount(other127), 1);
  const int probes = other.accepted();
  askForServer(inst);
  ASSERT_TRUE(waitUntil([&] { return other.accepted() > probes; }, 10s)) << "the port was not probed again";
  Sleep(500);
  EXPECT_EQ(inst.logCount(other127), 1);

  // Once the port is free, the next request starts the server.
  other.close();
  askForServer(inst);
  EXPECT_TRUE(waitUntil([&] { return startedPids(inst).size() == 1; }, 15s));
  EXPECT_TRUE(waitTrayTip(testAppName() + " - running at " + testUrl(), 15s));
  // Found answering again once this launcher's own server has ended: another
  // program's answer is logged again.
  killPid(startedPids(inst).at(0));
  HWND box = waitMessageBox(primary.pid, 15s);
  ASSERT_TRUE(box) << "no box after the server's end";
  pressOk(box);
  CountingListener again(testPort());
  ASSERT_TRUE(again.listening());
  askForServer(inst);
  EXPECT_TRUE(waitUntil([&] { return inst.logCount(other127) == 2; }, 10s)) << inst.logCount(other127);
  EXPECT_EQ(startedPids(inst).size(), 1u);
}

// A launcher that was put into another job after its first server child
// had joined its own: the next child inherits that other job, and Windows
// (and Wine) refuse it the launcher's job, which already holds a process of
// no job. Such a child would outlive the launcher: it is ended, the failure
// logged, and the start reported as failed.
TEST_F(Supervisor, AChildThatCannotJoinTheJobIsEndedAndTheStartFails) {
  Install inst("Job refused");
  inst.setServerScript("listen\n");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 15s));
  ASSERT_EQ(startedPids(inst).size(), 1u);
  UniqueHandle outer(CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(outer);
  ASSERT_TRUE(AssignProcessToJobObject(outer.get(), primary.process.get())) << GetLastError();
  killPid(startedPids(inst)[0]);
  HWND stopped = waitMessageBox(primary.pid, 15s);
  ASSERT_TRUE(stopped) << "no box after the first child's end";
  pressOk(stopped);

  askForServer(inst);
  HWND box = waitMessageBox(primary.pid, 15s);
  ASSERT_TRUE(box) << "the refused child was not reported";
  const std::string prefix = testAppName() + " could not start:\n\nfork/exec " + nodeExe(inst) +
                             ": it could not join the launcher's job: ";
  const std::string text = boxText(box);
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_EQ(text.substr(std::min(prefix.size(), text.size())), systemMessage(ERROR_ACCESS_DENIED)) << text;
  // The refused child was ended before it ran: it never listened, and no
  // runtime process is left.
  EXPECT_FALSE(portOpen(testPort()));
  EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.path("runtime")).empty(); }, 5s))
      << processesUnder(inst.path("runtime")).size() << " left running";
  EXPECT_EQ(startedPids(inst).size(), 1u) << "the refused child was logged as started";
  int refused = 0;
  for (const auto& m : inst.logMessages())
    refused += m.rfind("child pid ", 0) == 0 &&
               m.find(" could not join the job and was ended: " + systemMessage(ERROR_ACCESS_DENIED)) !=
                   std::string::npos;
  EXPECT_EQ(refused, 1);
  pressOk(box);
  EXPECT_TRUE(primary.running());
}

}  // namespace
}  // namespace vorna::test
