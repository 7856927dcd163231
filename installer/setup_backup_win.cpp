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
// The result file (UTF-16LE, read by the setup) holds one line: the backup's
// path, or the cause of the failure in words for the user. Exit code: 0 the
// backup is made, 1 it is not, 3 there are no books. The outcome also goes
// to the setup log, "setup.log" in the data folder.
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "actions/backup_destination.h"
#include "actions/backups_folder.h"
#include "app/arguments.h"
#include "core/log_line.h"
#include "core/paths.h"
#include "platform/delay_load.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/text.h"
#include "platform/win_error.h"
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

constexpr std::size_t kCauseTail = std::size_t{64} * 1024;

struct Made {
  std::string path;
};
using Outcome = std::variant<Made, Error>;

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

bool writeResult(const std::string& path, const std::string& line) {
  platform::UniqueFile file(CreateFileW(platform::toWide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const std::wstring text = L"\xFEFF" + platform::toWide(line) + L"\r\n";
  const auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), bytes, &written, nullptr) && written == bytes;
}

// A script's words for its failure: its last "backup failed: " line (the
// runtime's warnings stand beside it on standard error), or its last line.
std::optional<std::string> scriptCause(const std::string& errFile) {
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
  constexpr std::string_view kMark = "backup failed: ";
  std::optional<std::string> last, marked;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) {
      last = line;
      if (line.starts_with(kMark)) marked = line.substr(kMark.size());
    }
    start = end + 1;
  }
  return marked ? marked : last;
}

// Runs node.exe with the arguments; the error names the script's own cause
// where it gave one.
MaybeError runScript(const std::string& instDir, const std::string& nodeExe,
                     std::vector<std::string> args, const std::string& errFile) {
  MaybeError err;
  {
    platform::UniqueFile errOut(CreateFileW(platform::toWide(errFile).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    err = runNodeScript({nodeExe, std::move(args), instDir, errOut.get()});
  }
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

Outcome makeBackup(const Request& r, const std::string& source) {
  const std::string errFile = r.resultFile + ".err";
  const std::string folder = backupsFolder();
  if (!platform::createFolders(folder))
    return Error{"The folder " + folder + " cannot be made: " + platform::lastError().message};
  const BackupDestination claimed = claimDestination(folder);
  if (claimed.claim.held()) removeStaleCompanions(claimed.path);
  const std::string& dest = claimed.path;

  if (MaybeError err = runScript(r.instDir, r.nodeExe, {r.script, source, dest}, errFile))
    return Error{"The copy of " + source + " could not be made: " + err->message};
  if (MaybeError err = runScript(r.instDir, r.nodeExe, {"-e", std::string(kCheckScript), dest}, errFile)) {
    // A copy that fails the check is no backup, and the name was free.
    platform::removeFile(dest);
    return Error{"The copy of " + source + " could not be checked: " + err->message};
  }
  return Made{dest};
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
  const std::string& cause = std::get<Error>(outcome).message;
  appendLog(dataDir, "backup of the books before the setup failed, nothing was replaced: " + cause);
  writeResult(resultFile, cause);
  return 1;
}

}  // namespace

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

}  // namespace vorna

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Split here, not by shell32: a failure to load it must still reach the result file.
  const auto args = vorna::arguments(vorna::platform::toUtf8(GetCommandLineW()));
  if (args.size() != 4) return 2;
  vorna::reportMissingLibraryTo(args[0], args[3]);
  return vorna::run({args[0], args[1], args[2], args[3]});
}
