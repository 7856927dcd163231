// The launcher runs a real node.exe: the server answers at its address and
// the stop leaves no runtime process behind.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "../server/server_fixture.h"

namespace vorna::test {
namespace {

// One HTTP request to 127.0.0.1 at the port; the whole answer, or empty.
std::string httpGet(const std::string& port) {
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(std::stoi(port)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string req = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
    send(s, req.data(), static_cast<int>(req.size()), 0);
    char buf[4096];
    for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  closesocket(s);
  return answer;
}

TEST(RealRuntime, StartsAnswersAndStopsWithoutLeavingAProcess) {
  stopAnyPrimary();
  installShellOpenRecorder();
  Install inst("Real Nöde");
  ASSERT_TRUE(copyFile(windowsPath(VORNA_TEST_REAL_NODE), inst.path("runtime\\node.exe")));
  // The server answers with what the launcher told it.
  inst.setServerScript(
      "require('http').createServer((q, s) => s.end(`port ${process.env.PORT} host "
      "${process.env.HOST} launcher ${process.env.VORNA_LAUNCHER} dir ${process.cwd()}`))"
      ".listen(process.env.PORT, process.env.HOST);\n");

  Proc primary = startPrimary(inst);
  askForServer(inst);
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 60s)) << "node never listened";
  const auto pids = startedPids(inst);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(imagePath(pids[0]), inst.path("runtime\\node.exe"));
  const std::string answer = httpGet(testPort());
  EXPECT_NE(answer.find("port " + testPort() + " host 127.0.0.1 launcher " + testVersion() +
                        " dir " + inst.dir()),
            std::string::npos)
      << answer;

  EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
  EXPECT_FALSE(portOpen(testPort()));
  ASSERT_TRUE(primary.waitExit(15s));
  EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.dir()).empty(); }, 5s))
      << "left running: " << processesUnder(inst.dir()).size();
  EXPECT_TRUE(messageBoxesOf(primary.pid).empty());
}

}  // namespace
}  // namespace vorna::test
