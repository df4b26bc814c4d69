// Start-up's judgement of a device and of the versions, on devices this
// machine does not have: the cores table, the capability and threads-per-block
// refusals, the threads-per-grid rule and the driver and runtime checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/device_setup.h"
#include "io/io_test_util.h"
#include "tests/test_names.h"

namespace {

// Feeds made-up device properties, version numbers and kernel query results to the start-up
// checks, then compares the return code, the printed text and the fields left in mystuff_t. Tables
// of cases drive the parameterised suites, and single tests cover the full listing, the quiet mode
// and the shared memory limits. device() turns a device_case into the dev_properties that a check
// takes. The checks run inside captured_stdout, whose lambda stores or compares the return code: 0
// for accepted, 1 for refused.
struct device_case {
  const char* name;
  int major, minor;
  int max_threads_per_block;
  int multiprocessors;
  int32_t threads_per_grid_max;  // 131072 << GridSize
  int exit_code;
  int32_t threads_per_grid;                // when accepted
  std::vector<std::string> lines;          // lines the output holds
  std::vector<std::string> absent;         // texts it must not hold
};

// Builds the properties from a value-initialised struct, so members not set here don't hold
// garbage. Only capability, threads per block and multiprocessor count come from the case; the
// grid limit does not, and a test has to put it into mystuff itself. The clock rates are in kHz:
// 1500000 is listed as 1500MHz.
dev_properties device(const device_case& c) {
  dev_properties info{};
  std::strcpy(info.name, "test device");
  info.major = c.major;
  info.minor = c.minor;
  info.max_threads_per_block = c.max_threads_per_block;
  info.shared_mem_per_block = 49152;
  info.shared_mem_per_multiprocessor = 65536;
  info.multiprocessor_count = c.multiprocessors;
  info.clock_rate_khz = 1500000;
  info.memory_clock_rate_khz = 3004000;
  info.memory_bus_width = 256;
  return info;
}

// Compares whole lines, so an expected "1048576" is not satisfied by a longer number or by
// trailing text.
bool has_line(const std::string& out, const std::string& line) {
  for (const std::string& l : split_lines(out)) {
    if (l == line) return true;
  }
  return false;
}

// Has no number at the end because it serves as an absent text: finding this prefix anywhere means
// that a cores line was printed.
const char* const CORES = "  CUDA cores per MP";
const char* const CAPABILITY_REFUSED = "Sorry, devices with compute capability 1.0 are not supported!";
const char* const THREADS_REFUSED = "ERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock";
// The full limit for GridSize 3: 131072 << 3 = 1048576.
const char* const GRID_SIZE_3 = "  threads per grid          1048576";

class DeviceChecks : public ::testing::TestWithParam<device_case> {};

TEST_P(DeviceChecks, LinesVerdictAndGrid) {
  const device_case& c = GetParam();
  auto mystuff = std::make_unique<mystuff_t>();
  mystuff->verbosity = 1;
  mystuff->threads_per_grid_max = c.threads_per_grid_max;
  // Neither verdict is -1, so a result that was never assigned can't pass for one.
  int result = -1;
  const std::string out = captured_stdout([&] { result = check_device_properties(device(c), mystuff.get()); });
  EXPECT_EQ(result, c.exit_code) << out;
  // These three are compared for refused devices too, so the check has to fill them in before it
  // returns a refusal.
  EXPECT_EQ(mystuff->compute_capability_major, c.major);
  EXPECT_EQ(mystuff->compute_capability_minor, c.minor);
  // This is the per-multiprocessor figure from device(), not the 49152 of a single block.
  EXPECT_EQ(mystuff->max_shared_memory, 65536);
  // Refused rows carry 0 as a placeholder for the grid, which is not compared.
  if (c.exit_code == 0) {
    EXPECT_EQ(mystuff->threads_per_grid, c.threads_per_grid) << out;
  }
  for (const std::string& line : c.lines) EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  // Absent texts are searched as substrings, unlike the whole lines above, so a fragment such as
  // "Automatic" is enough to show that the parameter section was reached.
  for (const std::string& text : c.absent) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
}

// Rows come in pairs around a boundary: capability 1.0 against 1.1, and 255 threads per block
// against 256. The total of cores is cores per multiprocessor times multiprocessors, as in 48 * 16
// = 768; capabilities without a known count print neither line. The grid is a whole multiple of
// the multiprocessor count: 15 * 65536 = 983040 stays below the limit of 1048576, while 600 * 256
// = 153600 is accepted above the limit of 131072. Zero multiprocessors must be refused.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceChecks,
    ::testing::Values(
        device_case{"capability_1_0_refused", 1, 0, 512, 16, 1048576, 1, 0, {CAPABILITY_REFUSED}, {"Automatic"}},
        device_case{"capability_1_1_accepted", 1, 1, 512, 16, 1048576, 0, 1048576,
                    {"  CUDA cores per MP         8", "  CUDA cores - total        128", GRID_SIZE_3},
                    {CAPABILITY_REFUSED}},
        device_case{"capability_2_0", 2, 0, 1024, 16, 1048576, 0, 1048576,
                    {"  CUDA cores per MP         32", "  CUDA cores - total        512"}, {}},
        device_case{"capability_2_1", 2, 1, 1024, 16, 1048576, 0, 1048576,
                    {"  CUDA cores per MP         48", "  CUDA cores - total        768"}, {}},
        device_case{"capability_2_2_no_cores", 2, 2, 1024, 16, 1048576, 0, 1048576, {GRID_SIZE_3},
                    {CORES, "  CUDA cores - total"}},
        device_case{"capability_3_5", 3, 5, 1024, 16, 1048576, 0, 1048576,
                    {"  CUDA cores per MP         192", "  CUDA cores - total        3072"}, {}},
        device_case{"capability_4_0_no_cores", 4, 0, 1024, 16, 1048576, 0, 1048576, {}, {CORES}},
        device_case{"capability_5_2", 5, 2, 1024, 16, 1048576, 0, 1048576,
                    {"  CUDA cores per MP         128", "  CUDA cores - total        2048"}, {}},
        device_case{"capability_6_1_no_cores", 6, 1, 1024, 16, 1048576, 0, 1048576, {}, {CORES}},
        device_case{"threads_per_block_255_refused", 3, 0, 255, 16, 1048576, 1, 0, {THREADS_REFUSED},
                    {"Automatic parameters"}},
        device_case{"threads_per_block_256_accepted", 3, 0, 256, 16, 1048576, 0, 1048576, {GRID_SIZE_3},
                    {THREADS_REFUSED}},
        device_case{"grid_16_multiprocessors_grid_size_3", 3, 0, 1024, 16, 1048576, 0, 1048576, {GRID_SIZE_3}, {}},
        device_case{"grid_15_multiprocessors_grid_size_3", 3, 0, 1024, 15, 1048576, 0, 983040,
                    {"  threads per grid          983040"}, {}},
        device_case{"grid_600_multiprocessors_grid_size_0", 3, 0, 1024, 600, 131072, 0, 153600,
                    {"  threads per grid          153600"}, {}},
        device_case{"grid_one_multiprocessor_grid_size_0", 3, 0, 1024, 1, 131072, 0, 131072,
                    {"  threads per grid          131072"}, {}},
        device_case{"no_multiprocessors_refused", 3, 0, 1024, 0, 131072, 1, 0,
                    {"ERROR: the device reports no multiprocessors"}, {}}),
    name_field{});

