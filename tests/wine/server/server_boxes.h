#pragma once
// The launcher's message boxes about its server, by their first words.
#include <string>

#include "harness/harness.h"

namespace vorna::test {

// The first box of the process whose text begins with appName + words.
inline HWND boxBeginning(DWORD pid, const std::string& words) {
  for (HWND b : messageBoxesOf(pid))
    if (boxText(b).rfind(testAppName() + words, 0) == 0) return b;
  return nullptr;
}

inline HWND waitBoxBeginning(DWORD pid, const std::string& words, Ms timeout) {
  HWND box = nullptr;
  waitUntil([&] { return (box = boxBeginning(pid, words)) != nullptr; }, timeout, 20ms);
  return box;
}

inline std::string notAnswering(const std::string& tail, const Install& inst) {
  return testAppName() + " could not start.\n\n" + tail +
         "\n\nPlease run the latest setup again. Your books are not affected. If it still does "
         "not start, send the file " +
         inst.dataDir() + "\\server-errors.log to " + VORNA_TEST_SUPPORT + ".";
}

}  // namespace vorna::test
