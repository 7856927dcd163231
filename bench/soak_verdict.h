#pragma once
// The soak's rule for telling a leak of the launcher from Wine's own growth:
// from the end of the first round to the end of the last, the primary's
// threads, handles, GDI objects and windows must not grow, and its RssAnon
// may grow by no more than the floor program's growth plus a slack.
namespace vorna::bench {

// What the soak reads of a program after a round; -1 marks a figure that
// could not be read.
struct RoundFigures {
  double threads = -1, handles = -1, gdi = -1, windows = -1, rssAnonKiB = -1, linuxThreads = -1;
  double privateKiB = -1;  // Windows-side committed private memory, shown beside RssAnon
};

constexpr double kRssSlackKiB = 512;

struct SoakVerdict {
  bool readable = false;    // every figure the rule needs was read
  bool countsFlat = false;  // threads, handles, GDI objects and windows did not grow
  double rssGrowthKiB = 0;  // the primary's RssAnon growth
  double allowedKiB = 0;    // the floor's growth plus the slack
  bool pass() const { return readable && countsFlat && rssGrowthKiB <= allowedKiB; }
};

SoakVerdict judgeSoak(const RoundFigures& first, const RoundFigures& last,
                      const RoundFigures& floorFirst, const RoundFigures& floorLast);

}  // namespace vorna::bench