// The whole device listing of one device, line by line.
TEST(DeviceListing, EveryLineOfADevice) {
  auto mystuff = std::make_unique<mystuff_t>();
  mystuff->verbosity = 1;
  mystuff->threads_per_grid_max = 131072 << 3;
  // The zeros for grid and exit code are not read here; the limit in force is the one set in
  // mystuff above.
  const device_case c{"", 2, 1, 1024, 7, 0, 0, 0, {}, {}};
  const std::string out = captured_stdout([&] { check_device_properties(device(c), mystuff.get()); });
  // Comparing the whole text also fixes the order of the lines and the blank ones. With 7
  // multiprocessors the total is 48 * 7 = 336 cores and the grid is 7 * 131072 = 917504, below the
  // limit of 1048576.
  EXPECT_EQ(out,
            "\nCUDA device info\n"
            "  name                      test device\n"
            "  compute capability        2.1\n"
            "  max threads per block     1024\n"
            "  max shared memory per MP  65536 byte\n"
            "  number of multiprocessors 7\n"
            "  CUDA cores per MP         48\n"
            "  CUDA cores - total        336\n"
            "  clock rate (CUDA cores)   1500MHz\n"
            "  memory clock rate:        3004MHz\n"
            "  memory bus width:         256 bit\n"
            "\nAutomatic parameters\n"
            "  threads per grid          917504\n");
}

