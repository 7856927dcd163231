#include "core/installation.h"

#include "core/paths.h"

namespace vorna {

std::optional<std::string> incompleteInstallation(const Layout& l,
                                                  const std::function<bool(std::string_view)>& exists) {
  const std::string aside = joinPath({l.exeDir, kSetAsideFolder});
  if (!exists(aside)) return std::nullopt;
  return "its installation is incomplete: a setup ended before it had finished and left " + aside;
}

std::string incompleteInstallationBox(std::string_view appName, std::string_view reason) {
  std::string box(appName);
  box.append(" could not start:\n\n").append(reason).append(".\n\nRun the setup of ");
  box.append(appName).append(" again: it completes the installation and keeps your books.");
  return box;
}

}  // namespace vorna
