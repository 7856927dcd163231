// The setup's backup of the books, made after it stopped the program and
// before it replaces any file of it:
//
//   setup-backup.exe <installation folder> <node.exe> <backup.js> <result file>
//
// The setup passes the installed runtime and backup.js, the pair that kept
// these books (its own copies stand in only where the installation lacks
// them: a damaged one, or books kept after an uninstallation). The copy goes
// into the backups folder of the launcher's backups, under the same name
// form, claimed the same way (actions/backup_destination.h). A second run of the
// runtime then checks the copy under its final name: the backup script of an
// older installation may report success on a copy that SQLite calls
// malformed. Unlike the launcher's backup, no plain file copy
// stands in: the setup goes on only with a copy that is known to be good.
//
// Books that SQLite itself calls damaged cannot be backed up that way. For
// them an exact copy of the files as found (app.db, with its -journal or -wal)
// is kept under "<backup name>-damaged.db" in the same folder, made before
// anything opened the books (opening them rolls a journal back). The copy is
// never removed; the setup asks whether to go on.
//
// The result file (UTF-16LE, read by the setup) holds the backup's path, or
// the cause of the failure in words for the user; for damaged books the exact
// copy's path and, on a second line, SQLite's words. Exit code: 0 the backup
// is made, 1 it is not, 3 there are no books, 4 the books are damaged and the
// exact copy is kept. The outcome also goes to the setup log, "setup.log" in
// the data folder.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "actions/backup_destination.h"
#include "actions/backups_folder.h"
#include "app/arguments.h"
#include "core/log_line.h"
#include "core/paths.h"
#include "platform/delay_load.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "server/exit_status.h"
#include "server/script_run.h"

