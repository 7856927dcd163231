// The fuzz checks, bounded: every input of the committed seed folders (which
// also keep each input that once broke a rule) and a fixed series of
// pseudo-random inputs built from the characters the rules are about.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "../../fuzz/checks.h"

namespace vorna::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path corpusDir(const char* target) {
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / target;
}

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pieces that make the rules' corner cases likely: separators, dots, drive
// and device prefixes, quotes, blanks, line ends, NULs, "=", names the
// environment rules single out, the warning markers (also cut in two), and
// UTF-8 that is white space, broken, overlong or a surrogate.
// clang-format off
const std::string_view kPieces[] = {
    "\\", "\\", "/", ".", "..", "C:", "\\\\?\\", "\\\\.\\", "\\\\srv\\sh", "\"", "\"", " ", "\t",
    "\r", "\n", "\n", "\r\n", std::string_view("\0", 1), "=", "=C:", "a", "Z", "x y", "PORT",
    "port=1", "Host=", "DATA_DIR=x", "node_options=--x", "SystemRoot=C:\\w", "VORNA_LAUNCHER=1",
    "ExperimentalWarning", "Experimental", "Warning", "trace-warnings", "trace-", "warnings",
    "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80\xa8",
    "\xe2\x80", "\xc2", "\x80", "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xfe\xff"};
// clang-format on

std::string randomInput(std::mt19937& rng) {
  std::string s(1, static_cast<char>(rng() & 0xFF));  // the steering byte
  const std::size_t pieces = rng() % 40;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 8 == 0)
      s += static_cast<char>(rng() & 0xFF);
    else
      s += kPieces[rng() % std::size(kPieces)];
  }
  return s;
}

class FuzzRegression : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, SeedInputsKeepTheRules) {
  const Target t = GetParam();
  const fs::path dir = corpusDir(t.name);
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    ++seen;
    const std::string input = readBytes(entry.path());
    const Finding f = t.check(input);
    EXPECT_FALSE(f) << entry.path().filename() << ": " << *f;
  }
  EXPECT_GT(seen, 0u) << "no seeds in " << dir;
}

TEST_P(FuzzRegression, PseudoRandomInputsKeepTheRules) {
  const Target t = GetParam();
  std::mt19937 rng(0x5eed);
  int findings = 0;
  for (int i = 0; i < 4000 && findings < 5; ++i) {
    const std::string input = randomInput(rng);
    if (const Finding f = t.check(input)) {
      ADD_FAILURE() << "input " << i << " [" << escaped(input) << "]: " << *f;
      ++findings;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(kTargets),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorna::fuzz
