// "--backup" with the real launcher: what lands in Documents, what the log
// says, what Explorer is asked to show and what the user is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "backup/backup_world.h"
#include "platform/text.h"

namespace vorna::test {
namespace {

// Compared with the whole text of the box, so a new wording in the launcher has to be matched
// here. The launcher still ends with exit code 0 after this box, because takeLastBox checks that
// too.
const std::string kFailed =
    "The backup failed. Please try again or use Backup & Restore inside the program.";

// The one backup file in the folder; fails the test unless there is exactly one,
// properly named for a time between `from` and now.
std::string onlyBackup(const std::string& folder, const std::string& from) {
  // filesIn lists hidden files as well, so a claim or a partial file left beside the backup also
  // breaks the count of one.
  const auto files = filesIn(folder);
  EXPECT_EQ(files.size(), 1u) << "files in " << folder;
  // EXPECT_EQ lets the function go on, so this return keeps files[0] from being read in an empty
  // list. Callers stop on the empty string with their own ASSERT_FALSE.
  if (files.size() != 1) return {};
  EXPECT_TRUE(isBackupName(files[0], testStem(), from, stampNow())) << files[0];
  return folder + "\\" + files[0];
}

TEST(Backup, WithoutBooksOnlyTellsSo) {
  BackupWorld w;
  Proc p = w.startBackup();
  ASSERT_TRUE(p);
  // BackupWorld makes the data folder but no app.db in it, so it is the missing file, not a
  // missing folder, that leads to this box.
  EXPECT_EQ(takeLastBox(p), "No books found in " + w.inst.dataDir() + ". Nothing to back up.");
  EXPECT_FALSE(fileExists(w.backupsFolder()));
  EXPECT_TRUE(w.inst.logLines().empty());
  EXPECT_TRUE(w.explorerCalls().empty());
}

TEST(Backup, ScriptThatSucceedsMakesTheBackupAndShowsIt) {
  BackupWorld w;
  const std::string books = booksContent(70000);
  ASSERT_TRUE(writeFile(w.books(), books));
  writeFile(w.inst.path("backup.js"), "record\ncopy\nexit 0\n");
  // Taken before the start, so the launcher's stamp cannot be earlier. With stampNow() read after
  // the box as the upper end, the range holds however long the run takes.
  const std::string from = stampNow();
  // The probe shows that the launcher's environment reaches the script. The other two are unset so
  // that a value from the test's own environment is not taken for one the launcher added for the
  // script.
  Proc p = w.startBackup({{"VORNA_BACKUP_PROBE", "seen"},
                          {"DATA_DIR", std::nullopt},
                          {"VORNA_LAUNCHER", std::nullopt}});
  ASSERT_TRUE(p);
  const std::string box = takeLastBox(p);

  const std::string dest = onlyBackup(w.backupsFolder(), from);
  ASSERT_FALSE(dest.empty());
  EXPECT_EQ(readFile(dest), books);
  EXPECT_EQ(box, "Backup saved:\n" + dest + kSavedTail);
  EXPECT_TRUE(w.inst.logLines().empty()) << "a successful backup logs nothing";

  // Explorer, found on PATH, gets "/select,<file>" as one quoted argument.
  const auto calls = w.explorerCalls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string wholeArg = " \"/select," + dest + "\"";
  // The raw command line is checked because splitting hides where the quotes stand: /select,"C:\a
  // b.db" and "/select,C:\a b.db" split into the same argument. The size comparison comes first to
  // keep the unsigned subtraction from wrapping, and it also demands a program name in front.
  EXPECT_TRUE(calls[0].size() > wholeArg.size() &&
              calls[0].compare(calls[0].size() - wholeArg.size(), wholeArg.size(), wholeArg) == 0)
      << calls[0];
  const auto args = splitCommandLine(calls[0]);
  ASSERT_EQ(args.size(), 2u) << calls[0];
  EXPECT_EQ(args[1], "/select," + dest);

  // The script ran in the installation folder with the three paths, its
  // streams on the null device and the launcher's own environment.
  const auto record = readFile(w.inst.path("backup.js.record"));
  ASSERT_TRUE(record);
  const auto lines = splitLines(*record);
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  // The count takes in the runtime itself as argument 0, followed by the script, the books and the
  // destination.
  EXPECT_TRUE(has("argc=4"));
  EXPECT_TRUE(has("arg1=" + w.inst.path("backup.js")));
  EXPECT_TRUE(has("arg2=" + w.books()));
  EXPECT_TRUE(has("arg3=" + dest));
  EXPECT_TRUE(has("cwd=" + w.inst.dir()));
  for (const char* stream : {"stdin", "stdout", "stderr"})
    EXPECT_TRUE(has(std::string(stream) + "=char")) << stream << " is not the null device";
  EXPECT_TRUE(has("env=VORNA_BACKUP_PROBE=seen"));
  // rfind with position 0 matches only at the start of the line, so a result other than 0 means
  // that the line does not begin with that variable.
  for (const auto& l : lines)
    for (const char* serverOnly : {"env=DATA_DIR=", "env=VORNA_LAUNCHER=", "env=HOST="})
      EXPECT_NE(l.rfind(serverOnly, 0), 0u) << l;
}

TEST(Backup, FailingScriptIsFollowedByAPlainCopy) {
  struct Case {
    const char* exit;
    const char* logged;
  };
  // A small exit status is expected in decimal, one with the high bit set in hexadecimal.
  const Case cases[] = {
      {"exit 1", "backup.js failed: exit status 1, copying file"},
      {"exit 0xC0000005", "backup.js failed: exit status 0xc0000005, copying file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    // Each case needs a world of its own: in a shared one the second case would find two backups
    // and two log messages.
    BackupWorld w;
    const std::string books = booksContent(150000);
    ASSERT_TRUE(writeFile(w.books(), books));
    // The script leaves a destination cut short before it fails.
    writeFile(w.inst.path("backup.js"), std::string("partial 1000\n") + c.exit + "\n");
    const std::string from = stampNow();
    Proc p = w.startBackup();
    ASSERT_TRUE(p);
    const std::string box = takeLastBox(p);

    EXPECT_EQ(w.inst.logMessages(), std::vector<std::string>{c.logged});
    const std::string dest = onlyBackup(w.backupsFolder(), from);
    ASSERT_FALSE(dest.empty());
    EXPECT_EQ(readFile(dest), books) << "the plain copy replaces what the script left";
    EXPECT_EQ(box, "Backup saved:\n" + dest + kSavedTail);
    EXPECT_EQ(w.explorerCalls().size(), 1u);
  }
}

TEST(Backup, MissingRuntimeIsLoggedAndTheFileCopied) {
  BackupWorld w;
  const std::string books = booksContent(1000);
  ASSERT_TRUE(writeFile(w.books(), books));
  // With no runtime the script never starts, so the log carries the system's error text in place
  // of an exit status. systemMessage supplies that text, which keeps the test free of its exact
  // wording.
  w.inst.removeRuntime();
  const std::string from = stampNow();
  Proc p = w.startBackup();
  ASSERT_TRUE(p);
  const std::string box = takeLastBox(p);

  EXPECT_EQ(
      w.inst.logMessages(),
      std::vector<std::string>{"backup.js failed: fork/exec " + w.inst.path("runtime\\node.exe") +
                               ": " + systemMessage(ERROR_FILE_NOT_FOUND) + ", copying file"});
  const std::string dest = onlyBackup(w.backupsFolder(), from);
  ASSERT_FALSE(dest.empty());
  EXPECT_EQ(readFile(dest), books);
  EXPECT_EQ(box, "Backup saved:\n" + dest + kSavedTail);
}

TEST(Backup, EmptyBooksWithAFailingScriptEndInTheFailureBox) {
  BackupWorld w;
  ASSERT_TRUE(writeFile(w.books(), ""));
  writeFile(w.inst.path("backup.js"), "exit 1\n");
  Proc p = w.startBackup();
  ASSERT_TRUE(p);
  EXPECT_EQ(takeLastBox(p), kFailed);
  EXPECT_EQ(w.inst.logMessages(),
            std::vector<std::string>{"backup.js failed: exit status 1, copying file"});
  // The folder may be empty or hold an empty destination, but no file named as partial and none
  // with content. value_or("x") makes a file that cannot be read fail the comparison too.
  for (const auto& f : filesIn(w.backupsFolder())) {
    EXPECT_EQ(f.find(".partial"), std::string::npos) << f;
    EXPECT_EQ(readFile(w.backupsFolder() + "\\" + f).value_or("x"), "") << f;
  }
  EXPECT_TRUE(w.explorerCalls().empty());
}

TEST(Backup, FailingDocumentsQueryFallsBackToTheProfile) {
  BackupWorld w("Documents that do not exist", false);
  const std::string books = booksContent(3000);
  ASSERT_TRUE(writeFile(w.books(), books));
  const std::string profile = w.inst.path("Profile");
  makeDirs(profile);
  const std::string from = stampNow();
  // USERPROFILE points into the installation folder, so the fallback writes to the test's own
  // Profile\Documents and not to that of the real user.
  Proc p = w.startBackup({{"USERPROFILE", profile}});
  ASSERT_TRUE(p);
  const std::string box = takeLastBox(p);

  const std::string dest = onlyBackup(w.backupsFolder(profile + "\\Documents"), from);
  ASSERT_FALSE(dest.empty());
  EXPECT_EQ(readFile(dest), books);
  EXPECT_EQ(box, "Backup saved:\n" + dest + kSavedTail);
  EXPECT_FALSE(fileExists(w.docs));
}

TEST(Backup, CopyThatFailsPartWayLeavesNoBackup) {
  ASSERT_TRUE(fileExists("Z:\\usr\\bin\\prlimit")) << "the test needs util-linux's prlimit";
  BackupWorld w;
  const std::string books = booksContent(256 * 1024);
  ASSERT_TRUE(writeFile(w.books(), books));
  // The script fails after leaving the start of the file, and the plain copy
  // then runs out of room after 100000 of its 262144 bytes.
  writeFile(w.inst.path("backup.js"), "partial 1000\nexit 1\n");
  {
    // The limit lies between the two writes: the script's 1000 bytes fit under 100000, while the
    // copy of 262144 does not. So the script fails by its own exit status and only the plain copy
    // meets the limit.
    Proc p = w.startBackupWithFileLimit(100000);
    ASSERT_TRUE(p) << "the launcher did not start";
    EXPECT_EQ(takeLastBox(p), kFailed);
  }
  EXPECT_EQ(w.inst.logMessages(),
            std::vector<std::string>{"backup.js failed: exit status 1, copying file"});
  EXPECT_EQ(filesIn(w.backupsFolder()), std::vector<std::string>{})
      << "neither the script's cut file nor a part of the copy may stay";

  // With room enough the same installation backs up completely.
  const std::string from = stampNow();
  // backup.js is unchanged and fails again, so this run also ends in the plain copy. Its 262144
  // bytes now fit under the limit of 1048576.
  Proc again = w.startBackupWithFileLimit(1024 * 1024);
  ASSERT_TRUE(again);
  const std::string box = takeLastBox(again);
  const std::string dest = onlyBackup(w.backupsFolder(), from);
  ASSERT_FALSE(dest.empty());
  EXPECT_EQ(readFile(dest), books);
  EXPECT_EQ(box, "Backup saved:\n" + dest + kSavedTail);
  EXPECT_EQ(w.explorerCalls().size(), 1u) << "only the complete backup is shown";
}

TEST(Backup, OverlappingBackupsRunSideBySideUnderNamesOfTheirOwn) {
  BackupWorld w;
  const std::string books = booksContent(20000);
  ASSERT_TRUE(writeFile(w.books(), books));
  // Each script waits until both have started: neither backup waits for the other.
  writeFile(w.inst.path("backup.js"), "mark start\nawait\ncopy\nmark end\nexit 0\n");
  Proc a = w.startBackup();
  Proc b = w.startBackup();
  ASSERT_TRUE(a && b);
  const std::string marks = w.inst.path("backup.js.marks");
  // Two marks while neither script can get past "await" mean that both are running at once. Were
  // the backups run one after the other, the second mark would not come and the wait would time
  // out.
  const bool bothStarted = waitUntil(
      [&] { return splitLines(readFile(marks).value_or("")).size() == 2; }, 60s);
  // Written before the assertion below, so that a script already waiting is released even when the
  // test is about to fail.
  writeFile(w.inst.path("backup.js.go"), "");
  ASSERT_TRUE(bothStarted) << "one script waited for the other: "
                           << readFile(marks).value_or("(no marks)");

  const std::string textA = takeLastBox(a), textB = takeLastBox(b);
  const auto lines = splitLines(readFile(marks).value_or(""));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 6), "start ");
  EXPECT_EQ(lines[1].substr(0, 6), "start ");

