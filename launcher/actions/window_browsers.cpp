/*
 * Pairs each browser with each base folder that is set, without looking whether the program
 * exists.
 */
#include "actions/window_browsers.h"

#include "core/paths.h"

namespace vorna {

std::vector<std::string> browserCandidates(const BrowserBases& bases) {
  static constexpr std::string_view kBrowsers[] = {
      "Microsoft\\Edge\\Application\\msedge.exe",
      "Google\\Chrome\\Application\\chrome.exe",
  };
  const std::string_view baseOrder[] = {bases.programFilesX86, bases.programFiles,
                                        bases.localAppData};
  std::vector<std::string> out;
  // The browser is the outer loop, so a per-user Edge still comes before a Chrome in the program
  // folders.
  for (std::string_view browser : kBrowsers)
    for (std::string_view base : baseOrder)
      if (!base.empty()) out.push_back(joinPath({base, browser}));
  return out;
}

}  // namespace vorna
