// Checkpoint files: the CRC's check values, the worked line, the round trip,
// every rejection (each reported, none trusted), the replacement through a
// temporary file and the deletion. Built for the 420- and 4620-class rules.
#include "io/checkpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/params.h"
#include "io/io_test_util.h"

namespace {

const std::string prefix = NUMBER_PREFIX;
const std::string classes = std::to_string(NUM_CLASSES);

// Eight digits and the terminating zero fill the buffer. Padding matters: a checksum of 0 gives
// "00000000", so the text has a fixed length.
std::string crc_text(const std::string& text) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", checkpoint_checksum(text.data(), static_cast<int32_t>(text.size())));
  return hex;
}

// The line for the state, built here from its fields and its CRC.
std::string line_for(uint32_t exponent, int bit_min, int bit_max, int last_class, int factors) {
  // The checksum covers the body alone, without the space that separates the two. Space and digits
  // add 9 characters, which the rejection test relies on when it cuts them off.
  const std::string body = prefix + std::to_string(exponent) + " " + std::to_string(bit_min) + " " +
                           std::to_string(bit_max) + " " + classes + " 0.21: " + std::to_string(last_class) + " " +
                           std::to_string(factors);
  return body + " " + crc_text(body);
}

TEST(CheckpointChecksum, CheckValues) {
  struct {
    const char* text;
    uint32_t crc;
  } const cases[] = {{"123456789", 0x89A1897Fu}, {"abc", 0x2C17398Cu}, {"", 0u}};
  for (const auto& c : cases) {
    EXPECT_EQ(checkpoint_checksum(c.text, static_cast<int32_t>(std::strlen(c.text))), c.crc) << c.text;
  }
  // A length of zero or less gives 0 although the text is not empty.
  EXPECT_EQ(checkpoint_checksum("abc", 0), 0u);
  EXPECT_EQ(checkpoint_checksum("abc", -5), 0u);
}

// The line is spelled out with M and 420, so this check is the same in each build, whatever prefix
// and class count it uses.
TEST(CheckpointChecksum, WorkedLine) {
  EXPECT_EQ(crc_text("M66362159 70 71 420 0.21: 121 0"), "3085CF62");
}

using CheckpointFile = in_temp_dir;

// The name carries the exponent but not the bit range, so a file of another stage is found under
// the same name and has to be refused by its contents.
const std::string name = prefix + "66362159.ckp";

// The expected line gets its checksum from the function under test; the literal in the default
// build pins the bytes independently of it.
TEST_F(CheckpointFile, WritesTheLineWithoutLineEnd) {
  checkpoint_write(66362159, 70, 71, 121, 0);
  EXPECT_EQ(read_file(name), line_for(66362159, 70, 71, 121, 0));
#if !defined(WAGSTAFF) && !defined(MORE_CLASSES)
  EXPECT_EQ(read_file(name), "M66362159 70 71 420 0.21: 121 0 3085CF62");
#endif
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
}