namespace vorna {
namespace {

// Opens the copy read-only under the name it keeps and asks SQLite for every
// page's integrity. A hot journal beside it fails the open, which is right.
constexpr std::string_view kCheckScript =
    "const { DatabaseSync } = require('node:sqlite');"
    "const db = new DatabaseSync(process.argv[1], { readOnly: true });"
    "const r = db.prepare('PRAGMA integrity_check').all().map((x) => x.integrity_check).join('; ');"
    "db.close();"
    "if (r !== 'ok') { process.stderr.write(`backup failed: the copy failed the integrity check: ${r}\\n`); "
    "process.exitCode = 1; }";

// Opens the books as the server does (a journal left by a half-finished
// write is rolled back) and asks SQLite whether they are damaged: its own
// result codes for a damaged file (SQLITE_CORRUPT 11, SQLITE_NOTADB 26) or a
// failed integrity check. Damaged: exit code 10 and SQLite's words as the
// last line. Any other failure (a lock, a folder that cannot be written) is
// not damage, and the backup's own cause stands.
constexpr std::uint32_t kDamagedCode = 10;
constexpr std::string_view kDiagnoseScript =
    "const { DatabaseSync } = require('node:sqlite');"
    "let why;"
    "try {"
    "  const db = new DatabaseSync(process.argv[1]);"
    "  try {"
    "    db.exec('PRAGMA busy_timeout = 10000');"
    "    const r = db.prepare('PRAGMA integrity_check(3)').all().map((x) => x.integrity_check);"
    "    if (r.join() !== 'ok') why = r.join('; ');"
    "  } finally { db.close(); }"
    "} catch (err) {"
    "  const code = typeof err?.errcode === 'number' ? err.errcode & 0xff : 0;"
    "  if (code !== 11 && code !== 26) throw err;"
    "  why = err.message;"
    "}"
    "if (why) { process.stderr.write(`damaged: ${why}\\n`); process.exitCode = 10; }";

constexpr std::size_t kCauseTail = std::size_t{64} * 1024;

struct Made {
  std::string path;
};
struct Damaged {
  std::string copy;  // the exact copy of the books as found
  std::string why;   // SQLite's words
};
using Outcome = std::variant<Made, Damaged, Error>;

LocalTime now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

// FILE_APPEND_DATA: the line lands at the end, whoever else appends.
void appendLog(const std::string& dataDir, std::string_view message) {
  platform::UniqueFile file(CreateFileW(platform::toWide(joinPath({dataDir, "setup.log"})).c_str(),
                                        FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;  // the setup's own details still show the outcome
  const std::string line = logLine(now(), message);
  DWORD written = 0;
  WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool writeResult(const std::string& path, const std::string& line, const std::string& second = {}) {
  platform::UniqueFile file(CreateFileW(platform::toWide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::wstring text = L"\xFEFF" + platform::toWide(line) + L"\r\n";
  if (!second.empty()) text += platform::toWide(second) + L"\r\n";
  const auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), bytes, &written, nullptr) && written == bytes;
}

// A script's words for its failure: its last line that starts with `mark`
// (the runtime's warnings stand beside it on standard error), or its last
// line.
std::optional<std::string> scriptCause(const std::string& errFile,
                                       std::string_view mark = "backup failed: ") {
  platform::UniqueFile file(CreateFileW(platform::toWide(errFile).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
  if (static_cast<std::uint64_t>(size.QuadPart) > kCauseTail) {
    LARGE_INTEGER from{};
    from.QuadPart = size.QuadPart - static_cast<LONGLONG>(kCauseTail);
    SetFilePointerEx(file.get(), from, nullptr, FILE_BEGIN);
  }
  std::string text(kCauseTail, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr))
    return std::nullopt;
  text.resize(got);
  std::optional<std::string> last, marked;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) {
      last = line;
      if (line.starts_with(mark)) marked = line.substr(mark.size());
    }
    start = end + 1;
  }
  return marked ? marked : last;
}

// Runs node.exe with the arguments, its standard error into `errFile`.
MaybeError runToFile(const std::string& instDir, const std::string& nodeExe,
                     std::vector<std::string> args, const std::string& errFile) {
  platform::UniqueFile errOut(CreateFileW(platform::toWide(errFile).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return runNodeScript({nodeExe, std::move(args), instDir, errOut.get()});
}

// As runToFile; the error names the script's own cause where it gave one.
MaybeError runScript(const std::string& instDir, const std::string& nodeExe,
                     std::vector<std::string> args, const std::string& errFile) {
  MaybeError err = runToFile(instDir, nodeExe, std::move(args), errFile);
  if (!err) return std::nullopt;
  if (err->message.starts_with("exit status"))
    if (auto cause = scriptCause(errFile)) return fail(*cause);
  return err;
}

// Whatever bears the name's journal names now belongs to no backup: the name
// is ours and its file is not there. An older backup script would roll a
// stale journal into its copy.
void removeStaleCompanions(const std::string& dest) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) platform::removeFile(dest + suffix);
}

struct Request {
  std::string instDir, nodeExe, script, resultFile;
};

// "<stem>-<time>.db" -> "<stem>-<time>-damaged.db"
std::string damagedName(const std::string& dest) {
  return dest.substr(0, dest.size() - 3) + "-damaged.db";
}

// The exact copy of the books and their companions as found, made before any
// program opens them, under temporary names beside its final one. Only the
// files that are there are copied; `staged` lists the pairs (temporary,
// final).
using Staged = std::vector<std::pair<std::string, std::string>>;

MaybeError stageExactCopy(const std::string& source, const std::string& kept, Staged& staged) {
  // The books and SQLite's companions of them that belong to their state as found.
  for (const char* suffix : {"", "-journal", "-wal"}) {
    const std::string from = source + suffix;
    if (*suffix && !platform::pathExists(from)) continue;
    const std::string to = kept + suffix;
    staged.emplace_back(to + ".partial", to);
    if (MaybeError err = platform::copyFileReplacing(from, staged.back().first))
      return fail("The books could not be copied to " + to + ": " + err->message);
  }
  return std::nullopt;
}

void dropStaged(const Staged& staged) {
  for (const auto& [temp, final] : staged) platform::removeFile(temp);
}

// Companions first: a kept file never stands without the journal it had.
MaybeError keepStaged(const Staged& staged) {
  for (auto it = staged.rbegin(); it != staged.rend(); ++it)
    if (!MoveFileExW(platform::toWide(it->first).c_str(), platform::toWide(it->second).c_str(),
                     MOVEFILE_WRITE_THROUGH))
      return fail("The copy of the books could not be kept as " + it->second + ": " +
                  platform::lastError().message);
  return std::nullopt;
}

// SQLite's words when it calls the books damaged; none when it does not, or
// when the question could not be put.
std::optional<std::string> damage(const Request& r, const std::string& source, const std::string& errFile) {
  const MaybeError err = runToFile(r.instDir, r.nodeExe, {"-e", std::string(kDiagnoseScript), source}, errFile);
  if (!err || err->message != exitStatus(kDamagedCode)->message) return std::nullopt;
  return scriptCause(errFile, "damaged: ").value_or("SQLite calls the file damaged");
}

Outcome makeBackup(const Request& r, const std::string& source) {
  const std::string errFile = r.resultFile + ".err";
  const std::string folder = backupsFolder();
  if (!platform::createFolders(folder))
    return Error{"The folder " + folder + " cannot be made: " + platform::lastError().message};
  const BackupDestination claimed = claimDestination(folder);
  if (claimed.claim.held()) removeStaleCompanions(claimed.path);
  const std::string& dest = claimed.path;

  const std::string kept = damagedName(dest);
  Staged staged;
  if (MaybeError err = stageExactCopy(source, kept, staged)) {
    dropStaged(staged);
    return *err;
  }
  MaybeError failed = runScript(r.instDir, r.nodeExe, {r.script, source, dest}, errFile);
  if (failed) {
    failed = fail("The copy of " + source + " could not be made: " + failed->message);
  } else if (MaybeError err = runScript(r.instDir, r.nodeExe, {"-e", std::string(kCheckScript), dest}, errFile + ".check")) {
    // A copy that fails the check is no backup, and the name was free.
    platform::removeFile(dest);
    failed = fail("The copy of " + source + " could not be checked: " + err->message);
  }
  if (!failed) {
    dropStaged(staged);
    return Made{dest};
  }
  // Each run writes a file of its own: under Wine a second run into the same
  // file was seen to leave the first run's words in it.
  const std::optional<std::string> why = damage(r, source, r.resultFile + ".damage.err");
  if (!why) {
    dropStaged(staged);
    return *failed;
  }
  if (MaybeError err = keepStaged(staged)) return *err;  // what is left stays: it may be all there is
  return Damaged{kept, *why};
}

int run(const Request& r) {
  const std::string dataDir = joinPath({r.instDir, "data"});
  const std::string source = joinPath({dataDir, "app.db"});
  const std::string& resultFile = r.resultFile;
  if (!platform::pathExists(source)) return writeResult(resultFile, "") ? 3 : 1;
  const Outcome outcome = makeBackup(r, source);
  if (const auto* made = std::get_if<Made>(&outcome)) {
    appendLog(dataDir, "backup of the books before the setup: " + made->path);
    return writeResult(resultFile, made->path) ? 0 : 1;
  }
  if (const auto* damaged = std::get_if<Damaged>(&outcome)) {
    appendLog(dataDir, "the books are damaged (" + damaged->why + "), an exact copy was kept: " + damaged->copy);
    return writeResult(resultFile, damaged->copy, damaged->why) ? 4 : 1;
  }
  const std::string& cause = std::get<Error>(outcome).message;
  appendLog(dataDir, "backup of the books before the setup failed, nothing was replaced: " + cause);
  writeResult(resultFile, cause);
  return 1;
}

// The delay-loaded library or function that cannot be had is named in the
// result file and the setup log, as any other cause; the backup is not made.
void reportMissingLibraryTo(const std::string& instDir, const std::string& resultFile) {
  static std::string dataDir;
  static std::string result;
  dataDir = joinPath({instDir, "data"});
  result = resultFile;
  platform::onDelayLoadFailure([](const std::string& text) {
    appendLog(dataDir, "backup of the books before the setup failed, nothing was replaced: " + text);
    writeResult(result, text);
  }, 1);
}

}  // namespace
}  // namespace vorna

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Split here, not by shell32: a failure to load it must still reach the result file.
  const auto args = vorna::arguments(vorna::platform::toUtf8(GetCommandLineW()));
  if (args.size() != 4) return 2;
  vorna::reportMissingLibraryTo(args[0], args[3]);
  return vorna::run({args[0], args[1], args[2], args[3]});
}
