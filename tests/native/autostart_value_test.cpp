#include "actions/autostart_value.h"

#include <gtest/gtest.h>

#include <string>

namespace vorna {
namespace {

TEST(RunValueData, QuotesThePathAndAddsTheBackgroundSwitch) {
  struct Case {
    std::u16string path;
    std::u16string text;
  };
  const Case cases[] = {
      {u"C:\\Apps\\Books\\VORNA.exe", u"\"C:\\Apps\\Books\\VORNA.exe\" --background"},
      {u"C:\\Program Files\\VORNA Accounting\\VORNA Accounting.exe",
       u"\"C:\\Program Files\\VORNA Accounting\\VORNA Accounting.exe\" --background"},
      // Non-ASCII letters, one outside the Basic Multilingual Plane (a
      // surrogate pair), and a lone surrogate pass through unchanged.
      {u"C:\\B\u00fccher\\\U0001F4D2\\v.exe", u"\"C:\\B\u00fccher\\\U0001F4D2\\v.exe\" --background"},
      {std::u16string(u"C:\\a") + char16_t(0xD800) + u".exe",
       std::u16string(u"\"C:\\a") + char16_t(0xD800) + u".exe\" --background"},
      {u"", u"\"\" --background"},
  };
  for (const Case& c : cases) {
    const RunValueData d = runValueData(c.path);
    EXPECT_EQ(d.text, c.text);
  }
}

TEST(RunValueData, ByteCountHoldsTheTerminatingNul) {
  // n UTF-16 units of data give 2n + 2 bytes.
  struct Case {
    std::u16string path;
    std::uint32_t bytes;
  };
  const Case cases[] = {
      {u"", 2 * (15 + 1)},                        // "" --background: 15 units
      {u"C:\\v.exe", 2 * (8 + 15 + 1)},
      {u"\U0001F4D2", 2 * (2 + 15 + 1)},          // a surrogate pair counts as two units
      {std::u16string(300, u'x'), 2 * (300 + 15 + 1)},
      {std::u16string(32767, u'x'), 2 * (32767 + 15 + 1)},
  };
  for (const Case& c : cases) {
    const RunValueData d = runValueData(c.path);
    EXPECT_EQ(d.byteCount, c.bytes) << "path of " << c.path.size() << " units";
    EXPECT_EQ(d.byteCount, 2 * d.text.size() + 2);
    // The buffer handed to the registry reaches that far: the text, then NUL.
    EXPECT_EQ(d.text.c_str()[d.byteCount / 2 - 1], u'\0');
  }
}

}  // namespace
}  // namespace vorna
