// The soak's verdict: counts that grow by one, or RssAnon that grows past the
// floor's growth plus 512 KiB, fail; a figure that could not be read fails.
#include <gtest/gtest.h>

#include "soak_verdict.h"

namespace vorna::bench {
namespace {

// All five values are doubles, so the compiler accepts them in a wrong order: threads, handles,
// GDI objects, windows, then memory in KiB.
RoundFigures figures(double threads, double handles, double gdi, double windows, double rss) {
  RoundFigures f;
  f.threads = threads;
  f.handles = handles;
  f.gdi = gdi;
  f.windows = windows;
  f.rssAnonKiB = rss;
  return f;
}

TEST(SoakVerdict, CountsMustNotGrowAndMemoryMayGrowAsTheFloorsPlusASlack) {
  const RoundFigures first = figures(3, 48, 40, 2, 11000);
  const RoundFigures floorFirst = figures(3, 40, 31, 2, 9000);
  const RoundFigures floorLast = figures(3, 40, 31, 2, 10000);  // the floor grew 1000 KiB
  struct Case {
    const char* what;
    RoundFigures last;
    bool flat, pass;
  };
  // The floor's 1000 KiB plus the slack of 512 allow 1512, so memory may end at 11000 + 1512 =
  // 12512 and not at 12513. The counts get no such allowance, and the floor's own counts, which
  // differ in handles and GDI objects, play no part.
  const Case cases[] = {
      {"all the same", figures(3, 48, 40, 2, 11000), true, true},
      {"fewer of each, less memory", figures(2, 47, 39, 1, 10000), true, true},
      {"memory as the floor's plus exactly the slack", figures(3, 48, 40, 2, 12512), true, true},
      {"memory one KiB past that", figures(3, 48, 40, 2, 12513), true, false},
      {"one thread more", figures(4, 48, 40, 2, 11000), false, false},
      {"one handle more", figures(3, 49, 40, 2, 11000), false, false},
      {"one GDI object more", figures(3, 48, 41, 2, 11000), false, false},
      {"one window more", figures(3, 48, 40, 3, 11000), false, false},
  };
  for (const Case& c : cases) {
    const SoakVerdict v = judgeSoak(first, c.last, floorFirst, floorLast);
    EXPECT_TRUE(v.readable) << c.what;
    EXPECT_EQ(v.countsFlat, c.flat) << c.what;
    EXPECT_EQ(v.pass(), c.pass) << c.what;
    EXPECT_EQ(v.rssGrowthKiB, c.last.rssAnonKiB - 11000) << c.what;
    // Whole numbers of this size are exact in a double, so plain equality works.
    EXPECT_EQ(v.allowedKiB, 1512) << c.what;
  }
}

TEST(SoakVerdict, AFloorThatShrankLeavesOnlyWhatIsLeftOfTheSlack) {
  // The floor went down by 300 KiB, which leaves 512 - 300 = 212. The growth of 300 would fit the
  // full slack but not this.
  const SoakVerdict v = judgeSoak(figures(3, 48, 40, 2, 11000), figures(3, 48, 40, 2, 11300),
                                  figures(3, 40, 31, 2, 9000), figures(3, 40, 31, 2, 8700));
  EXPECT_EQ(v.allowedKiB, 212);
  EXPECT_FALSE(v.pass());
}

// A figure of -1 stands for one that could not be read, and it has to be caught before any
// comparison. As a last value it would pass for a drop from 40 GDI objects to -1. As the floor's
// first memory figure it would make the floor seem to grow by 11001 KiB and so allow nearly any
// growth.
TEST(SoakVerdict, AFigureThatCouldNotBeReadFails) {
  const RoundFigures good = figures(3, 48, 40, 2, 11000);
  RoundFigures noGdi = good;
  noGdi.gdi = -1;
  RoundFigures noFloorMemory = good;
  noFloorMemory.rssAnonKiB = -1;
  EXPECT_FALSE(judgeSoak(good, noGdi, good, good).pass());
  EXPECT_FALSE(judgeSoak(noGdi, good, good, good).pass());
  EXPECT_FALSE(judgeSoak(good, good, noFloorMemory, good).pass());
  // The same figures without a -1 pass, so the failures above come from the unread figure alone.
  EXPECT_TRUE(judgeSoak(good, good, good, good).pass());
}

}  // namespace
}  // namespace vorna::bench
