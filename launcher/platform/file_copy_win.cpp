#include "platform/file_copy.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace vorna::platform {
namespace {

MaybeError pump(HANDLE in, HANDLE out) {
  std::vector<char> buf(std::size_t{64} * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
      return lastError();
    if (got == 0) return std::nullopt;  // end of the file
    DWORD put = 0;
    if (!WriteFile(out, buf.data(), got, &put, nullptr)) return lastError();
    if (put != got) return winError(ERROR_WRITE_FAULT);
  }
}

MaybeError copyInto(const std::wstring& from, const std::wstring& temp) {
  UniqueFile in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return lastError();
  // Nobody else may write the temporary file while it is being filled.
  UniqueFile out(CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return lastError();
  MaybeError err = pump(in.get(), out.get());
  if (!err && !FlushFileBuffers(out.get())) err = lastError();
  // Some file systems report a failed write only when the file is closed.
  if (!CloseHandle(out.release()) && !err) err = lastError();
  return err;
}

}  // namespace

MaybeError copyFileReplacing(std::string_view from, std::string_view to) {
  const std::wstring dest = toWide(to);
  const std::wstring temp = toWide(std::string(to) + ".partial");
  MaybeError err = copyInto(toWide(from), temp);
  if (!err) {
    SetFileAttributesW(dest.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file cannot be replaced
    if (!MoveFileExW(temp.c_str(), dest.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      err = lastError();
  }
  if (err) DeleteFileW(temp.c_str());
  return err;
}

}  // namespace vorna::platform