// Quiet mode drops the listing but not the work: the accepted device still gets its grid, here 4 *
// 32768 = 131072, and a refusal is still printed.
TEST(DeviceListing, VerbosityZeroPrintsOnlyRefusals) {
  auto mystuff = std::make_unique<mystuff_t>();
  mystuff->verbosity = 0;
  mystuff->threads_per_grid_max = 131072;
  const device_case accepted{"", 3, 0, 1024, 4, 0, 0, 0, {}, {}};
  EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(check_device_properties(device(accepted), mystuff.get()), 0); }), "");
  EXPECT_EQ(mystuff->threads_per_grid, 131072);
  const device_case old{"", 1, 0, 512, 4, 0, 0, 0, {}, {}};
  EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(check_device_properties(device(old), mystuff.get()), 1); }),
            std::string(CAPABILITY_REFUSED) + "\n");
}

// Versions are single numbers with the major part in the thousands and the minor part in the last
// two digits: 6050 is 6.50.
struct version_case {
  const char* name;
  int runtime, driver;
  int exit_code;
  const char* refusal;  // first line of the refusal, or ""
};

const char* const DRIVER_REFUSED =
    "ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!";
const char* const RUNTIME_REFUSED =
    "ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!";
const char* const NO_DRIVER = "ERROR: no CUDA driver found: the graphics driver is not installed.";

class VersionChecks : public ::testing::TestWithParam<version_case> {};

// Each row is judged against a build for 6050. The version listing takes the first five lines,
// with the heading at index 1, and a refusal follows it.
TEST_P(VersionChecks, RefusalsOfBuild6050) {
  const version_case& c = GetParam();
  int result = -1;
  const std::string out = captured_stdout([&] { result = check_version_numbers(6050, c.runtime, c.driver, 1); });
  EXPECT_EQ(result, c.exit_code) << out;
  const std::vector<std::string> lines = split_lines(out);
  // An ASSERT, because the lines below index into the vector and must not run past its end.
  ASSERT_GE(lines.size(), 5u) << out;
  EXPECT_EQ(lines[1], "CUDA version info");
  EXPECT_EQ(lines[2], "  binary compiled for CUDA  6.50");
  // The minor part is not padded, so 6000 is expected as "6.0" and a missing driver, 0, as "0.0".
  EXPECT_EQ(lines[3], "  CUDA runtime version      " + std::to_string(c.runtime / 1000) + "." +
                          std::to_string(c.runtime % 100));
  EXPECT_EQ(lines[4], "  CUDA driver version       " + std::to_string(c.driver / 1000) + "." +
                          std::to_string(c.driver % 100));
  // An accepted combination must print nothing after the listing.
  if (*c.refusal == '\0') {
    EXPECT_EQ(lines.size(), 5u) << out;
  } else {
    ASSERT_GE(lines.size(), 6u) << out;
    EXPECT_EQ(lines[5], c.refusal);
  }
  // Compares pointers, not characters, which works because the table stores this very constant.
  // Only the driver refusal has a second line, hence seven lines in all.
  if (c.refusal == DRIVER_REFUSED) {
    ASSERT_EQ(lines.size(), 7u) << out;
    EXPECT_EQ(lines[6], "       Please update your graphics driver.");
  }
}

// The driver may be newer than the build, but the runtime has to match it exactly. A runtime of
// 7000 is paired with a driver of 7000 so that only the runtime is at fault; with a driver of 6000
// both are, and the driver's refusal must win. Driver 0 is also lower than 6050, yet it has to get
// its own message instead of the advice to update.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionChecks,
    ::testing::Values(version_case{"matching", 6050, 6050, 0, ""},
                      version_case{"newer_driver", 6050, 7050, 0, ""},
                      version_case{"driver_6000_refused", 6050, 6000, 1, DRIVER_REFUSED},
                      version_case{"runtime_6000_refused", 6000, 6050, 1, RUNTIME_REFUSED},
                      version_case{"runtime_7000_refused", 7000, 7000, 1, RUNTIME_REFUSED},
                      version_case{"old_driver_checked_first", 7000, 6000, 1, DRIVER_REFUSED},
                      version_case{"no_driver_said_plainly", 6050, 0, 1, NO_DRIVER}),
    name_field{});

