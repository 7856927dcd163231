// The common process start, called directly: what a child receives through
// CreateProcessW (its items, environment, folder, streams and handles), and
// how the system itself splits the command lines the launcher writes.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <random>

#include "../../native/argv_parse.h"
#include "platform/text.h"
#include "server/command_line.h"
#include "server/process.h"
#include "server_fixture.h"

namespace vorna::test {
namespace {

using platform::toUtf8;
using platform::toWide;
using platform::UniqueHandle;

// The system's own split of a command line.
std::vector<std::string> systemSplit(const std::string& line) {
  // The items point into one block that the system allocated and argv owns, so each is copied out
  // as UTF-8 while argv still lives. A failed split gives an empty list.
  int argc = 0;
  platform::UniqueLocal argv(CommandLineToArgvW(toWide(line).c_str(), &argc));
  std::vector<std::string> out;
  for (int i = 0; argv && i < argc; ++i) out.push_back(toUtf8(static_cast<wchar_t**>(argv.get())[i]));
  return out;
}

// A scratch folder with a copy of the stand-in in a path with blanks and
// non-ASCII letters; removed with everything in it.
class ProcessStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates tests of one process that begin within the same clock tick, as
    // GetTickCount64 moves in steps of 10 to 16 ms.
    static std::atomic<int> n{0};
    // Process ids come round again; the time keeps folders of earlier runs apart.
    dir_ = tempRoot() + "\\proc " + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64()) + "-" + std::to_string(n++) + " Prö gräm";
    removeTree(dir_);
    makeDirs(dir_);
    standin_ = dir_ + "\\stand in.exe";
    // A fatal failure here makes googletest skip the test body, so no test runs without its
    // program; TearDown still runs.
    ASSERT_TRUE(copyFile(standinsDir() + "\\server_standin.exe", standin_))
        << "error " << GetLastError() << " copying the stand-in to " << standin_;
  }
  void TearDown() override {
    // Windows does not delete the image of a running program, so children started from the folder
    // have to end before the tree can go.
    killProcessesUnder(dir_);
    removeTree(dir_);
  }

  // A script that records and ends, so no child outlives the test.
  std::string script(const std::string& name = "s.js") {
    // The record lands beside the script, as s.js.record. A test that starts two children gives
    // each script its own name, or the second wait could read the first child's record.
    const std::string path = dir_ + "\\" + name;
    writeFile(path, "record\nexit 0\n");
    return path;
  }

  // Starts the child and waits for the record its script (the first argument) makes.
  Record run(ChildStart request) {
    Child child;
    const MaybeError e = startChild(request, child);
    EXPECT_FALSE(e) << e->message;
    if (e) return {};
    EXPECT_NE(child.pid, 0u);
    // The child has to end before the record is read: waitRecord returns as soon as the file can
    // be read, even if the child were still writing it.
    EXPECT_EQ(WaitForSingleObject(child.process.get(), 60000), WAIT_OBJECT_0);
    return waitRecord(request.args.at(0), 1s);
  }

  std::string dir_;
  std::string standin_;
};

const std::vector<std::string> kHostile = {
    "plain", "", "two words", "tab\there", " lead", "trail ", "a\"b", "\"", "\"\"",
    "say \"hi\"", "a\\b", "a\\\\b", "a\\\"b", "a\\\\\"b", "trailing\\", "trailing\\\\",
    "C:\\Program Files\\", "C:\\Program Files\\\\", "\\", "\\ ", " \\", "\\\"",
    "Bücher Straße", "日本語\\\"", "--app=http://localhost:3000", "ÿ \"\\\\\" z\\",
};

TEST_F(ProcessStart, HostileArgumentsReachTheChildUnchanged) {
  ChildStart request;
  request.program = standin_;
  request.args = {script()};
  request.args.insert(request.args.end(), kHostile.begin(), kHostile.end());
  const Record r = run(request);
  // 28 here: the program, the script and 26 hostile items. A wrong count ends the test at once,
  // since the items would then be compared with the wrong neighbours.
  ASSERT_EQ(r.get("argc"), std::to_string(request.args.size() + 1));
  EXPECT_EQ(r.get("arg0"), standin_);
  for (std::size_t i = 0; i < request.args.size(); ++i)
    EXPECT_EQ(r.get("arg" + std::to_string(i + 1)), request.args[i]) << "item " << i;
  // Ties the line of a real start to commandLine(), so the random round trips of the next test,
  // which start no child, count for real starts too.
  EXPECT_EQ(r.get("cmdline"), commandLine(standin_, request.args));
  // The system's own splitting gives the same items back.
  std::vector<std::string> all = {standin_};
  all.insert(all.end(), request.args.begin(), request.args.end());
  EXPECT_EQ(systemSplit(r.get("cmdline")), all);
}

