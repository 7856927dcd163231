// Writes lines to the launcher log of the installation it is copied into, with
// the launcher's own logf: log_writer.exe <id> <count>.
#include <windows.h>

#include <string>

#include "core/layout.h"
#include "core/log.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  vorna::setupLayout();
  const std::string id = std::to_string(_wtoi(argv[1]));
  const int count = _wtoi(argv[2]);
  // A long line makes torn writes visible.
  const std::string pad(200, static_cast<char>('a' + _wtoi(argv[1]) % 26));
  for (int i = 0; i < count; ++i) vorna::logf("writer %s line %d %s", id, i, pad);
  return 0;
}
