/*
 * Expands format strings, handing out the values in the order of the verbs. The type held in a
 * FmtArg decides how it prints, so a mismatched verb still shows its value. FmtArg holds views and
 * pointers, so the values must outlive the call.
 */
#include "core/format.h"

namespace vorna {

void FmtArg::appendTo(std::string& out, char verb) const {
  if (auto s = std::get_if<std::string_view>(&v_)) {
    out += *s;
  } else if (auto n = std::get_if<std::int64_t>(&v_)) {
    out += std::to_string(*n);
  } else {
    const MaybeError& e = *std::get<const MaybeError*>(v_);
    out += e ? e->message : "<nil>";
  }
  (void)verb;  // every verb prints a value in its natural form, as %v does
}

std::string formatMessage(std::string_view format, std::initializer_list<FmtArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A "%" at the very end has no verb and is printed as it is.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
    } else {
      (next++)->appendTo(out, verb);
    }
  }
  if (next != args.end()) {
    out += "%!(EXTRA";
    for (; next != args.end(); ++next) {
      out += ' ';
      next->appendTo(out, 'v');
    }
    out += ')';
  }
  return out;
}

}  // namespace vorna
