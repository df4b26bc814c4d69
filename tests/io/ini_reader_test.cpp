// Tests of the two line searches under the configuration reader: what a key
// line is, how numbers and texts are read, pieces of long lines, and that the
// first line with a value wins.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "io/config.h"
#include "io/io_test_util.h"

namespace {

// One row of the integer table. The value is compared only when found is true, so the 0 in the
// other rows is a filler.
struct int_case {
  const char* name;
  std::string text;
  bool found;
  int32_t value;
};

// The fresh directory starts empty, which is what makes missing.ini missing in the last test.
class IniReader : public in_temp_dir {};

TEST_F(IniReader, IntegerLines) {
  // The last rows count characters. NumStreams= has 11, so 87 blanks put the digit at place 99,
  // the end of the first piece, and 88 push it into a second piece that has no key. After 99 x the
  // key opens the second piece; after 98 its N ends the first one, and neither piece starts with
  // the key.
  const int_case cases[] = {
      {"plain", "NumStreams=4\n", true, 4},
      {"a word behind", "NumStreams=4 streams\n", true, 4},
      {"white space and sign", "NumStreams= \t-12x\n", true, -12},
      {"plus sign", "NumStreams=+7\n", true, 7},
      {"leading zeros", "NumStreams=000000000000000000000042\n", true, 42},
      {"no number, then a number", "NumStreams=abc\nNumStreams=5\n", true, 5},
      {"empty, then a last line without line end", "NumStreams=\nNumStreams=6", true, 6},
      {"the first value wins", "NumStreams=7\nNumStreams=9\n", true, 7},
      {"after other lines", "# comment\n\nCPUStreams=2\nNumStreams=8\n", true, 8},
      {"largest int32", "NumStreams=2147483647\n", true, INT32_MAX},
      {"above int32 saturates", "NumStreams=2147483648\n", true, INT32_MAX},
      {"far above int32 saturates", "NumStreams=99999999999999999999999\n", true, INT32_MAX},
      {"smallest int32", "NumStreams=-2147483648\n", true, INT32_MIN},
      {"below int32 saturates", "NumStreams=-2147483649\n", true, INT32_MIN},
      {"blank before =", "NumStreams =4\n", false, 0},
      {"blank before the key", " NumStreams=4\n", false, 0},
      {"letter case", "numstreams=4\n", false, 0},
      {"a longer key", "NumStreamsMax=4\n", false, 0},
      {"no =", "NumStreams 4\n", false, 0},
      {"a sign without digits", "NumStreams=-\nNumStreams=+-3\n", false, 0},
      {"a digit on the next line", "NumStreams=\n4\n", false, 0},
      {"empty file", "", false, 0},
      // Pieces of at most 99 characters, each tested as a line.
      {"key at the start of a second piece", std::string(99, 'x') + "NumStreams=8\n", true, 8},
      {"key across two pieces", std::string(98, 'x') + "NumStreams=8\n", false, 0},
      {"digit is the 99th character", "NumStreams=" + std::string(87, ' ') + "5\n", true, 5},
      {"digit is the 100th character", "NumStreams=" + std::string(88, ' ') + "5\n", false, 0},
  };
  for (const int_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("test.ini", c.text);
    // No row expects this number, so a call that reports success without storing a value fails the
    // comparison below.
    int32_t value = -777;
    const int result = read_ini_int("NumStreams", &value, std::fopen("test.ini", "r"));
    EXPECT_EQ(result, c.found ? 0 : 1);
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// A null pointer, which fopen returns for a file it cannot open, counts as key not found and must
// leave the caller's 5 untouched.
TEST_F(IniReader, IntegerWithoutFile) {
  int32_t value = 5;
  EXPECT_EQ(read_ini_int("NumStreams", &value, nullptr), 1);
  EXPECT_EQ(value, 5);
}

// Here size is the capacity passed to the reader, terminator included, not the length of the
// test's buffer.
struct string_case {
  const char* name;
  std::string text;
  int size;
  bool found;
  std::string value;
};

TEST_F(IniReader, StringLines) {
  const std::string sixty(60, 'a');
  // Two limits cut a value. Size 50 keeps 49 of the 60 letters. With 300 letters, V5UserID= takes
  // 9 of the 249 characters of a piece and leaves 240, fewer than size 250 could hold. Size 1
  // still reports success with an empty text, unlike a line whose value is empty.
  const string_case cases[] = {
      {"plain", "V5UserID=abc\n", 50, true, "abc"},
      {"CR LF", "V5UserID=abc\r\n", 50, true, "abc"},
      {"one CR dropped", "V5UserID=abc\r\r\n", 50, true, "abc\r"},
      {"inner CR stays", "V5UserID=a\rb\n", 50, true, "a\rb"},
      {"blanks belong to the value", "V5UserID= a b \n", 50, true, " a b "},
      {"last line without line end", "V5UserID=abc", 50, true, "abc"},
      {"empty is absent", "V5UserID=\n", 50, false, ""},
      {"CR only is absent", "V5UserID=\r\n", 50, false, ""},
      {"empty, then a value", "V5UserID=\nV5UserID=x\n", 50, true, "x"},
      {"CR only, then a value", "V5UserID=\r\nV5UserID=y\r\n", 50, true, "y"},
      {"the first value wins", "V5UserID=one\nV5UserID=two\n", 50, true, "one"},
      {"cut to size - 1", "V5UserID=" + sixty + "\n", 50, true, sixty.substr(0, 49)},
      {"size 1 keeps nothing", "V5UserID=abc\n", 1, true, ""},
      {"blank before =", "V5UserID =abc\n", 50, false, ""},
      {"letter case", "v5userid=abc\n", 50, false, ""},
      // Pieces of at most 249 characters, each tested as a line.
      {"value cut at the piece", "V5UserID=" + std::string(300, 'b') + "\n", 250, true, std::string(240, 'b')},
      {"key at the start of a second piece", std::string(249, 'x') + "V5UserID=late\n", 50, true, "late"},
      {"key across two pieces", std::string(248, 'x') + "V5UserID=late\n", 50, false, ""},
  };
  for (const string_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("test.ini", c.text);
    // Must stay at least as long as the largest size in the table, 250, because the reader is told
    // c.size and not this length.
    char buffer[260];
    const int result = read_ini_string("test.ini", "V5UserID", buffer, c.size);
    EXPECT_EQ(result, c.found ? 0 : 1);
    if (c.found) {
      // The conversion reads up to a terminator, so a cut value must be terminated as well.
      EXPECT_EQ(std::string(buffer), c.value);
    }
  }
}

TEST_F(IniReader, StringWithoutFile) {
  char buffer[50];
  EXPECT_EQ(read_ini_string("missing.ini", "V5UserID", buffer, sizeof buffer), 1);
}

}  // namespace
