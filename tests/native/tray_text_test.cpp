#include "platform/tray_text.h"

#include <gtest/gtest.h>

namespace vorna::platform {
namespace {

TEST(TrayText, TooltipKeepsAtMost127UnitsForTheTerminatingZero) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {126, 126}, {127, 127}, {128, 127}, {500, 127}};
  for (const auto& c : cases) {
    const std::u16string text(c.length, u'x');
    EXPECT_EQ(cutTooltip(text), text.substr(0, c.kept)) << c.length;
  }
}

TEST(TrayText, TooltipIsNeverCutInsideASurrogatePair) {
  const std::u16string pair = u"\U0001F600";  // two units
  // The pair would take units 127 and 128: it goes as a whole.
  const std::u16string straddling = std::u16string(126, u'a') + pair + u"b";
  EXPECT_EQ(cutTooltip(straddling), std::u16string(126, u'a'));
  // The pair ends at unit 127: it is kept.
  const std::u16string fitting = std::u16string(125, u'a') + pair + u"b";
  EXPECT_EQ(cutTooltip(fitting), std::u16string(125, u'a') + pair);
  // Only pairs: 63 of them fill 126 units, the 64th would be split.
  std::u16string pairs;
  for (int i = 0; i < 70; ++i) pairs += pair;
  EXPECT_EQ(cutTooltip(pairs), pairs.substr(0, 126));
  // A short text with pairs stays whole.
  EXPECT_EQ(cutTooltip(u"VORNA \U0001F600"), u"VORNA \U0001F600");
}

}  // namespace
}  // namespace vorna::platform