TEST_F(ProcessStart, QuotingRoundTripsThroughTheSystemsSplitting) {
  // Strings instead of single characters, because é takes two bytes in UTF-8 and picking them
  // apart would give invalid text.
  const std::string alphabet[] = {"\\", "\"", " ", "\t", "a", "é"};
  // A fixed seed repeats the same lines on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    // One to four items of zero to eight picks each, so empty items occur as well.
    std::vector<std::string> args(1 + rng() % 4);
    for (auto& a : args)
      for (std::size_t n = rng() % 9; n; --n) a += alphabet[rng() % std::size(alphabet)];
    // The program stays fixed: the system splits the first item by simpler rules, without escapes,
    // and a Windows path cannot hold a quote anyway.
    const std::string line = commandLine("C:\\x y\\p.exe", args);
    std::vector<std::string> want = {"C:\\x y\\p.exe"};
    want.insert(want.end(), args.begin(), args.end());
    ASSERT_EQ(systemSplit(line), want) << line;
  }
}

TEST_F(ProcessStart, ReferenceSplitterAgreesWithTheSystem) {
  // No expected items are written down; the system's answer is the reference. For example, p
  // a\\\"b c d gives a\"b as its second item: three backslashes before a quote make one backslash
  // and a literal quote. In the first item a backslash never escapes, so "C:\a\" ends at its
  // second quote.
  const char* lines[] = {
      R"(p "abc" d e)", R"(p a\\\b d"e f"g h)", R"(p a\\\"b c d)", R"(p a\\\\"b c" d e)",
      R"(p a"b"" c d)", R"(p """)", R"(p """")", R"(p """""" x)", "p \t  x\t\ty  ",
      R"(p "")", R"(p "unterminated)", R"("C:\a b\p.exe" x)", R"("C:\a\"x)",
      R"(C:\a\p.exe"q x)", "p", R"(p a""b)", R"(p "a""b")", R"(p "a"""b")", R"(p \\"a b")",
  };
  for (const char* l : lines) EXPECT_EQ(parseCommandLine(l), systemSplit(l)) << "line: " << l;

  // Random lines of the characters the rules are about.
  const char alphabet[] = {'a', ' ', '\t', '"', '\\'};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    // Two rounds in three start with a plain program, which puts the random part into the
    // arguments. The third lets it form the program item, where the other rules apply.
    std::string line = round % 3 ? "p " : "";
    for (std::size_t n = 1 + rng() % 14; n; --n) line += alphabet[rng() % std::size(alphabet)];
    if (line.find_first_not_of(" \t") == std::string::npos) continue;  // the system's own path
    ASSERT_EQ(parseCommandLine(line), systemSplit(line)) << "line: [" << line << "]";
  }
}

