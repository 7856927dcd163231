#include "platform/known_folder.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/handle.h"
#include "platform/text.h"

namespace vorna::platform {
namespace {
// FOLDERID_Documents, spelled out here so that no GUID library is needed.
constexpr GUID kDocuments = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
}  // namespace

std::optional<std::string> documentsFolder() {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(kDocuments, 0, nullptr, &path);
  // The buffer is the caller's to free whatever the result.
  ScopeExit free([&] { CoTaskMemFree(path); });
  if (hr != S_OK || path == nullptr) return std::nullopt;
  return toUtf8(path);
}

}  // namespace vorna::platform
