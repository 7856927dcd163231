#include "app/arguments.h"

namespace vorna {

Mode modeOf(std::string_view a) {
  if (a == "--background") return Mode::background;
  if (a == "--stop") return Mode::stop;
  if (a == "--backup") return Mode::backup;
  return Mode::normal;
}

}  // namespace vorna
