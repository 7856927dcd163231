/*
 * Treats one leftover folder beside the executable as the sign of an unfinished setup and words it
 * for the log and the box; the caller supplies the existence check.
 */
#include "core/installation.h"

#include "core/format.h"
#include "core/paths.h"

namespace vorna {

std::string incompleteInstallation(const Layout& l, bool (*exists)(std::string_view)) {
  const std::string aside = joinPath({l.exeDir, kSetAsideFolder});
  if (!exists(aside)) return {};
  return formatMessage("its installation is incomplete: a setup ended before it had finished and left %s",
                       {aside});
}

std::string incompleteInstallationBox(std::string_view appName, std::string_view reason) {
  // The name fills the first and third %s, the reason the second.
  return formatMessage(
      "%s could not start:\n\n%s.\n\nRun the setup of %s again: it completes the installation and keeps your "
      "books.",
      {appName, reason, appName});
}

}  // namespace vorna
