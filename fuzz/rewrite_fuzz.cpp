// Fuzz target: any bytes as a work file (and, for a merge, an add file),
// then one rewrite: clearing one of its assignments, raising one, or merging
// the add file. Whatever the bytes, the rewritten file must parse to the
// same assignments less the cleared one (or with the raised one raised, or
// with the added ones behind), and the first valid one must be the one that
// get_next_assignment returns.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "io/assignment_check.h"
#include "io/workfile.h"

namespace {

using numbers = std::tuple<uint32_t, int32_t, int32_t, std::string>;  // exponent, bit_min, bit_max, key

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

std::vector<numbers> assignments_in(const std::string& text) {
  std::vector<numbers> found;
  if (text.empty()) return found;
  FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  assignment record{};
  line_status status;
  while ((status = parse_worktodo_line(file, &record, nullptr, nullptr)) != LINE_EOF) {
    if (status == LINE_OK) found.emplace_back(record.exponent, record.bit_min, record.bit_max, record.assignment_key);
  }
  std::fclose(file);
  return found;
}

std::string read_file(const std::string& name) {
  std::string text;
  FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return text;
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  std::fclose(file);
  return text;
}

void write_file(const std::string& name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name.c_str(), "wb");
  require(file != nullptr, "scratch file opens");
  require(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "scratch file written");
}

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

std::string scratch_folder;

void remove_scratch() {
  for (const char* name : {"/worktodo.txt", "/worktodo.add", "/__worktodo__.tmp"}) {
    std::remove((scratch_folder + name).c_str());
  }
  rmdir(scratch_folder.c_str());
}

// A folder of this process's own, in memory where possible: each run syncs
// its files to disk. It goes when the fuzzer ends.
const std::string& scratch() {
  if (scratch_folder.empty()) {
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/velkor-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "scratch folder");
    scratch_folder = pattern;
    std::atexit(remove_scratch);
  }
  return scratch_folder;
}

size_t digits(uint32_t n) { return std::to_string(n).size(); }

void check_first_valid(const std::string& workfile, const std::vector<numbers>& lines) {
  uint32_t exponent = 0;
  int32_t bit_min = 0;
  int32_t bit_max = 0;
  const work_status status = get_next_assignment(workfile.c_str(), &exponent, &bit_min, &bit_max, 0);
  for (const numbers& n : lines) {
    if (valid_assignment(std::get<0>(n), std::get<1>(n), std::get<2>(n), 0)) {
      require(status == WORK_OK && exponent == std::get<0>(n) && bit_min == std::get<1>(n) &&
                  bit_max == std::get<2>(n),
              "get_next_assignment takes the first valid line");
      return;
    }
  }
  require(status == WORK_NO_VALID_ASSIGNMENT, "no valid line, none taken");
}

void clear_or_raise(const std::string& workfile, const std::string& temp, const std::string& text, bool raise_wanted,
                    unsigned pick, unsigned offset) {
  const std::vector<numbers> before = assignments_in(text);
  if (before.empty()) {
    require(clear_assignment(workfile.c_str(), 1000003, 60, 61, 0) == WORK_ASSIGNMENT_MISSING, "nothing to clear");
    require(read_file(workfile) == text, "work file unchanged when nothing matches");
    return;
  }
  const numbers target = before[pick % before.size()];
  const auto [exponent, bit_min, bit_max, key] = target;
  size_t match = 0;
  while (std::get<0>(before[match]) != exponent || std::get<1>(before[match]) != bit_min ||
         std::get<2>(before[match]) != bit_max) {
    match++;
  }
  const bool raise = raise_wanted && bit_max - bit_min >= 2;
  const int32_t bit_min_new = raise ? bit_min + 1 + static_cast<int32_t>(offset % (bit_max - bit_min - 1)) : 0;

  std::vector<numbers> expected = before;
  // A raised line whose numbers alone reach 100 characters is too long and
  // no assignment any more.
  const size_t head = 7 + key.size() + (key.empty() ? 0 : 1) + digits(exponent) + 1 +
                      digits(static_cast<uint32_t>(bit_min_new)) + 1 + digits(static_cast<uint32_t>(bit_max));
  if (raise && head < 100) {
    expected[match] = numbers(exponent, bit_min_new, bit_max, std::get<3>(before[match]));
  } else {
    expected.erase(expected.begin() + static_cast<long>(match));
  }
  require(clear_assignment(workfile.c_str(), exponent, bit_min, bit_max, bit_min_new) == WORK_OK, "rewrite succeeds");
  require(!exists(temp), "no temporary file left");
  require(assignments_in(read_file(workfile)) == expected, "same assignments less the cleared one");
  check_first_valid(workfile, expected);
}

void merge(const std::string& workfile, const std::string& addfile, const std::string& work, const std::string& add) {
  // The merge completes a last line that lacks its line end, which can change
  // what that line reads as (a 100-character line ending in CR at the end of
  // the file is too long; with "\n" behind it, its CR LF is a line end).
  const bool completed = !work.empty() && work.back() != '\n';
  std::vector<numbers> expected = assignments_in(completed ? work + "\n" : work);
  const std::vector<numbers> added = assignments_in(add);
  expected.insert(expected.end(), added.begin(), added.end());
  int32_t sightings = 1;
  require(process_add_file(workfile.c_str(), addfile.c_str(), &sightings, 0) == WORK_OK, "merge succeeds");
  require(sightings == 0 && !exists(addfile), "add file taken");
  require(assignments_in(read_file(workfile)) == expected, "merged file holds both files' assignments");
  check_first_valid(workfile, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string workfile = scratch() + "/worktodo.txt";
  const std::string addfile = scratch() + "/worktodo.add";
  const std::string temp = scratch() + "/__worktodo__.tmp";
  std::remove(addfile.c_str());
  std::remove(temp.c_str());
  const unsigned mode = data[0] % 3;
  const unsigned pick = data[0] / 3;
  const unsigned offset = data[1];
  const uint8_t* content = data + 2;
  const size_t length = size - 2;
  if (mode < 2) {
    write_file(workfile, content, length);
    clear_or_raise(workfile, temp, std::string(reinterpret_cast<const char*>(content), length), mode == 1, pick,
                   offset);
    return 0;
  }
  const size_t split = length * offset / 256;
  write_file(workfile, content, split);
  write_file(addfile, content + split, length - split);
  merge(workfile, addfile, std::string(reinterpret_cast<const char*>(content), split),
        std::string(reinterpret_cast<const char*>(content + split), length - split));
  return 0;
}
