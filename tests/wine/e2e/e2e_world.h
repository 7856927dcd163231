#pragma once
// The whole program as a user has it: the launcher in an installation folder
// with the real Node.js runtime, the bookkeeping server and its backup
// script. The tests talk to the server over HTTP and read the books back with
// a second runtime process that knows nothing of the server's code.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace vorna::test {

// Replaces the stand-ins of the installation with the files of a real one
// (an assembled installation folder, see CMakeLists.txt). Each installation
// gets a copy of the runtime of its own, never a hard link: Wine names a
// process's image after the first path through which that file was mapped,
// so runtimes linked into several folders would all seem to run from one of
// them. True when every file is in place.
bool makeReal(const Install& inst);

// ---- HTTP, the way a browser reaches the server: at url() ----
struct HttpAnswer {
  DWORD status = 0;  // 0: no answer at all
  std::string body;
};
HttpAnswer httpRequest(const std::string& method, const std::string& path,
                       const std::string& body = {}, const std::string& contentType = {});
// POST /api/entries from Cash to Supplies (or the accounts given).
HttpAnswer postEntry(const std::string& date, const std::string& description,
                     const std::string& amount, const std::string& debit = "Supplies",
                     const std::string& credit = "Cash");
// The first whole number that follows "\"<key>\":" in a JSON text, or -1.
long long jsonNumber(const std::string& json, const std::string& key);

// ---- the books, read by a second node.exe run ----
struct BooksView {
  std::string integrity;             // PRAGMA integrity_check: "ok" when sound
  int count = -1;                    // number of entries
  std::vector<std::string> entries;  // "date|description|debit|credit|cents", by id
  std::string failure;               // why the file could not be read, if it could not
};
BooksView inspectBooks(const Install& inst, const std::string& dbFile);

// Runs a program with its standard output and error going to files (Node.js
// for Windows cannot write to a pipe that leads to Linux); the exit code, or
// nullopt when it could not start or did not end in time.
std::optional<DWORD> runToFiles(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& cwd, const std::string& outFile,
                                const std::string& errFile, Ms timeout);

// ---- what the launcher hands to Explorer ----
// A folder holding a recorder named explorer.exe, put first on the PATH that
// the launcher is given, where the backup looks for Explorer.
struct ExplorerRecorder {
  explicit ExplorerRecorder(const Install& inst);
  std::string bin;
  EnvChanges env() const;  // PATH with bin in front
  std::vector<std::string> calls() const;
};

// The backup's path named in a "Backup saved:\n<path>\n\n..." text, or empty.
std::string savedBackupPath(const std::string& boxText);

// A started launcher in the tray, with its own environment.
struct TrayRun {
  Proc proc;
  HWND window = nullptr;
};
TrayRun startTray(const Install& inst, const EnvChanges& env);

// Adds one dated line to <artifacts>/<file> for people to read after the run.
void noteArtifact(const std::string& file, const std::string& line);

// ---- the Linux side (through runUnix) ----
// The Linux path of a Z: path.
std::string linuxPath(const std::string& windows);
// A word for /bin/sh: the text in single quotes.
std::string shQuote(const std::string& s);

}  // namespace vorna::test
