/*
 * Turns the primary's and the floor program's figures from two rounds into the separate parts that
 * pass() combines.
 */
#include "soak_verdict.h"

#include <initializer_list>

namespace vorna::bench {

SoakVerdict judgeSoak(const RoundFigures& first, const RoundFigures& last,
                      const RoundFigures& floorFirst, const RoundFigures& floorLast) {
  SoakVerdict v;
  v.readable = true;
  for (const RoundFigures* f : {&first, &last})
    for (double x : {f->threads, f->handles, f->gdi, f->windows, f->rssAnonKiB})
      if (x < 0) v.readable = false;
  // The floor's counts may stay -1, since only its RssAnon enters the rule.
  for (const RoundFigures* f : {&floorFirst, &floorLast})
    if (f->rssAnonKiB < 0) v.readable = false;
  // An unread last count of -1 looks flat here; readable is what rejects it.
  v.countsFlat = last.threads <= first.threads && last.handles <= first.handles &&
                 last.gdi <= first.gdi && last.windows <= first.windows;
  v.rssGrowthKiB = last.rssAnonKiB - first.rssAnonKiB;
  // Floor growth of 300 KiB allows 812; shrinkage of 300 allows 212.
  v.allowedKiB = floorLast.rssAnonKiB - floorFirst.rssAnonKiB + kRssSlackKiB;
  return v;
}

}  // namespace vorna::bench
