// Tests of merging "worktodo.add": the sighting count over a run of checks,
// the merged content (a missing last line end supplied, an empty add file),
// the messages by verbosity, and what each failure leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "io/io_test_util.h"
#include "io/workfile.h"
#include "io/workfile_test_util.h"

namespace {

class AddFile : public in_temp_dir {
 protected:
  work_status check(int32_t* sightings, int32_t verbosity = 1) {
    return process_add_file("worktodo.txt", "worktodo.add", sightings, verbosity);
  }
};

// Each check: whether the add file is there, then the count and the work file.
TEST_F(AddFile, MergedAtTheSecondConsecutiveSighting) {
  const std::string work = "Factor=1000003,60,61\n";
  const std::string added = "Factor=1000033,60,61\n";
  struct step {
    bool present;
    int32_t sightings_after;
    bool merged_after;
  } steps[] = {
      {false, 0, false},  // absent: nothing
      {true, 1, false},   // first sighting: wait
      {false, 0, false},  // gone again: the count resets
      {true, 1, false},   // back: it waits one more check
      {true, 0, true},    // second consecutive sighting: merged and deleted
      {false, 0, true},
  };
  write_file("worktodo.txt", work);
  int32_t sightings = 0;
  int number = 0;
  for (const step& s : steps) {
    SCOPED_TRACE("check " + std::to_string(++number));
    if (s.present && !exists("worktodo.add")) write_file("worktodo.add", added);
    if (!s.present) std::filesystem::remove("worktodo.add");
    EXPECT_EQ(check(&sightings), WORK_OK);
    EXPECT_EQ(sightings, s.sightings_after);
    EXPECT_EQ(read_file("worktodo.txt"), s.merged_after ? work + added : work);
    EXPECT_EQ(exists("worktodo.add"), s.present && !s.merged_after);
  }
}

TEST_F(AddFile, MergedContent) {
  struct {
    const char* name;
    const char* work;  // nullptr: no work file
    std::string add;
    std::string merged;
  } cases[] = {
      {"appended_unchanged", "// a\n", "Factor=1000003,60,61\r\n// b", "// a\nFactor=1000003,60,61\r\n// b"},
      {"missing_last_line_end_supplied", "Factor=1000003,60,61", "Factor=1000033,60,61\n",
       "Factor=1000003,60,61\nFactor=1000033,60,61\n"},
      {"empty_work_file", "", "Factor=1000033,60,61\n", "Factor=1000033,60,61\n"},
      {"missing_work_file_created", nullptr, "Factor=1000033,60,61\n", "Factor=1000033,60,61\n"},
      {"empty_add_file", "Factor=1000003,60,61\n", "", "Factor=1000003,60,61\n"},
      {"long_add_file", "// a\n", std::string(5000, 'x'), "// a\n" + std::string(5000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("worktodo.txt");
    if (c.work != nullptr) write_file("worktodo.txt", c.work);
    write_file("worktodo.add", c.add);
    int32_t sightings = 1;
    EXPECT_EQ(check(&sightings), WORK_OK);
    EXPECT_EQ(sightings, 0);
    EXPECT_EQ(read_file("worktodo.txt"), c.merged);
    EXPECT_FALSE(exists("worktodo.add"));
    EXPECT_FALSE(exists("__worktodo__.tmp"));
  }
}

TEST_F(AddFile, MessagesByVerbosity) {
  const std::string checking = "checking for \"worktodo.add\"... ";
  for (int32_t verbosity : {0, 1, 2, 3}) {
    SCOPED_TRACE(verbosity);
    const bool talk = verbosity >= 2;
    write_file("worktodo.txt", "");
    std::filesystem::remove("worktodo.add");
    int32_t sightings = 0;
    EXPECT_EQ(captured_stdout([&] { check(&sightings, verbosity); }), talk ? checking + "not found\n" : "");
    write_file("worktodo.add", "Factor=1000003,60,61\n");
    EXPECT_EQ(captured_stdout([&] { check(&sightings, verbosity); }),
              talk ? checking + "found!\n  -> will wait until next check of \"worktodo.add\"\n" : "");
    EXPECT_EQ(captured_stdout([&] { check(&sightings, verbosity); }),
              talk ? checking + "found!\n  -> adding \"worktodo.add\" to \"worktodo.txt\" now\n" : "");
    EXPECT_FALSE(exists("worktodo.add"));
  }
}

const char* const disabled = "         Disabled worktodo.add feature until restart of velkor!\n";

// Failures that can be made with files standing in the way: each one warns
// at every verbosity, leaves the work file and the add file as they were and
// resets the count.
TEST_F(AddFile, FailuresLeaveBothFiles) {
  struct {
    const char* name;
    const char* in_the_way;  // made a directory
    work_status status;
    std::string warning;
  } cases[] = {
      {"work_file_unreadable", "worktodo.txt", WORK_WORKFILE_OPEN_FAILED,
       "WARNING: process_add_file() could not read from \"worktodo.txt\"\n"},
      {"temporary_file_unopenable", "__worktodo__.tmp", WORK_WORKFILE_OPEN_FAILED,
       "WARNING: process_add_file() could not open \"__worktodo__.tmp\"\n"},
      {"add_file_unreadable", "worktodo.add", WORK_ADDFILE_READ_FAILED,
       "WARNING: process_add_file() could not read from \"worktodo.add\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"worktodo.txt", "worktodo.add", "__worktodo__.tmp"}) std::filesystem::remove_all(name);
    std::filesystem::create_directory(c.in_the_way);
    if (!exists("worktodo.txt")) write_file("worktodo.txt", "Factor=1000003,60,61\n");
    if (!exists("worktodo.add")) write_file("worktodo.add", "Factor=1000033,60,61\n");
    int32_t sightings = 1;
    work_status status = WORK_OK;
    EXPECT_EQ(captured_stdout([&] { status = check(&sightings, 0); }), c.warning + disabled);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(sightings, 0);
    if (std::filesystem::is_regular_file("worktodo.txt")) {
      EXPECT_EQ(read_file("worktodo.txt"), "Factor=1000003,60,61\n");
    }
    if (std::filesystem::is_regular_file("worktodo.add")) {
      EXPECT_EQ(read_file("worktodo.add"), "Factor=1000033,60,61\n");
    }
    EXPECT_TRUE(exists("worktodo.add"));
    if (std::string(c.in_the_way) != "__worktodo__.tmp") {
      EXPECT_FALSE(exists("__worktodo__.tmp"));
    }
  }
}

}  // namespace
