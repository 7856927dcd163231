/*
 * Pins down the list of browser paths that browserCandidates builds from three base folders; the
 * first two tests compare whole vectors, so a missing, extra or misplaced path fails.
 */
#include "actions/window_browsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna {
namespace {

using Paths = std::vector<std::string>;

constexpr const char* kEdge = R"(Microsoft\Edge\Application\msedge.exe)";
constexpr const char* kChrome = R"(Google\Chrome\Application\chrome.exe)";

// Plain concatenation with no clean-up: a base ending in a backslash would give a doubled one, so
// the bases passed here must already be in normal form.
std::string under(const std::string& base, const char* rel) { return base + "\\" + rel; }

TEST(BrowserCandidates, EdgeBeforeChromeEachIn32BitThen64BitThenPerUserFolder) {
  const std::string x86 = R"(C:\Program Files (x86))";
  const std::string pf = R"(C:\Program Files)";
  const std::string local = R"(C:\Users\Ann\AppData\Local)";
  EXPECT_EQ(browserCandidates({x86, pf, local}),
            (Paths{under(x86, kEdge), under(pf, kEdge), under(local, kEdge), under(x86, kChrome),
                   under(pf, kChrome), under(local, kChrome)}));
}

TEST(BrowserCandidates, EmptyBasesFormNoCandidate) {
  const std::string pf = R"(C:\Program Files)";
  const std::string local = R"(D:\Local)";
  struct Case {
    BrowserBases bases;
    Paths want;
  };
  // Dropping a base must not disturb the order of the rest: with the first one empty, two bases
  // times two browsers leave four paths, both Edge ones first.
  const Case cases[] = {
      {{"", pf, local},
       {under(pf, kEdge), under(local, kEdge), under(pf, kChrome), under(local, kChrome)}},
      {{pf, "", ""}, {under(pf, kEdge), under(pf, kChrome)}},
      {{"", "", local}, {under(local, kEdge), under(local, kChrome)}},
      {{"", "", ""}, {}},
  };
  for (const Case& c : cases) {
    const Paths got = browserCandidates(c.bases);
    EXPECT_EQ(got, c.want) << "bases: '" << c.bases.programFilesX86 << "' '"
                           << c.bases.programFiles << "' '" << c.bases.localAppData << "'";
  }
}

TEST(BrowserCandidates, BasesAreJoinedAndNormalised) {
  struct Case {
    const char* base;
    const char* edge;
  };
  // Expected paths are spelled out because under() does not normalise. In the fourth case "."
  // vanishes and ".." takes "Old" with it, leaving C:\Apps\Tools; the share's leading double
  // backslash must survive.
  const Case cases[] = {
      {R"(C:\Program Files\)", R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)"},
      {"C:/Program Files//", R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)"},
      {R"(C:\)", R"(C:\Microsoft\Edge\Application\msedge.exe)"},
      {R"(C:\Apps\.\Old\..\Tools)", R"(C:\Apps\Tools\Microsoft\Edge\Application\msedge.exe)"},
      {R"(\\server\share\apps)", R"(\\server\share\apps\Microsoft\Edge\Application\msedge.exe)"},
      {"C:\\Prögram Fïles", "C:\\Prögram Fïles\\Microsoft\\Edge\\Application\\msedge.exe"},
  };
  for (const Case& c : cases) {
    const Paths got = browserCandidates({"", c.base, ""});
    // One non-empty base yields one Edge and one Chrome path. ASSERT leaves the test on a
    // mismatch, so got[0] is never read from an empty vector.
    ASSERT_EQ(got.size(), 2u) << c.base;
    EXPECT_EQ(got[0], c.edge) << c.base;
  }
}

}  // namespace
}  // namespace vorna