TEST_F(ProcessStart, BareNameIsLookedUpOnThePathNeverInTheCurrentFolder) {
  // Both folders get the same program under the same name, so only the path the child records
  // tells which copy was started.
  const std::string cwdDir = dir_ + "\\current", pathDir = dir_ + "\\on path";
  makeDirs(cwdDir);
  makeDirs(pathDir);
  ASSERT_TRUE(copyFile(standin_, cwdDir + "\\vornaprobe.exe"));
  ASSERT_TRUE(copyFile(standin_, pathDir + "\\vornaprobe.exe"));

  wchar_t oldCwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, oldCwd);
  // 32767 characters is the longest value a variable can have. The call returns the length without
  // the final zero, and resize cuts the buffer to it.
  std::wstring oldPath(32768, L'\0');
  oldPath.resize(GetEnvironmentVariableW(L"PATH", oldPath.data(), 32768));
  ASSERT_TRUE(SetCurrentDirectoryW(toWide(cwdDir).c_str()));
  // Folder and PATH belong to the whole test process, so they are put back on each way out, a
  // failed ASSERT included. This also happens before TearDown, which could not remove a folder
  // that is still the current one.
  platform::ScopeExit restore([&] {
    SetCurrentDirectoryW(oldCwd);
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
  });

  // Relative entries and "." would search below or in the current folder.
  SetEnvironmentVariableW(L"PATH", toWide(".;current;;\"" + pathDir + "\";" + toUtf8(oldPath)).c_str());
  // The right folder comes after ".", a relative name and an empty entry, and stands in quotes.
  // The search has to pass over the first three and strip the quotes to find it.
  ChildStart request;
  request.program = "vornaprobe.exe";
  request.args = {script()};
  const Record r = run(request);
  EXPECT_EQ(r.get("arg0"), pathDir + "\\vornaprobe.exe");

  // Only in the current folder: not found.
  SetEnvironmentVariableW(L"PATH", (L".;" + oldPath).c_str());
  // CreateProcessW, left to search for a bare name itself, would by default look in the current
  // folder and start this copy.
  Child child;
  const MaybeError e = startChild(request, child);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "fork/exec vornaprobe.exe: " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(child.process);
}

TEST_F(ProcessStart, FailedStartNamesTheProgramAndTheSystemsMessage) {
  Child child;
  ChildStart missing;
  // The folder runtime does not exist either, hence "path not found" and not "file not found".
  missing.program = dir_ + "\\runtime\\node.exe";
  MaybeError e = startChild(missing, child);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "fork/exec " + missing.program + ": " +
                            systemMessage(ERROR_PATH_NOT_FOUND))
      << e->message;

  ChildStart notAProgram;
  notAProgram.program = script("text.exe");
  e = startChild(notAProgram, child);
  ASSERT_TRUE(e);
  // Only the beginning and a tail that is not empty are checked, so the test does not depend on
  // which error the system gives for a file that is no program.
  EXPECT_EQ(e->message.rfind("fork/exec " + notAProgram.program + ": ", 0), 0u) << e->message;
  EXPECT_GT(e->message.size(), ("fork/exec " + notAProgram.program + ": ").size());
  EXPECT_FALSE(child.process);
}

TEST_F(ProcessStart, GivenEnvironmentIsMadeUniqueAndSorted) {
  wchar_t sysRoot[MAX_PATH] = {};
  GetEnvironmentVariableW(L"SYSTEMROOT", sysRoot, MAX_PATH);
  ChildStart request;
  request.program = standin_;
  request.args = {script()};
  // Names differing only in case count as one, and the last entry wins with its own spelling: b=2
  // and B=4 leave B=4, A=1 and a=3 leave a=3. Sorting by lower-cased name puts _u before a;
  // upper-cased, it would follow Zz. SYSTEMROOT is not given, yet the child must have it.
  request.environment = std::vector<std::string>{"b=2", "Path=C:\\windows", "A=1", "a=3",
                                              "Zz=Ünï", "=Q:=Q:\\x", "B=4", "_u=5"};
  const Record r = run(request);
  std::vector<std::string> mine;
  // These names are not in the given list and would upset the exact comparison below.
  for (const auto& e : r.all("env")) {
    const std::string n = lowerAscii(entryName(e));
    if (n.rfind("wine", 0) != 0 && n != "systemdrive") mine.push_back(e);
  }
  // Wine moves SYSTEMROOT to the end of the block; the rest keeps its order.
  auto sr = std::find_if(mine.begin(), mine.end(),
                         [](const std::string& e) { return lowerAscii(entryName(e)) == "systemroot"; });
  ASSERT_NE(sr, mine.end());
  EXPECT_EQ(lowerAscii(*sr), lowerAscii("SYSTEMROOT=" + toUtf8(sysRoot)));
  mine.erase(sr);
  EXPECT_EQ(mine, (std::vector<std::string>{"=Q:=Q:\\x", "_u=5", "a=3", "B=4", "Path=C:\\windows",
                                            "Zz=Ünï"}));
}

