// The real server failing for real under the launcher: what the user is told
// holds the server's own last words from its error log, never the runtime's
// warning lines that precede them.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "e2e/e2e_world.h"
#include "harness/tray_driver.h"
#include "server/server_fixture.h"

namespace vorna::test {
namespace {

const std::vector<std::string> kWarningMarkers{"ExperimentalWarning", "trace-warnings"};

// Takes the port for itself without listening: the launcher's probe finds
// nothing to connect to and starts the server, whose own listen then fails.
class PortTaker {
 public:
  explicit PortTaker(const std::string& port) : sock_(static_cast<SOCKET>(bindLoopback(port))) {}
  ~PortTaker() {
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
  }
  PortTaker(const PortTaker&) = delete;
  PortTaker& operator=(const PortTaker&) = delete;
  bool bound() const { return sock_ != INVALID_SOCKET; }

 private:
  SOCKET sock_;
};

// File systems mounted on the Linux side for one case: the data folder on
// a disk of its own, with the logs bound to files elsewhere so that the
// launcher can write them whatever that disk allows. Unmounted when the case
// ends, before its installation is removed.
class DataDisk {
 public:
  // options: tmpfs mount options; full: fill the disk to its last block;
  // books: a file put on the disk as app.db before the options take effect;
  // staleErrors: when given, the error log is not bound elsewhere but left on
  // the disk holding this text, as an earlier start left it.
  DataDisk(const Install& inst, const std::string& options, bool full,
           const std::string& books = {}, const std::string& staleErrors = {}) {
    const std::string data = linuxPath(inst.dataDir());
    const std::string logs = linuxPath(inst.path("logs"));
    const std::string done = logs + "/mounted";
    std::string script = "set -e; mkdir -p " + shQuote(data) + " " + shQuote(logs) +
                         "; mount -t tmpfs -o size=512k tmpfs " + shQuote(data) + "; ";
    if (!staleErrors.empty()) {
      const std::string stale = inst.path("logs\\stale-errors.log");
      makeDirs(inst.path("logs"));
      EXPECT_TRUE(writeFile(stale, staleErrors));
      script += "cp " + shQuote(linuxPath(stale)) + " " + shQuote(data + "/server-errors.log") + "; ";
    }
    for (const char* log : {"launcher.log", "server.log", "server-errors.log"}) {
      if (!staleErrors.empty() && std::string(log) == "server-errors.log") continue;
      const std::string at = data + "/" + log;
      script += ": > " + shQuote(logs + "/" + log) + "; : > " + shQuote(at) + "; ";
      binds_.push_back(at);
    }
    if (!books.empty()) script += "cp " + shQuote(linuxPath(books)) + " " + shQuote(data + "/app.db") + "; ";
    script += "mount -o remount," + options + " " + shQuote(data) + "; ";
    for (const auto& at : binds_)
      script += "mount --bind " + shQuote(logs + at.substr(at.find_last_of('/'))) + " " +
                shQuote(at) + "; ";
    if (full) script += "dd if=/dev/zero of=" + shQuote(data + "/filler") + " bs=4k 2>/dev/null || true; ";
    script += "echo yes > " + shQuote(done) + "\n";
    point_ = data;
    // From a file, as a script: its output lands beside it for the reader
    // of a failure.
    makeDirs(inst.path("logs"));
    const std::string file = inst.path("logs\\mount.sh");
    if (!writeFile(file, script)) {
      why_ = "cannot write " + file;
    } else if (!runUnix("sh " + shQuote(linuxPath(file)) + " >" + shQuote(logs + "/mount.out") + " 2>&1")) {
      why_ = "cannot run /bin/sh";
    } else {
      // start /unix may come back before the script has ended.
      mounted_ = waitUntil([&] { return fileExists(windowsPath(done)); }, 20s);
      why_ = readFile(inst.path("logs\\mount.out")).value_or("no output");
    }
    logs_ = logs;
  }
  ~DataDisk() {
    std::string script;
    for (const auto& at : binds_) script += "umount " + shQuote(at) + "; ";
    const std::string done = logs_ + "/unmounted";
    runUnix(script + "umount " + shQuote(point_) + "; echo yes > " + shQuote(done));
    waitUntil([&] { return fileExists(windowsPath(done)); }, 20s);
  }
  DataDisk(const DataDisk&) = delete;
  DataDisk& operator=(const DataDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string point_;
  std::string logs_;
  std::vector<std::string> binds_;
  bool mounted_ = false;
  std::string why_;
};

struct Failure {
  std::string name;
  // The pictures' file names start with this.
  std::string picture;
  // Prepares the installation; what it returns lives until the case ends.
  std::function<std::shared_ptr<void>(const Install&)> arrange;
  // The server's last line on standard error.
  std::function<std::string(const Install&)> lastLine;
  // Whether the runtime got to write its warning lines before the failure.
  bool warnsFirst;
  // Whether the case needs a file system mounted on the Linux side.
  bool mounts = false;
  // The line the launcher itself puts before the server's lines, if any.
  std::function<std::string(const Install&)> launcherWords = {};
};

// Whether this machine lets the test mount a file system at all (a container
// may not): a small one, mounted and unmounted again.
bool mountsAllowed() {
  const std::string probe = linuxPath(tempRoot()) + "/mount-probe-" + std::to_string(GetCurrentProcessId());
  const std::string dir = probe + "/disk";
  const std::string done = probe + "/mounted";
  runUnix("mkdir -p " + shQuote(dir) + " && mount -t tmpfs -o size=64k tmpfs " + shQuote(dir) +
          " && umount " + shQuote(dir) + " && echo yes > " + shQuote(done));
  const bool allowed = waitUntil([&] { return fileExists(windowsPath(done)); }, 10s);
  if (allowed) removeTree(windowsPath(probe));
  return allowed;
}

const std::string kRestore =
    ". Your backups are in your Documents folder, in \"VORNA Accounting Backups\": move the "
    "damaged file and any app.db-journal away and put a copy of the newest backup in its place, "
    "named app.db.";

std::shared_ptr<void> onDataDisk(const Install& inst, const std::string& options, bool full,
                                 const std::string& books = {}, const std::string& staleErrors = {}) {
  auto disk = std::make_shared<DataDisk>(inst, options, full, books, staleErrors);
  EXPECT_TRUE(disk->mounted()) << "the test's own disk for " << inst.dataDir() << ": " << disk->why();
  return disk;
}

// Books of the given version with nothing in them, made by the runtime at
// the file's place; the path of the file.
std::string booksOfVersion(const Install& inst, const std::string& file, int version) {
  const std::string out = inst.path("logs\\set-version");
  makeDirs(inst.path("logs"));
  const auto code = runToFiles(inst.path("runtime\\node.exe"),
                               {windowsPath(VORNA_E2E_SET_VERSION), file, std::to_string(version)},
                               inst.dir(), out + ".out", out + ".err", 60s);
  EXPECT_EQ(code, std::optional<DWORD>(0)) << readFile(out + ".err").value_or("");
  return file;
}

const std::string kCannotWrite =
    ". Make sure it is a folder, that it is not read-only and that your Windows account may "
    "change files in it, then start the program again.";

const Failure kFailures[] = {
    {"another program holds the port", "port-in-use",
     [](const Install&) -> std::shared_ptr<void> {
       auto taker = std::make_shared<PortTaker>(testPort());
       EXPECT_TRUE(taker->bound());
       return taker;
     },
     [](const Install&) {
       return "The books server stopped: cannot listen on 127.0.0.1:" + testPort() +
              ": another program already uses that port";
     },
     true},
    // 127.0.0.1 is free, so the launcher starts its server; the server holds
    // [::1] too, and cannot. The launcher says so in words a user knows.
    {"another program listens at [::1] only", "port-in-use-ipv6",
     [](const Install&) -> std::shared_ptr<void> {
       auto other = std::make_shared<PortHolder>(testPort(), platform::Loopback::ipv6);
       EXPECT_TRUE(other->listening());
       return other;
     },
     [](const Install&) {
       return "The books server stopped: cannot listen on [::1]:" + testPort() +
              ": another program already uses that port";
     },
     true, false,
     [](const Install&) {
       return "Another program on this computer already uses port " + testPort() +
              ", which the books server needs (it answers at [::1]:" + testPort() +
              "). Close that program or restart the computer.";
     }},
    // Damaged books with room for a copy open onto the recovery page; only
    // without room does the server stop.
    {"the books file is not a database, and no copy fits on the disk", "books-not-a-database",
     [](const Install& inst) {
       // Bytes that are no database, larger than what is left on the disk.
       const std::string junk = inst.path("logs\\not-books.db");
       makeDirs(inst.path("logs"));
       EXPECT_TRUE(writeFile(junk, std::string(300 * 1024, 'x')));
       return onDataDisk(inst, "rw", true, junk);
     },
     [](const Install& inst) {
       return "The books server stopped: the books file " + inst.path("data\\app.db") +
              " is damaged (file is not a database; no copy of it could be kept in " +
              inst.dataDir() + ": the disk is full)" + kRestore;
     },
     false, true},
    {"the books are a folder", "books-a-folder",
     [](const Install& inst) -> std::shared_ptr<void> {
       makeDirs(inst.path("data\\app.db"));
       return nullptr;
     },
     [](const Install& inst) {
       return "The books server stopped: the books file " + inst.path("data\\app.db") +
              " is a folder. Move it away or rename it, then start the program again: new books "
              "are made in its place, or put a copy of your newest backup there, named app.db.";
     },
     false},
    {"the books come from a newer version", "books-newer",
     [](const Install& inst) -> std::shared_ptr<void> {
       makeDirs(inst.dataDir());
       booksOfVersion(inst, inst.path("data\\app.db"), 7);
       return nullptr;
     },
     [](const Install& inst) {
       return "The books server stopped: the books file " + inst.path("data\\app.db") +
              " was written by a newer version of this program (books of version 7; this version "
              "reads up to 2), and was left as it is. Install the newest version, then start the "
              "program again.";
     },
     false},
    {"the books are read-only", "books-read-only",
     [](const Install& inst) {
       return onDataDisk(inst, "ro", false, booksOfVersion(inst, inst.path("logs\\books.db"), 2));
     },
     [](const Install& inst) {
       return "The books server stopped: the data folder " + inst.dataDir() +
              " cannot be written (attempt to write a readonly database)" + kCannotWrite;
     },
     false, true},
    {"the data folder is read-only", "data-folder-read-only",
     [](const Install& inst) { return onDataDisk(inst, "ro", false); },
     [](const Install& inst) {
       return "The books server stopped: the data folder " + inst.dataDir() +
              " cannot be written (unable to open database file). Make sure it is a folder, that "
              "it is not read-only and that your Windows account may change files in it, then "
              "start the program again.";
     },
     false, true},
    {"the disk is full", "disk-full",
     [](const Install& inst) { return onDataDisk(inst, "rw", true); },
     [](const Install& inst) {
       return "The books server stopped: the disk that holds " + inst.dataDir() +
              " is full (database or disk is full). Free some space on it, then start the "
              "program again.";
     },
     false, true},
};

bool hasWarningMarker(const std::string& line) {
  for (const auto& m : kWarningMarkers)
    if (line.find(m) != std::string::npos) return true;
  return false;
}

// The lines between a box's fixed head and its fixed foot; fails the test
// when the text does not have that frame.
std::vector<std::string> linesBetween(const std::string& text, const std::string& head,
                                      const std::string& foot) {
  const bool framed = text.size() >= head.size() + foot.size() && text.rfind(head, 0) == 0 &&
                      text.compare(text.size() - foot.size(), foot.size(), foot) == 0;
  EXPECT_TRUE(framed) << text;
  if (!framed) return {};
  return splitLines(text.substr(head.size(), text.size() - head.size() - foot.size()));
}

// The lines of a box less the launcher's own line before the server's, which
// must be there when the case has one.
std::vector<std::string> lessTheLaunchersWords(std::vector<std::string> shown, const Failure& f,
                                               const Install& inst) {
  if (!f.launcherWords) return shown;
  EXPECT_FALSE(shown.empty());
  if (shown.empty()) return shown;
  EXPECT_EQ(shown.front(), f.launcherWords(inst));
  shown.erase(shown.begin());
  return shown;
}

void expectTheServersOwnLines(const std::vector<std::string>& shown, const Failure& f,
                              const Install& inst) {
  const std::string log = readFile(inst.path("data\\server-errors.log")).value_or("");
  if (f.warnsFirst) {
    for (const auto& m : kWarningMarkers) EXPECT_NE(log.find(m), std::string::npos) << log;
  }
  std::vector<std::string> logLines = splitLines(log);
  for (auto& l : logLines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  ASSERT_FALSE(shown.empty());
  EXPECT_LE(shown.size(), 8u);
  EXPECT_EQ(shown.back(), f.lastLine(inst));
  for (const auto& line : shown) {
    EXPECT_FALSE(hasWarningMarker(line)) << line;
    EXPECT_NE(std::find(logLines.begin(), logLines.end(), line), logLines.end())
        << "not a line of the error log: " << line;
  }
  // Each of these failures is said in words of its own, with nothing above
  // it (a stack trace, the runtime's warnings) to push it out of the box.
  EXPECT_EQ(shown, std::vector<std::string>{f.lastLine(inst)}) << log;
}

TEST(EndToEndFailure, TheBoxesShowTheServersFailureLinesAndNotTheRuntimesWarnings) {
  const bool canMount = mountsAllowed();
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.name);
    if (f.mounts && !canMount) {
      std::printf("not tried, no file system can be mounted here: %s\n", f.name.c_str());
      continue;
    }
    stopAnyPrimary();
    Install inst("E2E Failure");
    ASSERT_TRUE(makeReal(inst));
    const auto keep = f.arrange(inst);
    const std::string errorLog = inst.path("data\\server-errors.log");
    const std::string app = testAppName();

    Proc primary = inst.launch({"--background"});
    ASSERT_TRUE(primary);
    HWND stopped = waitMessageBox(primary.pid, 60s);
    ASSERT_TRUE(stopped) << "no box; error log: " << readFile(errorLog).value_or("");
    const std::string stoppedText = boxText(stopped);
    EXPECT_TRUE(screenshot("failure-" + f.picture + "-stopped.png"));
    pressOk(stopped);
    noteArtifact("failure-boxes.txt", f.name + ":\n" + stoppedText);
    expectTheServersOwnLines(
        lessTheLaunchersWords(
            linesBetween(stoppedText, app + " stopped unexpectedly.\n\n",
                         "\n\nUse \"Open " + app +
                             "\" in the tray menu to start it again. Your books are not affected. "
                             "If it keeps happening, send the file " + errorLog + " to " +
                             VORNA_E2E_SUPPORT + "."),
            f, inst),
        f, inst);
    EXPECT_TRUE(inst.waitLog("server ended: exit status 1", 5s));

    // The launcher went on waiting for the port; when its wait runs out it
    // shows the same lines once more.
    HWND notStarted = waitMessageBox(primary.pid, 60s);
    ASSERT_TRUE(notStarted);
    const std::string notStartedText = boxText(notStarted);
    EXPECT_TRUE(screenshot("failure-" + f.picture + "-not-started.png"));
    pressOk(notStarted);
    noteArtifact("failure-boxes.txt", f.name + ":\n" + notStartedText);
    expectTheServersOwnLines(
        lessTheLaunchersWords(
            linesBetween(notStartedText, app + " could not start.\n\n",
                         "\n\nPlease run the latest setup again. Your books are not affected. If "
                         "it still does not start, send the file " + errorLog + " to " +
                         VORNA_E2E_SUPPORT + "."),
            f, inst),
        f, inst);
    // The log keeps the address for support.
    if (f.launcherWords) {
      EXPECT_GE(inst.logCount("another program answers at [::1]:" + testPort()), 1);
    }

    EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
    ASSERT_TRUE(primary.waitExit(15s));
    EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.dir()).empty(); }, 5s));
    EXPECT_EQ(startedPids(inst).size(), 1u);
  }
}