// The last argument is the verbosity. At 0 the five listing lines disappear, while the refusal of
// runtime 7000 remains as the only output.
TEST(VersionListing, VerbosityZeroPrintsOnlyRefusals) {
  EXPECT_EQ(captured_stdout([] { EXPECT_EQ(check_version_numbers(6050, 6050, 6050, 0), 0); }), "");
  EXPECT_EQ(captured_stdout([] { EXPECT_EQ(check_version_numbers(6050, 7000, 6050, 0), 1); }),
            std::string(RUNTIME_REFUSED) + "\n");
}

// Two limits are kept apart: shared memory per multiprocessor, and per block. The per-block one is
// the opt-in figure when that is not zero, otherwise the plain 49152 from device().
TEST(DeviceShares, PerBlockLimitIsTheOptInOneWhereTheDeviceHasIt) {
  auto mystuff = std::make_unique<mystuff_t>();
  mystuff->threads_per_grid_max = 131072;
  dev_properties info = device({"", 8, 9, 1024, 4, 131072, 0, 0, {}, {}});
  info.shared_mem_per_block_optin = 101376;
  // Replaces the 65536 from device() with a value that differs from the opt-in figure, so a mix-up
  // of the two fields would show.
  info.shared_mem_per_multiprocessor = 102400;
  captured_stdout([&] { EXPECT_EQ(check_device_properties(info, mystuff.get()), 0); });
  EXPECT_EQ(mystuff->max_shared_memory, 102400);
  EXPECT_EQ(mystuff->max_shared_memory_per_block, 101376);

  info.shared_mem_per_block_optin = 0;  // a device without opt-in
  captured_stdout([&] { EXPECT_EQ(check_device_properties(info, mystuff.get()), 0); });
  // mystuff still holds 101376 from the first call, so this passes only when the check writes the
  // field again.
  EXPECT_EQ(mystuff->max_shared_memory_per_block, 49152);
}

// query is the outcome of asking the device for a kernel, handed in directly so that no real
// device is needed; lines is the complete expected output.
struct image_case {
  const char* name;
  dev_error_t query;
  int exit_code;
  std::vector<std::string> lines;
};

class KernelImageCheck : public ::testing::TestWithParam<image_case> {};

TEST_P(KernelImageCheck, NamesTheCapabilityWhenNoImageFits) {
  const image_case& c = GetParam();
  dev_properties info = device({"", 11, 0, 1024, 4, 131072, 0, 0, {}, {}});
  int result = -1;
  const std::string out = captured_stdout([&] { result = check_kernel_image(c.query, info); });
  EXPECT_EQ(result, c.exit_code);
  // Joining the lines and comparing for equality means that a row with no lines demands silence.
  std::string expected;
  for (const std::string& line : c.lines) expected += line + "\n";
  EXPECT_EQ(out, expected);
}

// The 11.0 has to agree with the capability given to device() in the test above.
const std::string CANNOT_RUN = "ERROR: this program cannot run its kernels on a device of compute capability 11.0";

// Two different errors lead to the same first line, and the second line gives the error's number
// and its text. One row takes that text from dev_error_string, the other spells it out and so also
// pins the wording.
INSTANTIATE_TEST_SUITE_P(
    Queries, KernelImageCheck,
    ::testing::Values(image_case{"loaded", DEV_SUCCESS, 0, {}},
                      image_case{"no_image", DEV_ERROR_NO_KERNEL_IMAGE_FOR_DEVICE, 1,
                                 {CANNOT_RUN, "       querying a kernel returned 48: " +
                                                  std::string(dev_error_string(DEV_ERROR_NO_KERNEL_IMAGE_FOR_DEVICE))}},
                      image_case{"bad_function", DEV_ERROR_INVALID_DEVICE_FUNCTION, 1,
                                 {CANNOT_RUN, "       querying a kernel returned 8: invalid device function"}}),
    name_field{});

}  // namespace
