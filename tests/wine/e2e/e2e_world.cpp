/*
 * Equips an installation with the build's real files, starts it, talks to its server and examines
 * its books for the end-to-end tests. makeReal must come before inspectBooks, because the latter
 * runs the node.exe of that installation, through runToFiles, and parses the printed lines. Posted
 * entries go through httpRequest to the port the tests share. Most helpers tell of trouble only by
 * what they return (an empty string, -1, nullopt, a failure text), so a test has to look at it;
 * makeReal and startTray also record a test failure themselves.
 */
#include "e2e/e2e_world.h"

#include <winhttp.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "harness/tray_driver.h"
#include "platform/text.h"

namespace vorna::test {

using platform::toUtf8;
using platform::toWide;
using platform::UniqueFile;
using platform::UniqueHandle;

namespace {

// Keeps empty pieces: "a||b" gives "a", "" and "b", and an empty text gives one empty piece, so
// callers must skip those they cannot use.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    // In the last round at is npos; the length is then far too large and substr cuts it at the end
    // of the text.
    out.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string backslashed(std::string path) {
  for (auto& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The build's file list names the launcher too, at the top of the folder;
// the installation has its own copy of the topic's launcher already.
bool isLauncher(const std::string& rel) {
  // The slash test comes first: "runtime/node.exe" also ends in .exe but has to be copied. The
  // ending is compared without regard to case.
  return rel.find('/') == std::string::npos && rel.size() > 4 &&
         _stricmp(rel.c_str() + rel.size() - 4, ".exe") == 0;
}

struct WinHttpHandle {
  HINTERNET h = nullptr;
  explicit WinHttpHandle(HINTERNET v) : h(v) {}
  ~WinHttpHandle() {
    if (h) WinHttpCloseHandle(h);
  }
  // A copy would close the same handle twice.
  WinHttpHandle(const WinHttpHandle&) = delete;
  WinHttpHandle& operator=(const WinHttpHandle&) = delete;
};

// Escapes quotes and backslashes only, so A "4" becomes "A \"4\"". Other bytes pass unchanged,
// UTF-8 included; the text must hold no line breaks or other control characters, which JSON
// forbids inside a string.
std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ownPath() {
  // Asked without a buffer, the call returns the length including the closing null; the second
  // call returns it without, and resize drops the spare character.
  const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring v(n, L'\0');
  v.resize(GetEnvironmentVariableW(L"PATH", v.data(), n));
  return toUtf8(v);
}

}  // namespace

// One file that cannot be copied does not end the loop, so a single run names each of them; the
// result is false if there was at least one.
bool makeReal(const Install& inst) {
  const std::string from = windowsPath(VORNA_E2E_INSTALL);
  const DWORD started = GetTickCount();
  bool ok = true;
  for (const auto& rel : split(VORNA_E2E_FILES, '|')) {
    if (rel.empty() || isLauncher(rel)) continue;
    const std::string src = from + "\\" + backslashed(rel);
    const std::string dst = inst.path(backslashed(rel));
    makeDirs(dst.substr(0, dst.find_last_of('\\')));
    // The outcome is ignored, since there may be nothing to delete; whether the file got placed is
    // judged by copyFile alone.
    DeleteFileW(toWide(dst).c_str());
    if (!copyFile(src, dst)) {
      ADD_FAILURE() << "cannot place " << src << " at " << dst;
      ok = false;
    }
  }
  // The unsigned subtraction stays right even when the tick counter wraps round to zero between
  // the two readings.
  noteArtifact("timings.txt", "installation files copied: " + std::to_string(GetTickCount() - started) + " ms");
  return ok;
}

// The answer is filled in only at the very end, so a failure in an earlier step returns it just as
// it was constructed. The handles close in reverse order of opening: request, connection, session.
HttpAnswer httpRequest(const std::string& method, const std::string& path,
                       const std::string& body, const std::string& contentType) {
  HttpAnswer answer;
  WinHttpHandle session(WinHttpOpen(L"vorna-e2e", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.h) return answer;
  // Milliseconds for resolving, connecting, sending and receiving, in that order; without an
  // answer the test goes on instead of hanging.
  WinHttpSetTimeouts(session.h, 10000, 10000, 20000, 20000);
  // The host name of url(), so the server sees the Host a browser sends.
  WinHttpHandle connection(WinHttpConnect(session.h, L"localhost",
                                          static_cast<INTERNET_PORT>(std::stoi(testPort())), 0));
  if (!connection.h) return answer;
  WinHttpHandle request(WinHttpOpenRequest(connection.h, toWide(method).c_str(),
                                           toWide(path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request.h) return answer;
  const std::wstring headers =
      contentType.empty() ? std::wstring() : L"Content-Type: " + toWide(contentType) + L"\r\n";
  // The length -1 lets WinHTTP measure the headers up to their null. The whole body goes along
  // with this call, so the total length equals its size and no separate write follows.
  if (!WinHttpSendRequest(request.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(-1L), const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request.h, nullptr))
    return answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return answer;
  std::string text;
  char buf[8192];
  // Success with zero bytes read marks the end of the body.
  for (DWORD n = 0; WinHttpReadData(request.h, buf, sizeof buf, &n) && n > 0;) text.append(buf, n);
  answer.status = status;
  answer.body = std::move(text);
  return answer;
}

HttpAnswer postEntry(const std::string& date, const std::string& description,
                     const std::string& amount, const std::string& debit,
                     const std::string& credit) {
  // The amount travels as a quoted string, such as "42.17", not as a JSON number.
  const std::string json = "{\"date\":" + jsonQuoted(date) + ",\"description\":" +
                           jsonQuoted(description) + ",\"debit\":" + jsonQuoted(debit) +
                           ",\"credit\":" + jsonQuoted(credit) + ",\"amount\":" +
                           jsonQuoted(amount) + "}";
  return httpRequest("POST", "/api/entries", json, "application/json");
}

// Not a parser: it takes the digits right behind the first "key": in the text, with no space
// allowed between. In {"id":7,"amountCents":4217} the key amountCents gives 4217. A missing key, a
// quoted value or a negative number gives -1.
long long jsonNumber(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  auto at = json.find(marker);
  if (at == std::string::npos) return -1;
  at += marker.size();
  std::size_t end = at;
  while (end < json.size() && json[end] >= '0' && json[end] <= '9') ++end;
  return end == at ? -1 : std::stoll(json.substr(at, end - at));
}

// Returns the exit code, or nullopt when a file cannot be opened, the process does not start or
// the timeout passes. Arguments are wrapped in quotes but not escaped, so they must not contain a
// quote or end in a backslash.
std::optional<DWORD> runToFiles(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& cwd, const std::string& outFile,
                                const std::string& errFile, Ms timeout) {
  // The child can use these files as its standard handles only if they are inheritable and the
  // process is created with inheritance on.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto create = [&](const std::string& path, DWORD access, DWORD disposition) {
    return UniqueFile(CreateFileW(toWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  // Reading from NUL gives end of file at once, so a child that reads its input does not wait for
  // it.
  UniqueFile in = create("NUL", GENERIC_READ, OPEN_EXISTING);
  UniqueFile out = create(outFile, GENERIC_WRITE, CREATE_ALWAYS);
  UniqueFile err = create(errFile, GENERIC_WRITE, CREATE_ALWAYS);
  if (!in || !out || !err) return std::nullopt;
  // Kept in a variable of its own because CreateProcessW may write into the command line buffer.
  std::wstring cmd = L"\"" + toWide(exe) + L"\"";
  for (const auto& a : args) cmd += L" \"" + toWide(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.get();
  si.hStdOutput = out.get();
  si.hStdError = err.get();
  PROCESS_INFORMATION pi{};
  const std::wstring wcwd = toWide(cwd);
  if (!createProcess(toWide(exe).c_str(), cmd.data(), TRUE, CREATE_NO_WINDOW, nullptr, wcwd.c_str(),
                     &si, &pi))
    return std::nullopt;
  CloseHandle(pi.hThread);
  UniqueHandle process(pi.hProcess);
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    // Termination only begins with the call above; waiting lets the child release its output files
    // before the caller reads and deletes them.
    WaitForSingleObject(process.get(), 5000);
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// When failure is set, the other fields have not been filled in, so tests check it first.
BooksView inspectBooks(const Install& inst, const std::string& dbFile) {
  BooksView view;
  static int runs = 0;
  // The process id and the counter give each run its own pair of output files.
  const std::string base = tempRoot() + "\\inspect-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(runs++);
  const auto code = runToFiles(inst.path("runtime\\node.exe"),
                               {windowsPath(VORNA_E2E_INSPECT), dbFile}, inst.dir(), base + ".out",
                               base + ".err", 60s);
  const std::string out = readFile(base + ".out").value_or("");
  const std::string err = readFile(base + ".err").value_or("");
  DeleteFileW(toWide(base + ".out").c_str());
  DeleteFileW(toWide(base + ".err").c_str());
  if (code != std::optional<DWORD>(0)) {
    view.failure = "inspect_books.js " + (code ? "ended with " + std::to_string(*code) : "did not end") +
                   ": " + err;
    return view;
  }
  for (const auto& line : splitLines(out)) {
    // The numbers are the lengths of the prefixes: "integrity ok" leaves "ok", and "entry
    // 2024-05-02|..." leaves the part from the date on.
    if (line.rfind("integrity ", 0) == 0) view.integrity = line.substr(10);
    else if (line.rfind("entries ", 0) == 0) view.count = std::stoi(line.substr(8));
    else if (line.rfind("entry ", 0) == 0) view.entries.push_back(line.substr(6));
  }
  return view;
}

ExplorerRecorder::ExplorerRecorder(const Install& inst) : bin(inst.path("bin")) {
  makeDirs(bin);
  copyFile(standinsDir() + "\\recorder.exe", bin + "\\explorer.exe");
}

// The folder with the recorder goes in front, so a search along PATH meets its explorer.exe first.
// Only processes launched with these changes are affected.
EnvChanges ExplorerRecorder::env() const { return {{"PATH", bin + ";" + ownPath()}}; }

// No log file counts as no calls.
std::vector<std::string> ExplorerRecorder::calls() const {
  auto text = readFile(bin + "\\explorer.exe.log");
  return text ? splitLines(*text) : std::vector<std::string>{};
}

// Takes what lies between the fixed first line and the next blank line; a box with any other text
// gives an empty string.
std::string savedBackupPath(const std::string& boxText) {
  const std::string head = "Backup saved:\n";
  if (boxText.rfind(head, 0) != 0) return {};
  const auto end = boxText.find("\n\n", head.size());
  return end == std::string::npos ? std::string() : boxText.substr(head.size(), end - head.size());
}

// The failures recorded here do not stop the test, so callers must still check window. It stays
// set when only the icon is missing.
TrayRun startTray(const Install& inst, const EnvChanges& env) {
  TrayRun t;
  t.proc = inst.launch({"--background"}, env);
  if (!t.proc) {
    ADD_FAILURE() << "the launcher did not start";
    return t;
  }
  t.window = waitTrayWindow(t.proc.pid, 15s);
  if (!t.window) ADD_FAILURE() << "no tray window";
  else if (!waitUntil([&] { return trayIconShown(t.window); }, 15s)) ADD_FAILURE() << "no tray icon";
  return t;
}

// Z: is Wine's usual drive for the Linux root, so Z:\tmp\a becomes /tmp/a. Another drive letter
// stays in place and only its slashes change.
std::string linuxPath(const std::string& windows) {
  std::string p = windows;
  if (p.size() > 1 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') p = p.substr(2);
  for (auto& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close the string, be escaped and reopen it: it's becomes 'it'\''s'.
std::string shQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void noteArtifact(const std::string& file, const std::string& line) {
  const std::string path = windowsPath(artifactsDir()) + "\\" + file;
  // Append access puts each line behind the earlier ones, and the file is created on first use. If
  // it cannot be opened the line is dropped without failing the test.
  UniqueFile f(CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond);
  DWORD n = 0;
  const std::string text = stamp + line + "\n";
  if (f) WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

}  // namespace vorna::test
