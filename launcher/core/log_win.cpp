#include "core/log.h"

#include <windows.h>

#include "core/layout.h"
#include "core/log_line.h"
#include "core/paths.h"
#include "platform/handle.h"
#include "platform/text.h"

namespace vorna {

std::mutex& logMu() {
  static std::mutex* mu = new std::mutex;  // never destroyed: tasks may log while the process ends
  return *mu;
}

void logMessage(std::string_view format, std::initializer_list<FmtArg> args) {
  std::lock_guard lock(logMu());
  // FILE_APPEND_DATA alone: every write lands at the end of the file, also
  // when another launcher appends at the same time.
  platform::UniqueFile file(CreateFileW(
      platform::toWide(joinPath({layout().dataDir, "launcher.log"})).c_str(), FILE_APPEND_DATA,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;

  SYSTEMTIME st{};
  GetLocalTime(&st);
  const std::string line =
      logLine(LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond},
              formatMessage(format, args));
  // Appends of several processes can land on the same offset where the file
  // system does not make appends atomic (network shares, Wine); a byte-range
  // lock far beyond any real end of file serializes the writers without
  // touching the file's contents. The lock goes with the handle.
  OVERLAPPED region{};
  region.Offset = 0xFFFFFFFE;
  region.OffsetHigh = 0x7FFFFFFF;
  const bool locked = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &region);
  DWORD written = 0;
  WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  if (locked) UnlockFileEx(file.get(), 0, 1, 0, &region);
}

}  // namespace vorna