  const auto files = filesIn(w.backupsFolder());
  ASSERT_EQ(files.size(), 2u) << "nothing but the two backups stays";
  for (const auto& f : files) {
    // The lower end is all zeros, which sorts before every real stamp, so only the form of the
    // name and the upper end are checked here.
    EXPECT_TRUE(isBackupName(f, testStem(), "00000000-000000", stampNow())) << f;
    EXPECT_EQ(readFile(w.backupsFolder() + "\\" + f), books) << f;
  }
  // The texts differ only by the path in them, so unequal texts mean unequal file names.
  EXPECT_NE(textA, textB);
  for (const auto& t : {textA, textB}) EXPECT_EQ(t.rfind("Backup saved:\n", 0), 0u) << t;
}

TEST(Backup, AHungScriptHoldsUpOnlyItsOwnBackup) {
  BackupWorld w;
  const std::string books = booksContent(30000);
  ASSERT_TRUE(writeFile(w.books(), books));
  // Each run leaves the start of its destination; the first then never ends.
  writeFile(w.inst.path("backup.js"), "partial 100\nhangfirst\ncopy\nexit 0\n");
  const std::string from = stampNow();
  Proc hung = w.startBackup();
  ASSERT_TRUE(hung);
  ASSERT_TRUE(waitUntil([&] { return fileExists(w.inst.path("backup.js.hung")); }, 30s))
      << "the first script did not start";
  // The folder holds both the cut file and its claim at this point. isBackupName picks out the
  // first, since ".claim" makes the other name too long.
  const auto hungFiles = filesIn(w.backupsFolder());
  std::string hungName;
  for (const auto& f : hungFiles)
    if (isBackupName(f, testStem(), from, stampNow())) hungName = f;
  ASSERT_FALSE(hungName.empty()) << "the hung script's destination is missing";
  // Its name is claimed, by a hidden file, for as long as the backup runs.
  const std::string claim = w.backupsFolder() + "\\" + hungName + ".claim";
  const DWORD claimAttributes = GetFileAttributesW(platform::toWide(claim).c_str());
  ASSERT_NE(claimAttributes, INVALID_FILE_ATTRIBUTES) << "no claim on " << hungName;
  EXPECT_TRUE(claimAttributes & FILE_ATTRIBUTE_HIDDEN);

  // Started while the first hangs, the second backup ends as usual.
  Proc next = w.startBackup();
  ASSERT_TRUE(next);
  const std::string box = takeLastBox(next);
  ASSERT_EQ(box.rfind("Backup saved:\n", 0), 0u) << box;
  // "Backup saved:\n" is 14 characters long, so the path starts at 14 and ends where kSavedTail
  // begins. The assertion above makes sure that the prefix is there.
  const std::string dest = box.substr(14, box.size() - 14 - kSavedTail.size());
  EXPECT_NE(dest, w.backupsFolder() + "\\" + hungName) << "both got one name";
  EXPECT_EQ(readFile(dest), books);
  EXPECT_TRUE(
      isBackupName(dest.substr(w.backupsFolder().size() + 1), testStem(), from, stampNow()))
      << dest;
  // The hung backup's own file is as its script left it, and it still waits.
  EXPECT_EQ(readFile(w.backupsFolder() + "\\" + hungName), books.substr(0, 100));
  EXPECT_TRUE(hung.running());
  EXPECT_TRUE(messageBoxesOf(hung.pid).empty());
  EXPECT_TRUE(w.inst.logLines().empty());

  // Ended from outside, the hung launcher leaves no trace of its claim.
  hung.kill();
  ASSERT_TRUE(hung.waitExit(15s));
  std::vector<std::string> want = {hungName, dest.substr(w.backupsFolder().size() + 1)};
  // Both lists are sorted because the order in which a folder lists its files is not fixed.
  std::sort(want.begin(), want.end());
  // Polled, as the claim may disappear a moment after the process has ended. The whole list has to
  // match, so a claim that stays would make three names and fail.
  EXPECT_TRUE(waitUntil(
      [&] {
        auto files = filesIn(w.backupsFolder());
        std::sort(files.begin(), files.end());
        return files == want;
      },
      15s))
      << "files left: " << filesIn(w.backupsFolder()).size();
}

TEST(Backup, BackupsWithinOneSecondGetNamesOfTheirOwn) {
  BackupWorld w;
  const std::string books = booksContent(5000);
  ASSERT_TRUE(writeFile(w.books(), books));
  // The plain copy, so no script's time spreads the backups apart.
  w.inst.removeRuntime();
  std::vector<Proc> runs;
  // All three are started before any box is answered, so that the runs overlap and are likely to
  // fall into the same second.
  for (int i = 0; i < 3; ++i) runs.push_back(w.startBackup());
  std::set<std::string> named;
  for (const auto& p : runs) {
    ASSERT_TRUE(p);
    const std::string text = takeLastBox(p);
    ASSERT_EQ(text.rfind("Backup saved:\n", 0), 0u) << text;
    // The set drops repeated paths, so a size of 3 proves three different names. Together with
    // three files in the folder, each of them named by a box, every launcher has exactly one file.
    named.insert(text.substr(14, text.size() - 14 - kSavedTail.size()));
  }
  EXPECT_EQ(named.size(), 3u);
  const auto files = filesIn(w.backupsFolder());
  EXPECT_EQ(files.size(), 3u);
  for (const auto& f : files) {
    EXPECT_TRUE(named.count(w.backupsFolder() + "\\" + f)) << f;
    EXPECT_EQ(readFile(w.backupsFolder() + "\\" + f), books) << f;
  }
}

}  // namespace
}  // namespace vorna::test
