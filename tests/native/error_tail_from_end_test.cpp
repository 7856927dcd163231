#include "server/error_tail_from_end.h"

#include <gtest/gtest.h>

#include <cstring>

#include "server/error_tail.h"

namespace vorna {
namespace {

// A file held in memory, read at most `most` bytes at a time; counts what
// was asked of it.
struct MemoryFile {
  std::string text;
  std::size_t most = SIZE_MAX;
  std::uint64_t bytesRead = 0;

  ReadAt reader() {
    return [this](std::uint64_t off, char* buf, std::size_t n) -> std::optional<std::size_t> {
      if (off > text.size()) return std::nullopt;
      n = std::min({n, most, text.size() - static_cast<std::size_t>(off)});
      std::memcpy(buf, text.data() + off, n);
      bytesRead += n;
      return n;
    };
  }
};

// A file too big to hold, whose byte at each offset is given by a function.
ReadAt generated(char (*byteAt)(std::uint64_t), std::uint64_t* bytesRead = nullptr) {
  return [byteAt, bytesRead](std::uint64_t off, char* buf,
                             std::size_t n) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < n; ++i) buf[i] = byteAt(off + i);
    if (bytesRead) *bytesRead += n;
    return n;
  };
}

std::string lines(int from, int to, const char* end = "\n") {
  std::string s;
  for (int i = from; i <= to; ++i) s += "error " + std::to_string(i) + end;
  return s;
}

// Logs whose lines, line ends, markers and characters fall across block
// edges for one block size or another.
const std::pair<const char*, std::string> kLogs[] = {
    {"empty", ""},
    {"one line end", "\n"},
    {"no line end", "only"},
    {"blank lines around one", "\n\n  \r\n\tonly line\t\r\n\n \n"},
    {"CRLF everywhere", lines(1, 20, "\r\n")},
    {"mixed ends", lines(1, 5, "\r\n") + lines(6, 12, "\n") + "last\r"},
    {"lone CRs", "a\rb\r\r\nc\r\r\r"},
    {"fewer than eight kept", "one\n\n\ntwo\r\n   \nthree"},
    {"exactly eight", lines(1, 8)},
    {"nine", lines(1, 9)},
    {"warnings among errors",
     "e1\n(node:7) ExperimentalWarning: SQLite\r\ne2\n(Use `node --trace-warnings ...`)\r\ne3\n" +
         lines(4, 10)},
    {"marker joined by a removed CR", "Experimental\rWarning: x\ntrace-\r\rwarnings\nkept\n"},
    {"marker cut by a line end", "Experimental\nWarning\ntrace-\nwarnings\n"},
    {"markers in other case", "experimentalwarning\nTRACE-WARNINGS\n"},
    {"UTF-8 white space",
     "\xc2\xa0\n\xe3\x80\x80\r\n\xe2\x80\x83\t\n\xe1\x9a\x80\nx\n\xe2\x81\x9f"},
    {"white space joined by a removed CR", "\xe2\x80\r\xa8\n\xc2\r\r\xa0\nkept\n"},
    {"broken and overlong UTF-8", "\xe2\x80\n\xc2\n\xc0\xa0\n\xed\xa0\x80\n\x80\n\xff\n"},
    {"non-ASCII text",
     "B\xc3\xbc"
     "cher \xe6\x97\xa5\xe6\x9c\xac\n\xf0\x9f\x98\x80 \r\n"},
    {"binary", std::string("\0\x01\x02\n\xfe\xff\x00\n\x1b[31mred\x1b[0m\n", 22)},
    {"long lines", std::string(300, 'x') + "\n" + std::string(257, ' ') + "\r\n" +
                       std::string(100, 'y') + "ExperimentalWarning" + std::string(100, 'z')},
    {"kept lines far above blank ones", lines(1, 3) + std::string(5000, '\n')},
    {"white space only, long", std::string(3000, ' ') + "\r\n" + std::string(3000, '\t')},
    {"lines longer than a box shows",
     std::string(2100, 'x') + "\n" + std::string(1200, '\xff') + "\n" + [] {
       std::string s;
       for (int i = 0; i < 700; ++i) s += i % 3 ? "\xc3\xa4" : "\xf0\x9f\x98\x80";
       for (int i = 0; i < 1500; ++i) s += "r\r\r";  // longer only with its CRs
       return s;
     }() + "\r\n" + std::string(600, 'z') + "ExperimentalWarning\nend"},
};

TEST(ErrorTailFromEnd, GivesWhatReadingTheWholeLogGivesForEveryBlockSize) {
  const std::size_t blockSizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 19, 20, 64, 4096, kTailBlockSize};
  for (const auto& [name, text] : kLogs) {
    const std::string want = errorTail(text);
    for (std::size_t bs : blockSizes) {
      MemoryFile f{text};
      EXPECT_EQ(errorTailFromEnd(text.size(), f.reader(), bs), want)
          << name << ", blocks of " << bs;
    }
  }
}

