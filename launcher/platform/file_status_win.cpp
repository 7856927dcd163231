/*
 * Reads a file's size from its attribute data, without opening it for its content, and deletes
 * files by path.
 */
#include "platform/file_status.h"

#include <windows.h>

#include <string>

#include "platform/text.h"

namespace vorna::platform {

std::optional<std::uint64_t> fileSize(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  // The cast comes before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 5
  // give 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool removeFile(std::string_view path) {
  const std::wstring w = toWide(path);
  SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);  // DeleteFileW refuses read-only files
  if (DeleteFileW(w.c_str())) return true;
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace vorna::platform
