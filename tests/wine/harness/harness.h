#pragma once
// The Windows side of the launcher tests: start the built launcher as a user
// would, and watch it from outside (files, named objects, processes, message
// boxes, windows). Texts are UTF-8 std::string, as in the product.
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/socket.h"

namespace vorna::test {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// ---- the test's world (set by ctest, see tests/wine/CMakeLists.txt) ----
std::string launcherExe();  // the launcher built for this topic
std::string standinsDir();  // the stand-in programs
std::string tempRoot();     // a scratch folder for this topic
std::string testPort();     // the port this topic's launcher was built with
std::string testAppName();  // the appName this topic's launcher was built with
std::string testVersion();
std::string testUrl();      // "http://localhost:" + port

// A Linux path as Wine's Z: drive shows it.
std::string windowsPath(const std::string& linuxPath);

// ---- files ----
bool fileExists(const std::string& path);
std::optional<std::string> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& content);
bool copyFile(const std::string& from, const std::string& to);
void makeDirs(const std::string& path);
void removeTree(const std::string& path);
std::vector<std::string> splitLines(const std::string& text);  // at "\n", no trailing empty

// ---- processes ----
// Environment changes for a started program: a value sets the variable, an
// absent value removes it; everything else comes from the test's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct Proc {
  platform::UniqueHandle process;
  DWORD pid = 0;
  explicit operator bool() const { return static_cast<bool>(process); }
  bool waitExit(Ms timeout) const;  // true when it ended within the time
  bool running() const;
  DWORD exitCode() const;  // STILL_ACTIVE while it runs
  void kill() const;
};

// CreateProcessW, tried again when Wine lost the new process before it ran
// (it then fails with ERROR_INTERNAL_ERROR: the new Unix process ended while
// Wine set it up). Seen now and then when many programs start at once.
BOOL createProcess(const wchar_t* app, wchar_t* cmd, BOOL inheritHandles, DWORD flags, void* environment,
                   const wchar_t* cwd, STARTUPINFOW* si, PROCESS_INFORMATION* pi);

// Starts a program with the given arguments (quoted by the usual rules).
Proc start(const std::string& exe, const std::vector<std::string>& args,
           const EnvChanges& env = {}, const std::string& cwd = {});

// Runs a program to its end and returns its exit code (or nullopt on time-out).
std::optional<DWORD> runToEnd(const std::string& exe, const std::vector<std::string>& args,
                              const EnvChanges& env = {}, Ms timeout = 30s);

// Windows pids of the running processes whose image lies under the folder.
std::vector<DWORD> processesUnder(const std::string& folder);
// The full image path of a process, or empty.
std::string imagePath(DWORD pid);
void killProcessesUnder(const std::string& folder);

// The system's own message for a Windows error code, looked up here as a
// person would (US English where the system has it, else its default
// language; the line break at its end removed): what the launcher's texts
// must quote.
std::string systemMessage(DWORD code);

// ---- the test framework ----
// Whether the running test has failed so far. The test programs get it from
// gtest (harness/test_state.cpp); the bench programs, which build this
// harness without gtest, from bench/no_test_state.cpp (never).
bool currentTestFailed();

// ---- waiting ----
bool waitUntil(const std::function<bool()>& condition, Ms timeout, Ms step = 50ms);

// ---- named objects ----
bool eventExists(const std::string& name);
bool mutexExists(const std::string& name);
// objName of the launcher under test: "Local\" + appName without spaces and
// backslashes + "-" + kind + "-" + port.
std::string launcherObjName(const std::string& kind);

// ---- the network ----
bool portOpen(const std::string& port);  // a connection to 127.0.0.1 succeeds
// A TCP socket bound to 127.0.0.1:port, or [::1]:port (not yet listening),
// or ~0 when the port cannot be had.
UINT_PTR bindLoopback(const std::string& port, platform::Loopback address = platform::Loopback::ipv4);
// Holds a listening socket on 127.0.0.1:port, or [::1]:port, until destroyed;
// it accepts every connection and closes it at once.
class PortHolder {
 public:
  explicit PortHolder(const std::string& port, platform::Loopback address = platform::Loopback::ipv4);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool listening() const { return sock_ != ~static_cast<UINT_PTR>(0); }

 private:
  UINT_PTR sock_;
};

// ---- windows and message boxes ----
std::vector<HWND> topWindowsOf(DWORD pid, const std::wstring& className = {});
std::vector<HWND> messageBoxesOf(DWORD pid);
// Waits for a message box of the process; nullptr on time-out.
HWND waitMessageBox(DWORD pid, Ms timeout);
std::string boxText(HWND box);     // the message, "\n" intact
std::string windowText(HWND hwnd); // e.g. a box's caption
void pressOk(HWND box);
// Closes every box of the process (pressing OK), returns how many there were.
int closeMessageBoxes(DWORD pid);

// ---- a temporary installation folder ----
// A folder that looks like an installed program: the launcher exe (under its
// own file name), runtime\node.exe (a stand-in unless told otherwise), run.js
// and backup.js. Its destructor prints the end of the launcher log and of the
// server's error log when the test has failed, ends every process started
// from it and removes it.
class Install {
 public:
  // name: the folder's own name (spaces and non-ASCII letters welcome).
  explicit Install(const std::string& name = "VORNA Test Install");
  ~Install();
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& exe() const { return exe_; }
  std::string dataDir() const { return dir_ + "\\data"; }
  std::string path(const std::string& rel) const { return dir_ + "\\" + rel; }

  // The server stand-in's steering, written as run.js (see tests/standins).
  void setServerScript(const std::string& steering);
  void removeRuntime();
  // Puts a recorder named explorer.exe beside the launcher (where the shell
  // finds it when opening a folder) and reads its command lines back.
  void addExplorerRecorder();
  std::vector<std::string> explorerCalls() const;

  // Starts the launcher of this installation with the given arguments.
  Proc launch(const std::vector<std::string>& args = {}, const EnvChanges& env = {}) const;

  std::vector<std::string> logLines() const;  // launcher.log, lines without "\n"
  // The log's messages: each line without its "YYYY-MM-DD HH:MM:SS " prefix.
  std::vector<std::string> logMessages() const;
  // Waits until a log message equals (or, with prefix, starts with) text.
  bool waitLog(const std::string& text, Ms timeout, bool prefix = false) const;
  // How often the launcher has logged the message so far.
  int logCount(const std::string& message) const;

 private:
  std::string dir_;
  std::string exe_;
};

// ---- the shell's "open" for web addresses ----
// Points the shell's http/https "open" at a recorder (once per prefix; the
// same recorder serves every topic, whose addresses differ by port).
void installShellOpenRecorder();
// The addresses the shell was asked to open that start with prefix (by default
// this topic's url()), in order.
std::vector<std::string> shellOpened(const std::string& prefix = testUrl());

// Ends a primary launcher of the topic's port if one is still running (a
// failed test may leave one): sets its "quit" event and waits for the port.
void stopAnyPrimary();

}  // namespace vorna::test