TEST_F(ProcessStart, WithoutAGivenEnvironmentTheChildGetsTheLaunchersOwn) {
  SetEnvironmentVariableW(L"VORNA_OWN_PROBE", L"Wert ü");
  platform::ScopeExit restore([] { SetEnvironmentVariableW(L"VORNA_OWN_PROBE", nullptr); });
  // The request names no environment, so the probe can reach the child only from this process's
  // own block.
  ChildStart request;
  request.program = standin_;
  request.args = {script()};
  const auto env = run(request).all("env");
  EXPECT_EQ(std::count(env.begin(), env.end(), "VORNA_OWN_PROBE=Wert ü"), 1);
}

TEST_F(ProcessStart, StreamsFolderAndWindowFollowTheCaller) {
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  ChildStart plain;
  plain.program = standin_;
  plain.args = {script("plain.js")};
  Record r = run(plain);
  EXPECT_EQ(r.get("cwd"), toUtf8(cwd));  // the launcher's current folder
  EXPECT_EQ(r.get("stdin"), "char");
  EXPECT_EQ(r.get("stdin.read"), "eof");
  EXPECT_EQ(r.get("stdout"), "char");
  EXPECT_EQ(r.get("stderr"), "char");
  EXPECT_EQ(r.get("stdout.name"), r.get("stdin.name"));  // all three the null device
  EXPECT_EQ(r.get("startup.flags"), std::to_string(STARTF_USESTDHANDLES));

  const std::string outPath = dir_ + "\\out.txt";
  // Opened without inheritance, so the child can write to it only if startChild itself provides a
  // handle that can be inherited.
  platform::UniqueFile out(CreateFileW(toWide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(out);
  ChildStart hidden;
  hidden.program = standin_;
  hidden.args = {script("hidden.js")};
  hidden.workDir = dir_;
  hidden.attr = hiddenAttr();
  hidden.stdOut = out.get();
  // This value is also the pseudo handle of the current process. Duplicated unchecked, it would
  // hand the child a real handle to its parent, which the check of stderr.type below would show.
  hidden.stdErr = INVALID_HANDLE_VALUE;  // a file that failed to open
  r = run(hidden);
  EXPECT_EQ(r.get("cwd"), dir_);
  EXPECT_EQ(r.get("stdout"), "file \\\\?\\" + outPath);
  EXPECT_EQ(r.get("stderr.type"), "File");  // not this process's own handle
  EXPECT_EQ(r.get("stderr.name"), r.get("stdin.name"));
  // Without STARTF_USESHOWWINDOW the system ignores the show value, so both are checked.
  EXPECT_EQ(r.get("startup.flags"), std::to_string(STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW));
  EXPECT_EQ(r.get("startup.show"), std::to_string(SW_HIDE));
  EXPECT_EQ(r.get("console"), "no");
}

TEST_F(ProcessStart, OnlyTheStandardHandlesAreInherited) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle event(CreateEventW(&inherit, TRUE, FALSE, L"Local\\VornaStartLeakProbe"));
  ASSERT_TRUE(event) << "error " << GetLastError();
  const auto leaks = [](const Record& r) {
    int n = 0;
    for (const auto& h : r.all("handle")) n += h.find("VornaStartLeakProbe") != std::string::npos;
    return n;
  };

  // A start that inherits everything shows the probe...
  const std::string control = script("control.js");
  // Plain quotes are enough, as neither path holds a quote or ends in a backslash. CreateProcessW
  // may write into the line, so it needs a buffer of its own.
  std::wstring cmd = L"\"" + toWide(standin_) + L"\" \"" + toWide(control) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(createProcess(toWide(standin_).c_str(), cmd.data(), TRUE, 0, nullptr, nullptr, &si, &pi))
      << "error " << GetLastError();
  UniqueHandle cp(pi.hProcess), ct(pi.hThread);
  WaitForSingleObject(cp.get(), 15000);
  // Proves that the record would show the probe; without it, the zero below could also mean that
  // handles are not listed properly.
  EXPECT_EQ(leaks(waitRecord(control, 1s)), 1);

  // ...the launcher's start does not.
  ChildStart request;
  request.program = standin_;
  request.args = {script()};
  request.attr = hiddenAttr();
  const Record r = run(request);
  EXPECT_EQ(leaks(r), 0);
  // The three standard handles must still be there, so a start that passes on no handles at all
  // fails too.
  int standard = 0;
  for (const auto& h : r.all("handle")) standard += h.find(" std ") != std::string::npos;
  EXPECT_EQ(standard, 3);
}

}  // namespace
}  // namespace vorna::test
