/*
 * Derives the address and object names from the settings alone, so processes with equal settings
 * meet at the same objects.
 */
#include "core/names.h"

#include "core/settings.h"

namespace vorna {

std::string url() { return "http://localhost:" + std::string(settings::port); }

std::string objName(std::string_view kind) {
  return objName(kind, settings::appName, settings::port);
}

std::string objName(std::string_view kind, std::string_view appName, std::string_view port) {
  std::string name = "Local\\";
  for (char c : appName)
    if (c != ' ' && c != '\\') name += c;
  name += '-';
  name += kind;
  name += '-';
  name += port;
  return name;
}

}  // namespace vorna
