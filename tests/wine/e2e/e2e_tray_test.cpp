// The tray with the real server behind it: "Back up now" while entries keep
// arriving over HTTP, and pictures of the tray menu and of the program's page
// in a real browser, kept under the build's artifacts folder.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "backup/backup_world.h"
#include "e2e/e2e_world.h"
#include "harness/tray_driver.h"
#include "platform/text.h"
#include "tray/tray_world.h"

namespace vorna::test {
namespace {

std::string writerEntry(int n) { return "2024-06-01|writer " + std::to_string(n) + "|Supplies|Cash|100"; }

// Adds entries over HTTP, one after another, until it is destroyed, and
// keeps the numbers of those the server answered with 201.
class Writer {
 public:
  Writer()
      : thread_([this] {
          for (int n = 1; !stop_; ++n) {
            const HttpAnswer a = postEntry("2024-06-01", "writer " + std::to_string(n), "1.00");
            std::lock_guard lock(mu_);
            if (a.status == 201) answered_.push_back(n);
            else refusals_.push_back(std::to_string(a.status) + " " + a.body);
          }
        }) {}
  ~Writer() { finish(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<int> answered() const {
    std::lock_guard lock(mu_);
    return answered_;
  }
  std::vector<std::string> refusals() const {
    std::lock_guard lock(mu_);
    return refusals_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<int> answered_;
  std::vector<std::string> refusals_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void quitFromTheMenu(const Install& inst, const TrayRun& t) {
  ASSERT_TRUE(clickMenu(t.window, menu::quit));
  ASSERT_TRUE(t.proc.waitExit(20s)) << "the launcher outlived \"Stop and exit\"";
  EXPECT_FALSE(portOpen(testPort()));
  EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.dir()).empty(); }, 5s))
      << "left running: " << processesUnder(inst.dir()).size() << " processes of the installation";
}

TEST(EndToEndTray, BackUpNowWhileEntriesArriveKeepsEveryEntryAnsweredBeforeTheClick) {
  stopAnyPrimary();
  Install inst("E2E Tray Books");
  ASSERT_TRUE(makeReal(inst));
  ExplorerRecorder explorer(inst);
  const std::string docs = inst.path("Documents");
  makeDirs(docs);
  DocumentsRedirect redirect(docs);
  TrayRun t = startTray(inst, explorer.env());
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(waitRunning(90s));

  std::vector<int> beforeClick;
  std::size_t answeredAtBox = 0;
  std::string text;
  {
    Writer writer;
    ASSERT_TRUE(waitUntil([&] { return writer.answered().size() >= 15; }, 60s))
        << "the server answered too few entries: " << writer.answered().size();
    beforeClick = writer.answered();
    ASSERT_TRUE(clickMenu(t.window, menu::backup));
    HWND box = waitMessageBox(t.proc.pid, 90s);
    ASSERT_TRUE(box) << "no box after \"Back up now\"";
    answeredAtBox = writer.answered().size();
    text = boxText(box);
    pressOk(box);
    writer.finish();
    EXPECT_EQ(writer.refusals(), std::vector<std::string>{});
    // Writes went on while the backup ran, or the test proved nothing.
    EXPECT_GT(answeredAtBox, beforeClick.size());
  }

  const std::string saved = savedBackupPath(text);
  ASSERT_NE(saved, "") << text;
  EXPECT_EQ(saved.rfind(docs + "\\" + testAppName() + " Backups\\", 0), 0u) << saved;
  for (const auto& m : inst.logMessages()) EXPECT_NE(m.rfind("backup.js failed", 0), 0u) << m;
  EXPECT_EQ(explorer.calls().size(), 1u);
  const BooksView copy = inspectBooks(inst, saved);
  ASSERT_EQ(copy.failure, "");
  EXPECT_EQ(copy.integrity, "ok");
  const std::set<std::string> inCopy(copy.entries.begin(), copy.entries.end());
  for (int n : beforeClick) EXPECT_TRUE(inCopy.count(writerEntry(n))) << "missing from the backup: " << n;
  // Nothing but what the server had taken in, and nothing twice.
  EXPECT_EQ(inCopy.size(), copy.entries.size());
  const BooksView books = inspectBooks(inst, inst.path("data\\app.db"));
  const std::set<std::string> inBooks(books.entries.begin(), books.entries.end());
  for (const auto& e : copy.entries) EXPECT_TRUE(inBooks.count(e)) << "not in the books: " << e;
  noteArtifact("backup-under-writes.txt",
               "answered before the click: " + std::to_string(beforeClick.size()) +
                   ", in the backup: " + std::to_string(copy.entries.size()) +
                   ", answered when the box came: " + std::to_string(answeredAtBox));

  quitFromTheMenu(inst, t);
}

// ---- pictures ----

// Width and height from a PNG's header, or {0, 0} when it is none.
std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be32 = [&](std::size_t at) {
    unsigned v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(EndToEndTray, PicturesOfTheTrayMenuAndOfTheProgramPageInABrowser) {
  stopAnyPrimary();
  Install inst("E2E Pictures");
  ASSERT_TRUE(makeReal(inst));
  TrayRun t = startTray(inst, {});
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(waitRunning(90s));
  ASSERT_EQ(postEntry("2024-05-01", "Office rent May", "950.00", "Rent", "Bank").status, 201u);
  ASSERT_EQ(postEntry("2024-05-03", "Cash sale", "120.50", "Cash", "Sales").status, 201u);

  // The menu opens at the pointer. Resting just above the icon, the pointer
  // puts the menu where a click on the icon does, and calls up no tooltip
  // that would hide the menu's last item.
  const auto icon = findTrayTip(runningTip());
  ASSERT_TRUE(icon);
  const LONG x = (icon->screen.left + icon->screen.right) / 2;
  ASSERT_TRUE(placePointer({x, icon->screen.top - 4}));
  HWND menu = openTrayMenu(t.window);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(screenshot("e2e-tray-menu.png"));
  dismissMenu(menu);
  ASSERT_TRUE(waitUntil([&] { return !openMenuOf(t.proc.pid); }, 5s));

  // Debian's chromium, headless, with a profile of its own that nothing
  // keeps; as root it runs only without its sandbox.
  const std::string picture = windowsPath(artifactsDir()) + "\\e2e-page.png";
  const std::string work = tempRoot() + "\\chromium-" + std::to_string(GetCurrentProcessId());
  makeDirs(work);
  const std::string status = work + "\\status";
  const std::string browser =
      "timeout 90 chromium --headless --disable-gpu --no-first-run --disable-background-networking "
      "--disable-component-update --disable-sync $sandbox --user-data-dir=\"$profile\" ";
  // The status is written last: the picture and the page are complete by then.
  const std::string script =
      "command -v chromium >/dev/null || { echo missing > " + shQuote(linuxPath(status)) + "; exit 0; }\n"
      "sandbox=; [ \"$(id -u)\" = 0 ] && sandbox=--no-sandbox\n"
      "profile=$(mktemp -d)\n" +
      browser + "--screenshot=" + shQuote(linuxPath(picture)) + " --window-size=1280,900 " +
      testUrl() + "/ >" + shQuote(linuxPath(work + "\\chromium.log")) + " 2>&1 </dev/null\n"
      "rc=$?\n" +
      // The page as the browser built it, to tell the books from an error page.
      browser + "--dump-dom " + testUrl() + "/ >" + shQuote(linuxPath(work + "\\page.html")) +
      " 2>/dev/null </dev/null\n"
      "rm -rf \"$profile\"\n"
      "echo $rc > " + shQuote(linuxPath(status)) + "\n";
  ASSERT_TRUE(writeFile(work + "\\shot.sh", script));
  DeleteFileW(platform::toWide(picture).c_str());
  ASSERT_TRUE(runUnix("sh " + shQuote(linuxPath(work + "\\shot.sh")), 120s));
  ASSERT_TRUE(waitUntil([&] { return fileExists(status); }, 180s)) << "the picture script did not end";
  const std::string result = readFile(status).value_or("");
  ASSERT_NE(result, "missing\n")
      << "chromium is not installed, so the program's page cannot be photographed: "
         "install Debian's package chromium (scripts/setup.sh)";
  EXPECT_EQ(result, "0\n") << readFile(work + "\\chromium.log").value_or("");
  const auto size = pngSize(readFile(picture).value_or(""));
  EXPECT_EQ(size, std::make_pair(1280u, 900u)) << picture;
  const std::string dom = readFile(work + "\\page.html").value_or("");
  EXPECT_NE(dom.find("Office rent May"), std::string::npos) << dom.substr(0, 400);
  EXPECT_NE(dom.find("Cash sale"), std::string::npos);
  removeTree(work);

  quitFromTheMenu(inst, t);
}

}  // namespace
}  // namespace vorna::test
