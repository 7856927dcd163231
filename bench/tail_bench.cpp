// How long the tail of a server error log takes, read whole (as the launcher
// first did) and read from its end, against the time to read the whole file
// and nothing else. Built for Linux and for Windows (run under Wine).
//
//   tail_bench make <path> <bytes>       writes an error log of that size
//   tail_bench run <runs> <path>...      times each log, prints medians
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/error_tail.h"
#include "server/error_tail_from_end.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A file opened for reading, read in order or at an offset.
class File {
 public:
  explicit File(const char* path) {
#ifdef _WIN32
    std::wstring w(path, path + std::strlen(path));
    h_ = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    fd_ = open(path, O_RDONLY);
#endif
  }
  ~File() {
#ifdef _WIN32
    if (ok()) CloseHandle(h_);
#else
    if (ok()) close(fd_);
#endif
  }
  bool ok() const {
#ifdef _WIN32
    return h_ != INVALID_HANDLE_VALUE;
#else
    return fd_ >= 0;
#endif
  }
  std::uint64_t size() const {
#ifdef _WIN32
    LARGE_INTEGER n{};
    GetFileSizeEx(h_, &n);
    return static_cast<std::uint64_t>(n.QuadPart);
#else
    return static_cast<std::uint64_t>(lseek(fd_, 0, SEEK_END));
#endif
  }
  // The next bytes from the start: 0 at the end, -1 on failure.
  long long next(char* buf, std::size_t n) {
#ifdef _WIN32
    DWORD got = 0;
    if (!ReadFile(h_, buf, static_cast<DWORD>(n), &got, nullptr)) return -1;
    return got;
#else
    return read(fd_, buf, n);
#endif
  }
  long long at(std::uint64_t offset, char* buf, std::size_t n) {
#ifdef _WIN32
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(h_, buf, static_cast<DWORD>(n), &got, &o)) return -1;
    return got;
#else
    return pread(fd_, buf, n, static_cast<off_t>(offset));
#endif
  }

 private:
#ifdef _WIN32
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// Reading the whole file in 64 KiB pieces, keeping nothing: the floor.
std::size_t fullRead(const char* path) {
  File f(path);
  std::vector<char> buf(65536);
  std::size_t total = 0;
  for (long long n; (n = f.next(buf.data(), buf.size())) > 0;) total += static_cast<std::size_t>(n);
  return total;
}

// The whole file into memory, then its tail.
std::string tailReadWhole(const char* path) {
  File f(path);
  std::string text;
  std::vector<char> buf(65536);
  for (long long n; (n = f.next(buf.data(), buf.size())) > 0;)
    text.append(buf.data(), static_cast<std::size_t>(n));
  return vorna::errorTail(text);
}

std::string tailFromEnd(const char* path) {
  File f(path);
  const auto got = vorna::errorTailFromEnd(
      f.size(), [&](std::uint64_t off, char* buf, std::size_t n) -> std::optional<std::size_t> {
        const long long r = f.at(off, buf, n);
        if (r < 0) return std::nullopt;
        return static_cast<std::size_t>(r);
      });
  return got.value_or("");
}

template <typename F>
double medianMs(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// An error log as a failing server writes it: stack traces, the runtime's
// warnings, blank lines; its last lines tell it apart from its start.
int make(const char* path, unsigned long long bytes) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  std::string chunk;
  unsigned long long written = 0, n = 0;
  while (written < bytes) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      ++n;
      if (n % 50 == 0)
        chunk +=
            "(node:4242) ExperimentalWarning: SQLite is an experimental feature\r\n"
            "(Use `node --trace-warnings ...` to show where the warning was created)\r\n";
      else if (n % 7 == 0)
        chunk += "\r\n";
      else
        chunk += "Error: SQLITE_BUSY: database is locked #" + std::to_string(n) +
                 "\r\n    at Books.save (C:\\VORNA\\lib\\books.js:123:45)\r\n";
    }
    const std::size_t take =
        static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), bytes - written));
    std::fwrite(chunk.data(), 1, take, out);
    written += take;
  }
  std::fputs("\r\nfinal error: listen EADDRINUSE 127.0.0.1:3000\r\n", out);
  return std::fclose(out) == 0 ? 0 : 1;
}

int run(int runs, int count, char** paths) {
  std::printf("%-28s %12s %12s %12s %10s %10s\n", "error log", "full read", "read whole",
              "from end", "whole/fr", "end/fr");
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const char* path = paths[i];
    File f(path);
    if (!f.ok()) {
      std::printf("%s: cannot open\n", path);
      status = 1;
      continue;
    }
    const double bytes = static_cast<double>(f.size());
    if (tailReadWhole(path) != tailFromEnd(path)) {
      std::printf("%s: the two readings differ\n", path);
      status = 1;
    }
    const double full = medianMs(runs, [&] { fullRead(path); });
    const double whole = medianMs(runs, [&] { tailReadWhole(path); });
    const double end = medianMs(runs, [&] { tailFromEnd(path); });
    char size[32];
    if (bytes >= 1 << 30)
      std::snprintf(size, sizeof size, "%.1f GiB", bytes / (1 << 30));
    else if (bytes >= 1 << 20)
      std::snprintf(size, sizeof size, "%.0f MiB", bytes / (1 << 20));
    else
      std::snprintf(size, sizeof size, "%.1f KiB", bytes / 1024);
    std::printf("%-28s %9.3f ms %9.3f ms %9.3f ms %10.2f %10.4f\n", size, full, whole, end,
                whole / full, end / full);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "make") == 0)
    return make(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0)
    return run(std::atoi(argv[2]), argc - 3, argv + 3);
  std::fprintf(stderr, "usage: tail_bench make <path> <bytes> | run <runs> <path>...\n");
  return 2;
}