// A data folder made read-only after an earlier start: the launcher cannot
// empty the error log for this start, and the server, whose standard error
// then goes nowhere, stops. Both boxes say that the log could not be opened,
// in the system's words, and never show the earlier start's lines that the
// file still holds; the launcher log (kept writable elsewhere) says it too.
TEST(EndToEndFailure, AReadOnlyDataFolderIsSaidInBothBoxesInsteadOfAnEarlierStartsLines) {
  if (!mountsAllowed()) {
    std::printf("not tried, no file system can be mounted here\n");
    return;
  }
  stopAnyPrimary();
  Install inst("E2E Stale Log");
  ASSERT_TRUE(makeReal(inst));
  const std::string earlier = "an earlier start's last words";
  const auto disk = onDataDisk(inst, "ro", false, {}, earlier + "\n");
  const std::string errorLog = inst.path("data\\server-errors.log");
  ASSERT_EQ(readFile(errorLog), earlier + "\n");
  const std::string app = testAppName();

  Proc primary = inst.launch({"--background"});
  ASSERT_TRUE(primary);
  HWND stopped = waitMessageBox(primary.pid, 60s);
  ASSERT_TRUE(stopped) << "no box";
  const std::string stoppedText = boxText(stopped);
  pressOk(stopped);
  HWND notStarted = waitMessageBox(primary.pid, 60s);
  ASSERT_TRUE(notStarted) << "no box after the wait";
  const std::string notStartedText = boxText(notStarted);
  pressOk(notStarted);

  // The system's words, as the launcher's own open of the file met them.
  std::string why;
  const std::string logged = "cannot open " + errorLog + ": ";
  for (const auto& m : inst.logMessages())
    if (m.rfind(logged, 0) == 0) why = m.substr(logged.size());
  ASSERT_FALSE(why.empty()) << "the launcher log does not say that the error log could not be opened";
  EXPECT_EQ(why, systemMessage(ERROR_ACCESS_DENIED));
  const std::vector<std::string> said{"The error log could not be opened for this start: " + why};
  EXPECT_EQ(linesBetween(stoppedText, app + " stopped unexpectedly.\n\n",
                         "\n\nUse \"Open " + app +
                             "\" in the tray menu to start it again. Your books are not affected. "
                             "If it keeps happening, send the file " + errorLog + " to " +
                             VORNA_E2E_SUPPORT + "."),
            said);
  EXPECT_EQ(linesBetween(notStartedText, app + " could not start.\n\n",
                         "\n\nPlease run the latest setup again. Your books are not affected. If "
                         "it still does not start, send the file " + errorLog + " to " +
                         VORNA_E2E_SUPPORT + "."),
            said);
  EXPECT_EQ(readFile(errorLog), earlier + "\n") << "the read-only folder changed";

  EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
  ASSERT_TRUE(primary.waitExit(15s));
}

}  // namespace
}  // namespace vorna::test
