/*
 * Checks the quoting of command line items in two ways: against text written out by hand, and by
 * building a whole line, splitting it again with parseCommandLine and comparing the items with
 * those that went in. The table of hostile items feeds both checks, and a seeded random test
 * widens the second. Since the round trip is only as good as its splitter, the last test holds
 * parseCommandLine to results written by hand.
 */
#include "server/command_line.h"

#include <gtest/gtest.h>

#include <random>

#include "argv_parse.h"

namespace vorna {
namespace {

using test::parseCommandLine;

// Both texts carry C++ escapes on top of the quoting under test, so "a\\b" is the three characters
// a\b.
struct QuoteCase {
  const char* item;
  const char* quoted;
};

// Hostile items and how each must appear on the command line.
const QuoteCase kQuoteCases[] = {
    {"plain", "plain"},
    {"", "\"\""},
    {"two words", "\"two words\""},
    {"tab\there", "\"tab\there\""},
    {" lead", "\" lead\""},
    {"trail ", "\"trail \""},
    {"   ", "\"   \""},
    {"a\"b", "a\\\"b"},
    {"\"", "\\\""},
    {"\"\"", "\\\"\\\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"a\\b", "a\\b"},
    {"a\\\\b", "a\\\\b"},
    {"a\\\"b", "a\\\\\\\"b"},          // a\"b: the backslash doubled, the quote escaped
    {"a\\\\\"b", "a\\\\\\\\\\\"b"},     // a\\"b
    {"trailing\\", "trailing\\"},        // unquoted: a backslash at the end is literal
    {"trailing\\\\", "trailing\\\\"},
    {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},  // doubled before the closing quote
    {"C:\\Program Files\\\\", "\"C:\\Program Files\\\\\\\\\""},
    {"\\\\server\\share\\a b", "\"\\\\server\\share\\a b\""},
    {"\\", "\\"},
    {"\\ ", "\"\\ \""},
    {" \\", "\" \\\\\""},
    {"\\\"", "\\\\\\\""},
    {"Bücher Straße", "\"Bücher Straße\""},
    {"日本語\\\"", "日本語\\\\\\\""},
    {"--app=http://localhost:3000", "--app=http://localhost:3000"},
    {"new\nline", "new\nline"},  // only blanks and tabs separate items
};

TEST(QuoteArg, QuotesHostileItemsByTheWindowsRules) {
  for (const auto& c : kQuoteCases) EXPECT_EQ(quoteArg(c.item), c.quoted) << "item: " << c.item;
}

// All the items share one line here, so an item quoted wrongly can also swallow or split its
// neighbours.
TEST(QuoteArg, EveryHostileItemComesBackUnchanged) {
  std::vector<std::string> args;
  for (const auto& c : kQuoteCases) args.push_back(c.item);
  const std::string program = "C:\\Program Files\\VORNA Ünï\\runtime\\node.exe";
  const auto items = parseCommandLine(commandLine(program, args));
  // The extra one is the program. This has to be an ASSERT, since the loop below indexes items by
  // the size of args and would read past the end of a shorter result.
  ASSERT_EQ(items.size(), args.size() + 1);
  EXPECT_EQ(items[0], program);
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(items[i + 1], args[i]) << "item " << i;
}

TEST(CommandLine, JoinsProgramAndArgumentsWithSingleBlanks) {
  EXPECT_EQ(commandLine("C:\\Books\\runtime\\node.exe", {"C:\\Books\\run.js"}),
            "C:\\Books\\runtime\\node.exe C:\\Books\\run.js");
  EXPECT_EQ(commandLine("C:\\My Books\\runtime\\node.exe", {"C:\\My Books\\run.js"}),
            "\"C:\\My Books\\runtime\\node.exe\" \"C:\\My Books\\run.js\"");
  EXPECT_EQ(commandLine("explorer.exe", {}), "explorer.exe");
  // Empty arguments must show as a pair of quotes, or they would vanish between the blanks.
  EXPECT_EQ(commandLine("x.exe", {"", ""}), "x.exe \"\" \"\"");
}

TEST(QuoteArg, RandomItemsOfTheHostileCharactersRoundTrip) {
  // Items made of the characters the rules are about, in every mix.
  const std::string alphabet[] = {"\\", "\"", " ", "\t", "a", "é"};
  // The fixed seed gives the same series on each run, so a failure can be repeated.
  std::mt19937 rng(20240131);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> args(1 + rng() % 4);
    // Lengths run from zero to eight pieces, so empty arguments take part too.
    for (auto& a : args)
      for (std::size_t n = rng() % 9; n; --n) a += alphabet[rng() % std::size(alphabet)];
    const auto items = parseCommandLine(commandLine("C:\\x y\\p.exe", args));
    ASSERT_EQ(items.size(), args.size() + 1) << commandLine("C:\\x y\\p.exe", args);
    for (std::size_t i = 0; i < args.size(); ++i)
      ASSERT_EQ(items[i + 1], args[i]) << commandLine("C:\\x y\\p.exe", args);
  }
}

// The reference itself, on lines written by hand (the documented examples
// and the first item's own rule).
TEST(ParseCommandLine, FollowsTheSystemsSplittingRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V items;
  };
  // Three backslashes and a quote give one backslash and a literal quote; four give two
  // backslashes, and the quote opens or closes a quoted part. Inside quotes a doubled quote gives
  // one literal quote and ends the quoted part: in a"b"" c d the next blank therefore splits,
  // which leaves ab", c and d.
  const Case cases[] = {
      {R"(p "abc" d e)", V{"p", "abc", "d", "e"}},
      {R"(p a\\\b d"e f"g h)", V{"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", V{"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", V{"p", R"(a\\b c)", "d", "e"}},
      {R"(p a"b"" c d)", V{"p", R"(ab")", "c", "d"}},
      {R"(p """)", V{"p", "\""}},
      {R"(p """")", V{"p", "\""}},
      {R"(p """""" x)", V{"p", "\"\"", "x"}},
      {"p \t  x\t\ty  ", V{"p", "x", "y"}},
      {R"(p "")", V{"p", ""}},
      {R"(p "unterminated)", V{"p", "unterminated"}},
      {R"("C:\a b\p.exe" x)", V{R"(C:\a b\p.exe)", "x"}},
      {R"("C:\a\"x)", V{R"(C:\a\)", "x"}},  // no escapes in the first item
      {R"(C:\a\p.exe"q x)", V{R"(C:\a\p.exe"q)", "x"}},
      {"p", V{"p"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCommandLine(c.line), c.items) << "line: " << c.line;
}

}  // namespace
}  // namespace vorna
