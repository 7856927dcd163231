#pragma once
// A world for one backup test: an installation, a Documents folder of the
// test's own (the shell's "Personal" folder pointed at it for the test's
// length), and an Explorer recorder found first on the launcher's PATH.
#include <optional>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace vorna::test {

// Points the user's Documents known folder at `folder` (which need not exist:
// then the shell's query fails) and puts the earlier value back at the end.
class DocumentsRedirect {
 public:
  explicit DocumentsRedirect(const std::string& folder);
  ~DocumentsRedirect();
  DocumentsRedirect(const DocumentsRedirect&) = delete;
  DocumentsRedirect& operator=(const DocumentsRedirect&) = delete;

 private:
  bool hadValue_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
};

// The end of the "Backup saved" box's text, after the path.
inline const std::string kSavedTail =
    "\n\nCopy this file to a USB drive or cloud folder for safe keeping.";

// The first part of this topic's backup names: appName with "-" for each
// space, lower-cased (ASCII names only).
std::string testStem();

class BackupWorld {
 public:
  // documents: the folder's name inside the installation folder; created
  // unless told otherwise.
  explicit BackupWorld(const std::string& documents = "My Documents", bool create = true);

  Install inst;
  const std::string docs;  // where Documents points
  const std::string bin;   // first on the launcher's PATH, holds explorer.exe

  std::string books() const { return inst.path("data\\app.db"); }
  std::string backupsFolder(const std::string& documents) const;
  std::string backupsFolder() const { return backupsFolder(docs); }

  // Starts the launcher with the arguments, bin first on PATH and the
  // changes given.
  Proc startLauncher(const std::vector<std::string>& args, EnvChanges env = {}) const;
  // Starts "<launcher> --backup" the same way.
  Proc startBackup(EnvChanges env = {}) const { return startLauncher({"--backup"}, env); }
  // Starts "<launcher> --backup" through Linux, where no file that it or its
  // children write can grow past `bytes`: a write beyond falls short and then
  // fails, as on a full disk. The process handle is the launcher's own.
  Proc startBackupWithFileLimit(std::size_t bytes) const;
  // Command lines the Explorer recorder was started with.
  std::vector<std::string> explorerCalls() const;

 private:
  DocumentsRedirect redirect_;
};

// Waits for the process's message box, checks its caption, closes it with OK
// and returns its text ("" when none came).
std::string takeBox(const Proc& p);
// takeBox, then the process must end with exit code 0.
std::string takeLastBox(const Proc& p);

// The names of the files in a folder (none when it does not exist).
std::vector<std::string> filesIn(const std::string& folder);
// The arguments of a command line as CommandLineToArgvW splits it.
std::vector<std::string> splitCommandLine(const std::string& line);
// Local time now as "YYYYMMDD-HHMMSS", the form of the backup names.
std::string stampNow();
// `bytes` bytes of a pattern that no shift or cut reproduces.
std::string booksContent(std::size_t bytes);
// "<stem>-YYYYMMDD-HHMMSS.db" with a stamp between `from` and `to`.
bool isBackupName(const std::string& name, const std::string& stem, const std::string& from,
                  const std::string& to);
}  // namespace vorna::test
