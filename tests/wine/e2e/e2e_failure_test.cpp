// The real server failing for real under the launcher: what the user is told
// holds the server's own last words from its error log, never the runtime's
// warning lines that precede them.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "e2e/e2e_world.h"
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

struct Failure {
  std::string name;
  // Prepares the installation; what it returns lives until the case ends.
  std::function<std::shared_ptr<void>(const Install&)> arrange;
  // The server's last line on standard error.
  std::function<std::string(const Install&)> lastLine;
  // Whether the runtime got to write its warning lines before the failure.
  bool warnsFirst;
};

const Failure kFailures[] = {
    {"another program holds the port",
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
    {"the books file is not a database",
     [](const Install& inst) -> std::shared_ptr<void> {
       makeDirs(inst.dataDir());
       EXPECT_TRUE(writeFile(inst.path("data\\app.db"),
                             std::string(4096, 'x') + " these are no books at all\n"));
       return nullptr;
     },
     [](const Install& inst) {
       return "The books server stopped: cannot open the books " + inst.path("data\\app.db") +
              ": file is not a database";
     },
     false},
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
  if (f.warnsFirst) {
    EXPECT_EQ(shown, std::vector<std::string>{f.lastLine(inst)}) << log;
  }
}

TEST(EndToEndFailure, TheBoxesShowTheServersFailureLinesAndNotTheRuntimesWarnings) {
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.name);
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
    pressOk(stopped);
    noteArtifact("failure-boxes.txt", f.name + ":\n" + stoppedText);
    expectTheServersOwnLines(
        linesBetween(stoppedText, app + " stopped unexpectedly.\n\n",
                     "\n\nUse \"Open " + app +
                         "\" in the tray menu to start it again. Your books are not affected. "
                         "If it keeps happening, send the file " + errorLog + " to " +
                         VORNA_E2E_SUPPORT + "."),
        f, inst);
    EXPECT_TRUE(inst.waitLog("server ended: exit status 1", 5s));

    // The launcher went on waiting for the port; when its wait runs out it
    // shows the same lines once more.
    HWND notStarted = waitMessageBox(primary.pid, 60s);
    ASSERT_TRUE(notStarted);
    const std::string notStartedText = boxText(notStarted);
    pressOk(notStarted);
    noteArtifact("failure-boxes.txt", f.name + ":\n" + notStartedText);
    expectTheServersOwnLines(
        linesBetween(notStartedText, app + " could not start.\n\n",
                     "\n\nPlease run the latest setup again. Your books are not affected. If it "
                     "still does not start, send the file " + errorLog + " to " +
                     VORNA_E2E_SUPPORT + "."),
        f, inst);

    EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
    ASSERT_TRUE(primary.waitExit(15s));
    EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.dir()).empty(); }, 5s));
    EXPECT_EQ(startedPids(inst).size(), 1u);
  }
}

}  // namespace
}  // namespace vorna::test
