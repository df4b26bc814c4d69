// Whole stages on the host backend with the GPU sieve and its real class
// drivers, against an independent GMP search over every k of the range: the
// factors inside the range are exactly GMP's, every other reported q is a
// true factor, q = 1 never appears, and the factor and result lines on the
// console and in "results.txt" are exact. Mersenne and Wagstaff builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/device_setup.h"
#include "app/mystuff.h"
#include "engine/classes.h"
#include "engine/kernel_id.h"
#include "engine/tf.h"
#include "gpusieve/gpusieve.h"
#include "io/checkpoint.h"
#include "io/config.h"
#include "io/io_test_util.h"
#include "tests/test_names.h"
#include "tf_gmp_util.h"

namespace {

const std::string prefix = NUMBER_PREFIX;

struct stage_case {
  const char* name;
  uint32_t exponent;
  int bit_min;
  int bit_max;
};

// Exponents whose numbers have factors in these ranges, some of them with
// k below NUM_CLASSES; ranges from bit level 1 and ranges that start high.
#ifdef WAGSTAFF
const stage_case cases[] = {
    {"W100069_1_34", 100069, 1, 34},        {"W100057_1_30", 100057, 1, 30},
    {"W100267_1_26", 100267, 1, 26},        {"W100151_31_34", 100151, 31, 34},
    {"W4294966661_47_50", 4294966661u, 47, 50}, {"W100003_20_28", 100003, 20, 28},
};
#else
const stage_case cases[] = {
    {"M100043_1_30", 100043, 1, 30},        {"M100237_1_34", 100237, 1, 34},
    {"M100153_1_29", 100153, 1, 29},        {"M100049_30_34", 100049, 30, 34},
    {"M4294967279_48_51", 4294967279u, 48, 51}, {"M4294966997_48_50", 4294966997u, 48, 50},
    {"M100057_29_33", 100057, 29, 33},      {"M100019_22_30", 100019, 22, 30},
};
#endif

void PrintTo(const stage_case& c, std::ostream* os) { *os << c.name; }

mpz the_number(uint32_t p) {
  mpz n;
  mpz_ui_pow_ui(n.get(), 2, p);
#ifdef WAGSTAFF
  mpz_add_ui(n.get(), n.get(), 1);
  mpz_divexact_ui(n.get(), n.get(), 3);
#else
  mpz_sub_ui(n.get(), n.get(), 1);
#endif
  return n;
}

mpz candidate(uint32_t p, uint64_t k) {
  mpz q = mpz_from_u64(k);
  mpz_mul_ui(q.get(), q.get(), 2ul * p);
  mpz_add_ui(q.get(), q.get(), 1);
  return q;
}

// Every k from 1 to k_max whose q divides the number: 2^p mod q is 1
// (Mersenne) or q - 1 (Wagstaff; q = 3 divides only 2^p + 1, not the number).
std::vector<uint64_t> gmp_search(uint32_t p, uint64_t k_max) {
  std::vector<uint64_t> found;
  mpz two(2), e(p), r;
  for (uint64_t k = 1; k <= k_max; ++k) {
    const mpz q = candidate(p, k);
    mpz_powm(r.get(), two.get(), e.get(), q.get());
#ifdef WAGSTAFF
    mpz_add_ui(r.get(), r.get(), 1);
    if (mpz_cmp(r.get(), q.get()) == 0) found.push_back(k);
#else
    if (mpz_cmp_ui(r.get(), 1) == 0) found.push_back(k);
#endif
  }
  return found;
}

// One device, its buffers and the GPU sieve's tables for the whole process,
// set up as start-up does from a small configuration.
mystuff_t* device_state() {
  static mystuff_t* state = [] {
    auto* m = new mystuff_t();
    m->verbosity = 0;
    m->mode = MODE_NORMAL;
    m->quit = 0;
    m->addfile_status = -1;
    std::strcpy(m->resultfile, "results.txt");
    std::strcpy(m->workfile, "worktodo.txt");
    std::strcpy(m->addfile, "worktodo.add");
    const std::string dir = std::filesystem::temp_directory_path() / "velkor-tf-search-ini-XXXXXX";
    std::string pattern = dir;
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(pattern);
    {
      std::ofstream ini("velkor.ini");
      ini << "SieveOnGPU=1\nGPUSievePrimes=2000\nGPUSieveSize=4\nGPUSieveProcessSize=8\nCheckpoints=1\n"
             "CheckpointDelay=0\nWorkFileAddDelay=0\nStopAfterFactor=0\nPrintMode=0\nTimeStampInResults=0\n"
             "NumStreams=1\nCPUStreams=1\nGridSize=0\n";
    }
    captured_stdout([&] {
      read_config(m);
      EXPECT_EQ(open_device(m, 0), 0);
      EXPECT_EQ(create_streams_and_buffers(m), 0);
      setup_gpu_sieve(m);
    });
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return m;
  }();
  return state;
}

struct reported_factor {
  std::string decimal;
  mpz value;
};

// The factors in the console's factor lines of the exponent.
std::vector<reported_factor> reported_factors(const std::string& out, uint32_t exponent) {
  const std::string factor_head = prefix + std::to_string(exponent) + " has a factor: ";
  std::vector<reported_factor> reported;
  for (const std::string& line : split_lines(out)) {
    if (line.rfind(factor_head, 0) != 0) continue;
    reported.push_back({line.substr(factor_head.size()), mpz(line.substr(factor_head.size()).c_str())});
  }
  return reported;
}

// k of q = 2kp + 1.
uint64_t k_of(const mpz& q, uint32_t p) {
  mpz k = q;
  mpz_sub_ui(k.get(), k.get(), 1);
  mpz_fdiv_q_ui(k.get(), k.get(), 2ul * p);
  return mpz_get_ui(k.get());
}

class StageSearch : public in_temp_dir, public testing::WithParamInterface<stage_case> {
 protected:
  // The shared device state, set to this case's stage with the defaults of
  // the configuration.
  mystuff_t* stage() {
    const stage_case& c = GetParam();
    mystuff_t* m = device_state();
    EXPECT_GE(c.exponent, m->gpu_sieve_min_exp);
    m->exponent = c.exponent;
    m->bit_min = c.bit_min;
    m->bit_max_assignment = c.bit_max;
    m->bit_max_stage = c.bit_max;
    m->stop_after_factor = 0;
    return m;
  }
};

TEST_P(StageSearch, FindsExactlyTheFactorsOfTheRange) {
  const stage_case& c = GetParam();
  mystuff_t* m = stage();

  const uint64_t k_max = calculate_k(c.exponent, c.bit_max);
  const std::vector<uint64_t> expected = gmp_search(c.exponent, k_max);
  const mpz number = the_number(c.exponent);
  mpz low, high;
  mpz_ui_pow_ui(low.get(), 2, c.bit_min);
  mpz_ui_pow_ui(high.get(), 2, c.bit_max);

  for (int kernel : {int{KERNEL_UNKNOWN}, int{KERNEL_95BIT_MUL32_GS}}) {
    std::filesystem::remove("results.txt");
    int result = 0;
    const std::string out = captured_stdout([&] { result = tf(m, 0, 0, kernel); });
    const std::string kernel_name = kernel == KERNEL_UNKNOWN ? "75bit_mul32_gs" : "95bit_mul32_gs";
    SCOPED_TRACE(kernel_name);

    const std::string factor_head = prefix + std::to_string(c.exponent) + " has a factor: ";
    const std::vector<reported_factor> reported = reported_factors(out, c.exponent);
    EXPECT_EQ(result, static_cast<int>(reported.size()));

    // Every reported q is a true factor of the form 2kp + 1 with k >= 1.
    std::set<std::string> inside_reported;
    for (const reported_factor& f : reported) {
      const int above_one = mpz_cmp_ui(f.value.get(), 1);
      EXPECT_GT(above_one, 0) << "reported q = " << f.decimal;
      EXPECT_TRUE(mpz_divisible_p(number.get(), f.value.get())) << f.decimal;
      mpz k = f.value;
      mpz_sub_ui(k.get(), k.get(), 1);
      EXPECT_TRUE(mpz_divisible_ui_p(k.get(), 2ul * c.exponent)) << f.decimal;
      if (mpz_cmp(f.value.get(), low.get()) > 0 && mpz_cmp(f.value.get(), high.get()) < 0) {
        inside_reported.insert(f.decimal);
      }
    }
    // Inside the range: exactly GMP's factors, each once.
    std::set<std::string> inside_expected;
    for (uint64_t k : expected) {
      const mpz q = candidate(c.exponent, k);
      if (mpz_cmp(q.get(), low.get()) > 0) inside_expected.insert(q.str());
    }
    EXPECT_EQ(inside_reported, inside_expected);
    for (const std::string& q : inside_expected) {
      EXPECT_EQ(std::count_if(reported.begin(), reported.end(), [&](const reported_factor& f) { return f.decimal == q; }),
                1)
          << q;
    }

    // The result line, on the console and in the results file; the factor
    // lines of the file with their tag.
    char range_text[64];
    std::string result_line;
    if (reported.empty()) {
      std::snprintf(range_text, sizeof range_text, "from 2^%d to 2^%d", c.bit_min, c.bit_max);
      result_line = "no factor for " + prefix + std::to_string(c.exponent) + " " + range_text;
    } else {
      std::snprintf(range_text, sizeof range_text, "from 2^%2d to 2^%2d", c.bit_min, c.bit_max);
      result_line = "found " + std::to_string(reported.size()) + " factor" + (reported.size() > 1 ? "s" : "") +
                    " for " + prefix + std::to_string(c.exponent) + " " + range_text;
    }
    result_line += " [velkor 0.21 " + kernel_name + "]";
    EXPECT_NE(out.find("\n" + result_line + "\n"), std::string::npos) << out;
    std::string file_expected;
    for (const reported_factor& f : reported) {
      file_expected += factor_head + f.decimal + " [TF:" + std::to_string(c.bit_min) + ":" +
                       std::to_string(c.bit_max) + ":velkor 0.21 " + kernel_name + "]\n";
    }
    EXPECT_EQ(read_file("results.txt"), file_expected + result_line + "\n");
    // The stage ran to its end: its checkpoint is gone.
    EXPECT_FALSE(std::filesystem::exists(prefix + std::to_string(c.exponent) + ".ckp"));
  }
}

// A stage resumed from a checkpoint reports only factors of the classes
// after the recorded one and counts the recorded factors in its total.
TEST_P(StageSearch, ResumedStageRunsOnlyTheLaterClasses) {
  const stage_case& c = GetParam();
  mystuff_t* m = stage();
  const int last_finished = NUM_CLASSES / 4;
  checkpoint_write(c.exponent, c.bit_min, c.bit_max, last_finished, 5);
  int result = 0;
  const std::string out = captured_stdout([&] { result = tf(m, 0, 0, KERNEL_UNKNOWN); });
  EXPECT_NE(out.find("found a valid checkpoint file!"), std::string::npos);
  const std::vector<reported_factor> reported = reported_factors(out, c.exponent);
  EXPECT_EQ(result, 5 + static_cast<int>(reported.size()));

  std::set<std::string> reported_set, expected_set;
  for (const reported_factor& f : reported) {
    EXPECT_GT(k_of(f.value, c.exponent) % NUM_CLASSES, uint64_t(last_finished)) << f.decimal;
    reported_set.insert(f.decimal);
  }
  const uint64_t k_min = calculate_k(c.exponent, c.bit_min) / NUM_CLASSES * NUM_CLASSES;
  for (uint64_t k : gmp_search(c.exponent, calculate_k(c.exponent, c.bit_max))) {
    if (k >= k_min && k % NUM_CLASSES > uint64_t(last_finished)) expected_set.insert(candidate(c.exponent, k).str());
  }
  // The later classes' factors of the range all appear; pass ends beyond
  // k_max may add true factors above it.
  for (const std::string& q : expected_set) EXPECT_EQ(reported_set.count(q), 1u) << q;
  EXPECT_FALSE(std::filesystem::exists(prefix + std::to_string(c.exponent) + ".ckp"));
}

// StopAfterFactor 2 ends the stage after the first class with factors; the
// lines then mark the range as partially tested unless that class was the
// last needed one.
TEST_P(StageSearch, StopAfterFactorTwoEndsAfterTheFirstFactorsClass) {
  const stage_case& c = GetParam();
  mystuff_t* m = stage();
  m->stop_after_factor = 2;
  int result = 0;
  const std::string out = captured_stdout([&] { result = tf(m, 0, 0, KERNEL_UNKNOWN); });
  const std::vector<reported_factor> reported = reported_factors(out, c.exponent);
  EXPECT_EQ(result, static_cast<int>(reported.size()));
  if (reported.empty()) {
    EXPECT_EQ(m->stats.class_counter, NUM_CLASSES_TESTED);
    return;
  }
  const int first_class = static_cast<int>(k_of(reported[0].value, c.exponent) % NUM_CLASSES);
  for (const reported_factor& f : reported) EXPECT_EQ(k_of(f.value, c.exponent) % NUM_CLASSES, uint64_t(first_class));
  const uint64_t k_min = calculate_k(c.exponent, c.bit_min) / NUM_CLASSES * NUM_CLASSES;
  std::set<std::string> reported_set;
  for (const reported_factor& f : reported) reported_set.insert(f.decimal);
  for (uint64_t k : gmp_search(c.exponent, calculate_k(c.exponent, c.bit_max))) {
    if (k < k_min) continue;
    const int cls = static_cast<int>(k % NUM_CLASSES);
    EXPECT_GE(cls, first_class) << "factor of an earlier class missed: k = " << k;
    if (cls == first_class) {
      EXPECT_EQ(reported_set.count(candidate(c.exponent, k).str()), 1u) << k;
    }
  }
  int needed_through = 0;
  for (int cls = 0; cls <= first_class; ++cls) needed_through += class_needed(c.exponent, 0, cls);
  EXPECT_EQ(m->stats.class_counter, needed_through);
  const bool partial = needed_through < NUM_CLASSES_TESTED;
  EXPECT_EQ(out.find("(partially tested)") != std::string::npos, partial);
  EXPECT_EQ(read_file("results.txt").find(":" + std::to_string(c.bit_max) + "*:velkor") != std::string::npos, partial);
}

INSTANTIATE_TEST_SUITE_P(Stages, StageSearch, testing::ValuesIn(cases), name_field());

}  // namespace
