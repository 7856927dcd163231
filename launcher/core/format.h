#pragma once
// printf-style formatting with the three verbs the launcher uses:
//   %s  text, unchanged
//   %d  integer, signed decimal
//   %v  an error: its message, or "<nil>" when absent
// "%%" prints one "%". A verb without a value prints "%!<verb>(MISSING)", and
// values without a verb are appended as "%!(EXTRA ...)", so a wrong call is
// visible in the log instead of reading past its arguments.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"

namespace vorna {

class FmtArg {
 public:
  FmtArg(std::string_view s) : v_(s) {}
  FmtArg(const std::string& s) : v_(std::string_view(s)) {}
  FmtArg(const char* s) : v_(std::string_view(s ? s : "")) {}
  FmtArg(const MaybeError& e) : v_(&e) {}
  template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, char>)
  FmtArg(T n) : v_(static_cast<std::int64_t>(n)) {}

  void appendTo(std::string& out, char verb) const;

 private:
  std::variant<std::string_view, std::int64_t, const MaybeError*> v_;
};

std::string formatMessage(std::string_view format, std::initializer_list<FmtArg> args);

}  // namespace vorna
