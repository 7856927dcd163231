// The whole program with the real runtime and the real bookkeeping server,
// started as a user starts it: the page and the API at the program's address,
// an entry that lands in the books, a backup taken while the server runs, the
// stop from a second launcher, and books that outlive the server.
#include <gtest/gtest.h>

#include <chrono>

#include "backup/backup_world.h"
#include "e2e/e2e_world.h"
#include "server/server_fixture.h"

namespace vorna::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kSavedTail =
    "\n\nCopy this file to a USB drive or cloud folder for safe keeping.";

std::string stem() {
  std::string s = testAppName();
  for (auto& c : s) c = (c == ' ') ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

long long msSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Waits for the server's port after a launcher start and notes how long the
// start took; the error log tells why when it never opens.
void waitServer(const Install& inst, Clock::time_point started, const std::string& what) {
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 90s, 20ms))
      << "the server never answered: " << readFile(inst.path("data\\server-errors.log")).value_or("");
  const long long ms = msSince(started);
  noteArtifact("timings.txt", "launcher start to open port, " + what + ": " + std::to_string(ms) + " ms");
}

void expectStopsCleanly(const Install& inst, const Proc& primary) {
  EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
  EXPECT_FALSE(portOpen(testPort()));
  ASSERT_TRUE(primary.waitExit(15s)) << "the primary outlived --stop";
  EXPECT_EQ(primary.exitCode(), 0u);
  EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.dir()).empty(); }, 5s))
      << "left running: " << processesUnder(inst.dir()).size() << " processes of the installation";
  EXPECT_TRUE(inst.waitLog("launcher stopped", 5s));
}

bool loggedBackupFallback(const Install& inst) {
  for (const auto& m : inst.logMessages())
    if (m.rfind("backup.js failed", 0) == 0) return true;
  return false;
}

TEST(EndToEnd, AnEntryPostedOverHttpLandsInTheBooksAndInABackupTakenWhileTheServerRuns) {
  stopAnyPrimary();
  installShellOpenRecorder();
  const std::size_t opensBefore = shellOpened().size();
  Install inst("E2E Bücher & Co");
  ASSERT_TRUE(makeReal(inst));
  ExplorerRecorder explorer(inst);
  const std::string docs = inst.path("Eigene Dokumente");
  makeDirs(docs);
  DocumentsRedirect redirect(docs);

  // From the program's shortcut: no switch, so the program window follows.
  const auto started = Clock::now();
  Proc primary = inst.launch({}, explorer.env());
  ASSERT_TRUE(primary);
  waitServer(inst, started, "new books");
  const auto pids = startedPids(inst);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(imagePath(pids[0]), inst.path("runtime\\node.exe"));
  // The server writes its start line once it listens, a moment after the
  // port has opened.
  EXPECT_TRUE(waitUntil(
      [&] {
        return readFile(inst.path("data\\server.log"))
                   .value_or("")
                   .find("listening on http://127.0.0.1:" + testPort()) != std::string::npos;
      },
      10s));
  // No Edge or Chrome in this Windows: the address goes to the default browser.
  ASSERT_TRUE(waitUntil([&] { return shellOpened().size() > opensBefore; }, 20s));
  EXPECT_EQ(shellOpened().back(), testUrl());

  const HttpAnswer page = httpRequest("GET", "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("<table id=\"balances\">"), std::string::npos) << page.body.substr(0, 400);
  EXPECT_NE(page.body.find("<form method=\"post\" action=\"/entries\">"), std::string::npos);

  const std::string description = "Büroartikel \"A4\" & Toner";
  const HttpAnswer posted = postEntry("2024-05-02", description, "42.17");
  ASSERT_EQ(posted.status, 201u) << posted.body;
  EXPECT_GT(jsonNumber(posted.body, "id"), 0);
  EXPECT_EQ(jsonNumber(posted.body, "amountCents"), 4217);
  const HttpAnswer listed = httpRequest("GET", "/api/entries");
  EXPECT_EQ(listed.status, 200u);
  EXPECT_NE(listed.body.find(R"("description":"Büroartikel \"A4\" & Toner")"), std::string::npos)
      << listed.body;

  // The books themselves, read by a runtime that knows nothing of the server.
  const std::vector<std::string> expected{"2024-05-02|" + description + "|Supplies|Cash|4217"};
  const BooksView books = inspectBooks(inst, inst.path("data\\app.db"));
  ASSERT_EQ(books.failure, "");
  EXPECT_EQ(books.integrity, "ok");
  EXPECT_EQ(books.entries, expected);

  // "--backup" beside the running server, as a scheduled task would run it.
  const std::string from = stampNow();
  Proc backup = inst.launch({"--backup"}, explorer.env());
  ASSERT_TRUE(backup);
  const std::string text = takeLastBox(backup);
  const std::string to = stampNow();
  const std::string folder = docs + "\\" + testAppName() + " Backups";
  const auto files = filesIn(folder);
  ASSERT_EQ(files.size(), 1u) << text;
  const std::string saved = folder + "\\" + files[0];
  EXPECT_TRUE(isBackupName(files[0], stem(), from, to)) << files[0];
  EXPECT_EQ(text, "Backup saved:\n" + saved + kSavedTail);
  // The backup script made the copy, not the launcher's plain file copy.
  EXPECT_FALSE(loggedBackupFallback(inst));
  const BooksView copy = inspectBooks(inst, saved);
  ASSERT_EQ(copy.failure, "");
  EXPECT_EQ(copy.integrity, "ok");
  EXPECT_EQ(copy.entries, expected);
  const auto shown = explorer.calls();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(splitCommandLine(shown[0]).back(), "/select," + saved);
  // The server went on meanwhile.
  EXPECT_EQ(httpRequest("GET", "/api/balances").status, 200u);
  EXPECT_EQ(primary.running(), true);
  EXPECT_TRUE(messageBoxesOf(primary.pid).empty());

  expectStopsCleanly(inst, primary);
  EXPECT_EQ(startedPids(inst).size(), 1u) << "the server was started more than once";
}

TEST(EndToEnd, TheBooksOutliveTheServerAndTheNextStartServesThemAgain) {
  stopAnyPrimary();
  Install inst("E2E Restart");
  ASSERT_TRUE(makeReal(inst));

  auto started = Clock::now();
  Proc first = inst.launch({"--background"});
  ASSERT_TRUE(first);
  waitServer(inst, started, "new books");
  const HttpAnswer posted = postEntry("2024-07-31", "Miete Juli", "950.00", "Rent", "Bank");
  ASSERT_EQ(posted.status, 201u) << posted.body;
  expectStopsCleanly(inst, first);

  // The server was ended without notice; the answered entry is on disk.
  const BooksView books = inspectBooks(inst, inst.path("data\\app.db"));
  ASSERT_EQ(books.failure, "");
  EXPECT_EQ(books.integrity, "ok");
  EXPECT_EQ(books.entries, std::vector<std::string>{"2024-07-31|Miete Juli|Rent|Bank|95000"});

  started = Clock::now();
  Proc second = inst.launch({"--background"});
  ASSERT_TRUE(second);
  waitServer(inst, started, "existing books");
  const HttpAnswer balances = httpRequest("GET", "/api/balances");
  EXPECT_EQ(balances.status, 200u);
  EXPECT_EQ(jsonNumber(balances.body, "totalDebitsCents"), 95000) << balances.body;
  const HttpAnswer page = httpRequest("GET", "/");
  EXPECT_NE(page.body.find("Miete Juli"), std::string::npos);
  expectStopsCleanly(inst, second);
}

}  // namespace
}  // namespace vorna::test