TEST_F(CheckpointFile, ReadsBackWhatItWrote) {
  // The states reach the edges: the largest 32-bit prime as exponent, class 0 and the last class,
  // and the largest 32-bit signed factor count.
  struct state {
    uint32_t exponent;
    int bit_min, bit_max, last_class, factors;
  } const states[] = {{66362159, 70, 71, 121, 0},         {100003, 1, 64, 0, 0},
                      {4294967291u, 94, 95, NUM_CLASSES - 1, 3}, {332192831, 60, 61, 7, 2147483647}};
  for (const state& s : states) {
    checkpoint_write(s.exponent, s.bit_min, s.bit_max, s.last_class, s.factors);
    // -7 is neither a stored value nor what a failed read leaves, so an output that was not set
    // would show.
    int32_t last_class = -7, factors = -7;
    std::string out = captured_stdout([&] {
      EXPECT_EQ(checkpoint_read(s.exponent, s.bit_min, s.bit_max, &last_class, &factors), 1);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(last_class, s.last_class);
    EXPECT_EQ(factors, s.factors);
  }
}

TEST_F(CheckpointFile, ReplacesTheOldFile) {
  checkpoint_write(66362159, 70, 71, 121, 0);
  checkpoint_write(66362159, 70, 71, 122, 1);
  EXPECT_EQ(read_file(name), line_for(66362159, 70, 71, 122, 1));
}

TEST_F(CheckpointFile, MissingFileSilentlyGivesNothing) {
  // The outputs start at 5 to prove that a read without a file still sets them, to -1 and 0.
  int32_t last_class = 5, factors = 5;
  const std::string out = captured_stdout([&] { EXPECT_EQ(checkpoint_read(66362159, 70, 71, &last_class, &factors), 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(last_class, -1);
  EXPECT_EQ(factors, 0);
}

struct rejected_case {
  const char* label;
  std::string contents;
  // Selects the expected warning: a file with the right head counts as damaged, another as
  // belonging to a different stage or build.
  bool head_matches;
};

TEST_F(CheckpointFile, RejectsEveryDeviation) {
  const std::string good = line_for(66362159, 70, 71, 121, 4);
  // Drops the space and the eight checksum digits.
  const std::string body = good.substr(0, good.size() - 9);
  std::string lower = good;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  lower.replace(0, prefix.size(), prefix);  // only the checksum's letters change
  std::string flipped = good;
  // Any last digit but 0 becomes 0, and 0 becomes 1, so the result differs from the good line in
  // each case.
  flipped[flipped.size() - 1] = flipped.back() == '0' ? '1' : '0';
  const std::string other_classes_head =
      prefix + "66362159 70 71 " + std::to_string(NUM_CLASSES == 420 ? 4620 : 420) + " 0.21: ";
  // Cutting 5 characters off the body removes "121 4", so a differently written class can follow.
  // Those lines get a fresh, matching checksum, which leaves the number's form or range as the
  // only ground for refusal. Cutting 12 off the whole line leaves it ending in "12", in the middle
  // of the class, with the head still intact.
  const rejected_case cases[] = {
      {"line end after the line", good + "\n", true},
      {"lower-case checksum", lower, true},
      {"wrong checksum", flipped, true},
      {"truncated checksum", good.substr(0, good.size() - 3), true},
      {"truncated in the numbers", good.substr(0, good.size() - 12), true},
      {"empty", "", false},
      {"leading zero in the class", body.substr(0, body.size() - 5) + "0121 4 " + crc_text(body.substr(0, body.size() - 5) + "0121 4"), true},
      {"sign on the class", body.substr(0, body.size() - 5) + "+121 4 " + crc_text(body.substr(0, body.size() - 5) + "+121 4"), true},
      {"class = NUM_CLASSES", line_for(66362159, 70, 71, NUM_CLASSES, 4), true},
      {"negative class", line_for(66362159, 70, 71, -1, 4), true},
      {"negative factor count", line_for(66362159, 70, 71, 121, -1), true},
      {"class out of int range", body.substr(0, body.size() - 5) + "99999999999 4 " + crc_text(body.substr(0, body.size() - 5) + "99999999999 4"), true},
      {"other stage", line_for(66362159, 70, 72, 121, 4), false},
      {"other exponent", line_for(66362161, 70, 71, 121, 4), false},
      {"other version", prefix + "66362159 70 71 " + classes + " 0.20: 121 4 " + crc_text(prefix + "66362159 70 71 " + classes + " 0.20: 121 4"), false},
      {"other class count", other_classes_head + "121 4 " + crc_text(other_classes_head + "121 4"), false},
      {"leading zero in the head", prefix + "066362159 70 71 " + classes + " 0.21: 121 4", false},
  };
  for (const rejected_case& c : cases) {
    write_file(name, c.contents);
    // Reset for each case, so that values left by the previous one cannot satisfy the checks.
    int32_t last_class = 5, factors = 5;
    const std::string out =
        captured_stdout([&] { EXPECT_EQ(checkpoint_read(66362159, 70, 71, &last_class, &factors), 0) << c.label; });
    EXPECT_EQ(last_class, -1) << c.label;
    EXPECT_EQ(factors, 0) << c.label;
    const std::string reason = c.head_matches ? "it is damaged or incomplete" : "it is not for this stage or this build";
    EXPECT_EQ(out, "WARNING: ignoring checkpoint file \"" + name + "\": " + reason + "\n") << c.label;
  }
}

// The other number kind's file has another name and is not looked at.
TEST_F(CheckpointFile, OtherNumberKindsFileIsNotSeen) {
  const std::string other = prefix == "M" ? "W" : "M";
  std::string line = line_for(66362159, 70, 71, 121, 0);
  line.replace(0, prefix.size(), other);
  write_file(other + "66362159.ckp", line);
  int32_t last_class = 0, factors = 0;
  // Silence is the proof here: a file that was opened and refused would have produced a warning.
  const std::string out = captured_stdout([&] { EXPECT_EQ(checkpoint_read(66362159, 70, 71, &last_class, &factors), 0); });
  EXPECT_EQ(out, "");
  checkpoint_write(66362159, 70, 71, 122, 0);
  EXPECT_EQ(read_file(other + "66362159.ckp"), line);
}

// The counterpart of the rejected class NUM_CLASSES: the highest valid class is one below it.
TEST_F(CheckpointFile, AcceptsTheLastClass) {
  write_file(name, line_for(66362159, 70, 71, NUM_CLASSES - 1, 2));
  int32_t last_class = 0, factors = 0;
  EXPECT_EQ(checkpoint_read(66362159, 70, 71, &last_class, &factors), 1);
  EXPECT_EQ(last_class, NUM_CLASSES - 1);
  EXPECT_EQ(factors, 2);
}

// A stale temporary file from an interrupted write neither disturbs the read
// of the real file nor survives the next write.
TEST_F(CheckpointFile, InterruptedWriteLeavesTheOldFileWhole) {
  checkpoint_write(66362159, 70, 71, 121, 0);
  // Class 200 in the stale file differs from the 121 before and the 201 after, so a read or write
  // that picked it up would be noticed.
  write_file(name + ".tmp", line_for(66362159, 70, 71, 200, 0).substr(0, 20));
  int32_t last_class = 0, factors = 0;
  EXPECT_EQ(checkpoint_read(66362159, 70, 71, &last_class, &factors), 1);
  EXPECT_EQ(last_class, 121);
  checkpoint_write(66362159, 70, 71, 201, 0);
  EXPECT_EQ(read_file(name), line_for(66362159, 70, 71, 201, 0));
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
}

TEST_F(CheckpointFile, UnwritableKeepsTheOldFileAndWarns) {
  // The good file has to exist before the directory blocks the temporary name, or there would be
  // no old content to compare.
  checkpoint_write(66362159, 70, 71, 121, 0);
  // A directory in the temporary file's place makes the write fail.
  std::filesystem::create_directory(name + ".tmp");
  const std::string out = captured_stdout([] { checkpoint_write(66362159, 70, 71, 122, 0); });
  EXPECT_EQ(out, "WARNING, could not write checkpoint file \"" + name + "\"\n");
  EXPECT_EQ(read_file(name), line_for(66362159, 70, 71, 121, 0));
}

// The second call finds no file and must stay silent, as a missing file already is the wanted
// result.
TEST_F(CheckpointFile, DeleteRemovesAndToleratesAMissingFile) {
  checkpoint_write(66362159, 70, 71, 121, 0);
  std::string out = captured_stdout([] { checkpoint_delete(66362159); });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(std::filesystem::exists(name));
  out = captured_stdout([] { checkpoint_delete(66362159); });
  EXPECT_EQ(out, "");
}

// Unlike a missing file, one that is still there after the attempt has to be reported.
TEST_F(CheckpointFile, DeleteWarnsWhenItCannotRemove) {
  // A non-empty directory under the file's name cannot be removed.
  std::filesystem::create_directories(name + "/inside");
  const std::string out = captured_stdout([] { checkpoint_delete(66362159); });
  EXPECT_EQ(out, "WARNING: can't delete the checkpoint file \"" + name + "\"\n");
}

}  // namespace
