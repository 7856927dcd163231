#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace vorna {
namespace {

TEST(Text, RoundTripsEveryPlane) {
  // U+0041, U+00E9, U+20AC, U+1F600 (a surrogate pair in UTF-16)
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string utf16 = u"A\u00E9\u20AC\U0001F600";
  EXPECT_EQ(utf8To16(utf8), utf16);
  EXPECT_EQ(utf16To8(utf16), utf8);
  EXPECT_EQ(utf8To16(""), u"");
}

TEST(Text, BrokenInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},                 // never a UTF-8 byte
      {"a\xC3", u"a\uFFFD"},               // cut short at the end
      {"\xC3(", u"\uFFFD("},               // a lead byte without its continuation
      {"\xC0\xAF", u"\uFFFD"},             // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD"},         // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},     // beyond U+10FFFF
      {"\x80x", u"\uFFFDx"},               // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8To16(c.in), c.out);
  EXPECT_EQ(utf16To8(u"\xD800x"), "\xEF\xBF\xBDx");  // a lone high surrogate
  EXPECT_EQ(utf16To8(u"x\xDC00"), "x\xEF\xBF\xBD");  // a lone low surrogate
}

}  // namespace
}  // namespace vorna