TEST(ErrorTailFromEnd, CopesWithReadsThatGiveLessThanAsked) {
  for (const auto& [name, text] : kLogs) {
    MemoryFile f{text, 3};
    EXPECT_EQ(errorTailFromEnd(text.size(), f.reader(), 16), errorTail(text)) << name;
  }
}

TEST(ErrorTailFromEnd, ReadsOnlyTheEndOfALongLog) {
  // A terabyte of "error line NNNN\n"-like lines of 16 bytes.
  std::uint64_t read = 0;
  const auto byteAt = [](std::uint64_t off) -> char { return off % 16 == 15 ? '\n' : 'e'; };
  const std::uint64_t size = std::uint64_t{1} << 40;
  const auto got = errorTailFromEnd(size, generated(byteAt, &read), 4096);
  ASSERT_TRUE(got);
  std::string want;
  for (int i = 0; i < 8; ++i) want += std::string(15, 'e') + (i < 7 ? "\n" : "");
  EXPECT_EQ(*got, want);
  EXPECT_LE(read, 2u * 4096u);
}

TEST(ErrorTailFromEnd, AHugeLastLineIsCutAsWhenTheWholeLogIsRead) {
  // 8 MiB in one line, without a line end at the end of the file.
  const auto byteAt = [](std::uint64_t off) -> char { return off < 5 ? "boom\n"[off] : 'q'; };
  const auto got = errorTailFromEnd(std::uint64_t{8} << 20, generated(byteAt));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "boom\n" + std::string(kTailLineChars - 1, 'q') + "\xe2\x80\xa6");
}

// Lines far longer than a box shows, whose start, warnings, blanks,
// carriage returns and multi-byte characters decide what they give only once
// the whole line has been read.
std::string longLine(std::string head, std::size_t n, char fill, std::string tail) {
  return head + std::string(n, fill) + tail;
}

const std::pair<const char*, std::string> kLongLines[] = {
    {"plain", "first\n" + longLine("", 50000, 'x', "\n")},
    {"warning at its very end", "e1\n" + longLine("", 50000, 'x', " ExperimentalWarning\n")},
    {"warning at its very start", "e1\n" + longLine("trace-warnings", 50000, 'x', "")},
    {"warning split by returns",
     "e1\n" + longLine("Experimental\r\rWar", 0, ' ', "ning") + longLine("", 50000, 'x', "")},
    {"blank but for its first letter", "e1\n" + longLine("z", 50000, ' ', "\r\n")},
    {"blank all through", "e1\n" + longLine("", 30000, ' ', "\n")},
    {"returns in front of the shown part", "e1\n" + longLine("", 20000, '\r', "") +
                                               longLine("", 30000, 'y', "\n")},
    {"multi-byte characters throughout",
     [] {
       std::string s = "e1\n";
       for (int i = 0; i < 12000; ++i) s += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
       return s + "\n";
     }()},
    {"broken bytes throughout", "e1\n" + longLine("\xe2", 40000, '\x80', "\n")},
    {"eight long lines", [] {
       std::string s;
       for (int i = 0; i < 9; ++i) s += longLine(std::to_string(i), 9000, 'l', "\n");
       return s;
     }()},
};

TEST(ErrorTailFromEnd, LongLinesGiveWhatTheWholeLogGives) {
  for (const auto& [name, text] : kLongLines)
    for (const std::size_t bs : {std::size_t{1000}, std::size_t{4096}, std::size_t{65536}}) {
      MemoryFile f{text};
      EXPECT_EQ(errorTailFromEnd(text.size(), f.reader(), bs), errorTail(text))
          << name << ", blocks of " << bs;
    }
}

TEST(ErrorTailFromEnd, AHugeLogOfBlankLinesGivesTheEmptyText) {
  // 6 MiB of " \r\n" lines over many blocks: all of it must be looked at,
  // none of it kept.
  const auto byteAt = [](std::uint64_t off) -> char { return " \r\n"[off % 3]; };
  const std::uint64_t size = 3u << 21;
  std::uint64_t read = 0;
  EXPECT_EQ(errorTailFromEnd(size, generated(byteAt, &read)), "");
  EXPECT_EQ(read, size) << "each byte read once";
}

TEST(ErrorTailFromEnd, FailsWhenAReadFailsOrTheFileWasCut) {
  MemoryFile f{lines(1, 100)};
  const ReadAt failing = [](std::uint64_t, char*, std::size_t) -> std::optional<std::size_t> {
    return std::nullopt;
  };
  EXPECT_EQ(errorTailFromEnd(f.text.size(), failing), std::nullopt);
  // Told a size larger than the file holds: the last read comes back empty.
  EXPECT_EQ(errorTailFromEnd(f.text.size() + 10, f.reader()), std::nullopt);
  EXPECT_EQ(errorTailFromEnd(0, failing), "") << "an empty file needs no read";
}

}  // namespace
}  // namespace vorna
