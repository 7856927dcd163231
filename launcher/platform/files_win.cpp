/*
 * Creates folder chains and answers simple questions about paths, each call turning its UTF-8 path
 * into UTF-16 first. A folder is tried directly, and its parents are made only when the system
 * reports the path to it as missing.
 */
#include "platform/files.h"

#include <windows.h>

#include <string>

#include "platform/text.h"

namespace vorna::platform {
namespace {

bool isFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// NOLINTNEXTLINE(misc-no-recursion): one level per parent folder, cut off at 512
bool create(const std::wstring& path, int depth) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  const DWORD err = GetLastError();
  // The name may belong to a file, which does not count as success.
  if (err == ERROR_ALREADY_EXISTS) return isFolder(path);
  // Only a missing parent is worth going up for; other errors, such as denied access, would
  // remain.
  if (err != ERROR_PATH_NOT_FOUND || depth > 512) return false;
  // Only a backslash separates parents here: for "C:\a\b" the next try is "C:\a".
  const auto cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut == 0) return false;
  if (!create(path.substr(0, cut), depth + 1)) return false;
  // Another thread or process may have made the folder since the first try, so a failure here
  // still succeeds if the folder exists.
  return CreateDirectoryW(path.c_str(), nullptr) || isFolder(path);
}

}  // namespace

bool createFolders(std::string_view path) {
  // Trailing backslashes go, or the first cut would yield the same folder again; three characters
  // stay so that "C:\" remains a root.
  std::wstring w = toWide(path);
  while (w.size() > 3 && w.back() == L'\\') w.pop_back();
  if (isFolder(w)) return true;
  return create(w, 0);
}

bool pathExists(std::string_view path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::uint64_t> fileSize(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool removeFile(std::string_view path) {
  const std::wstring w = toWide(path);
  SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);  // DeleteFileW refuses read-only files
  if (DeleteFileW(w.c_str())) return true;
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace vorna::platform
