// Runtime services the start-up relies on: versions, device selection and
// the device's properties, which on the host are true of this machine, and
// the error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "device/runtime.h"

// Queries the device runtime and compares its answers with fixed values or with what the standard
// library reports for this machine. Answers come back through out pointers or as strings, while
// the returned code tells success or failure. A refused call also sets a last error that stays
// until it is read, so the device test reads it after each refusal and leaves nothing pending for
// later tests.
TEST(DeviceRuntime, ReportsTheApiLevelItImplements) {
  int runtime = 0, driver = 0;
  ASSERT_EQ(dev_runtime_version(&runtime), DEV_SUCCESS);
  ASSERT_EQ(dev_driver_version(&driver), DEV_SUCCESS);
  EXPECT_EQ(runtime, 6050);
  EXPECT_EQ(driver, 6050);
  EXPECT_EQ(dev_build_version(), 6050);
}

TEST(DeviceRuntime, OnlyDeviceZeroExists) {
  EXPECT_EQ(dev_set_device(0), DEV_SUCCESS);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(dev_set_device(1), DEV_ERROR_INVALID_DEVICE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_DEVICE);
  dev_properties props;
  EXPECT_EQ(dev_get_properties(&props, 1), DEV_ERROR_INVALID_DEVICE);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_DEVICE);
  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
}

TEST(DeviceRuntime, PropertiesDescribeThisMachine) {
  dev_properties props;
  ASSERT_EQ(dev_get_properties(&props, 0), DEV_SUCCESS);
  // hardware_concurrency may return 0 when the count is unknown. The runtime must then report one
  // processor too, both in its count and in its name.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const std::string name = props.name;
  EXPECT_NE(name.find("host"), std::string::npos) << name;
  EXPECT_NE(name.find(std::to_string(threads)), std::string::npos) << name;
  EXPECT_EQ(props.multiprocessor_count, static_cast<int>(threads));
  EXPECT_GE(props.major, 2);
  EXPECT_EQ(props.max_threads_per_block, 256);
  EXPECT_GE(props.shared_mem_per_block, size_t{48 * 1024});
  EXPECT_GE(props.shared_mem_per_multiprocessor, props.shared_mem_per_block);
  EXPECT_GE(props.clock_rate_khz, 0);
}

TEST(DeviceRuntime, ErrorTextsAreDistinct) {
  const dev_error_t codes[] = {DEV_SUCCESS,           DEV_ERROR_MEMORY_ALLOCATION, DEV_ERROR_INVALID_CONFIGURATION,
                               DEV_ERROR_INVALID_DEVICE, DEV_ERROR_INVALID_VALUE,  DEV_ERROR_INVALID_RESOURCE_HANDLE,
                               DEV_ERROR_NOT_READY};
  std::set<std::string> texts;
  for (dev_error_t code : codes) {
    // Checked before the insert, because building a std::string from a null pointer is undefined.
    ASSERT_NE(dev_error_string(code), nullptr);
    texts.insert(dev_error_string(code));
  }
  // The set drops duplicates, so two codes sharing a text would leave six entries for the seven
  // codes.
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_STREQ(dev_error_string(DEV_SUCCESS), "no error");
  EXPECT_STREQ(dev_error_string(DEV_ERROR_INVALID_CONFIGURATION), "invalid configuration argument");
  // A number outside the list must still give a string, so that a caller can print any code
  // without a null check.
  EXPECT_NE(dev_error_string(12345), nullptr);
}
