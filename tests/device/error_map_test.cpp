// The cuda backend's map between the toolkit's error numbers and the device
// layer's: every code the layer names stands for the toolkit error of that
// name (the toolkit's own cudaGetErrorName is the oracle), and no toolkit code
// is lost or confused with another on the way through the layer.
#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "device/cuda/error_map.h"
#include "tests/test_names.h"

namespace {

struct named_code {
  const char* name;  // the toolkit's name of the error
  dev_error_t dev;
};

class ErrorMap : public ::testing::TestWithParam<named_code> {};

TEST_P(ErrorMap, LayerCodeIsTheToolkitErrorOfThatName) {
  const named_code& c = GetParam();
  const cudaError_t cuda = dev_error_to_cuda(c.dev);
  EXPECT_STREQ(cudaGetErrorName(cuda), c.name);
  EXPECT_EQ(dev_error_from_cuda(cuda), c.dev);
}

// The numbers are those of the runtime the program was designed for.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorMap,
    ::testing::Values(named_code{"cudaSuccess", 0}, named_code{"cudaErrorMissingConfiguration", 1},
                      named_code{"cudaErrorMemoryAllocation", 2}, named_code{"cudaErrorInitializationError", 3},
                      named_code{"cudaErrorLaunchFailure", 4}, named_code{"cudaErrorLaunchTimeout", 6},
                      named_code{"cudaErrorLaunchOutOfResources", 7}, named_code{"cudaErrorInvalidDeviceFunction", 8},
                      named_code{"cudaErrorInvalidConfiguration", 9}, named_code{"cudaErrorInvalidDevice", 10},
                      named_code{"cudaErrorInvalidValue", 11}, named_code{"cudaErrorInvalidSymbol", 13},
                      named_code{"cudaErrorInvalidDevicePointer", 17},
                      named_code{"cudaErrorInvalidMemcpyDirection", 21}, named_code{"cudaErrorUnknown", 30},
                      named_code{"cudaErrorInvalidResourceHandle", 33}, named_code{"cudaErrorNotReady", 34},
                      named_code{"cudaErrorInsufficientDriver", 35}, named_code{"cudaErrorNoDevice", 38},
                      named_code{"cudaErrorDevicesUnavailable", 46}, named_code{"cudaErrorInvalidKernelImage", 47},
                      named_code{"cudaErrorNoKernelImageForDevice", 48}, named_code{"cudaErrorIllegalAddress", 77},
                      named_code{"cudaErrorInvalidPtx", 78}),
    [](const ::testing::TestParamInfo<named_code>& info) { return std::string(info.param.name); });

TEST(ErrorMapTable, EveryEntryIsInTheLayerAndTheToolkitOnce) {
  std::set<dev_error_t> devs;
  std::set<int> cudas;
  for (const dev_cuda_error_pair& pair : DEV_CUDA_ERRORS) {
    EXPECT_TRUE(devs.insert(pair.dev).second) << pair.dev;
    EXPECT_TRUE(cudas.insert(pair.cuda).second) << pair.cuda;
    EXPECT_LT(pair.dev, DEV_ERROR_NATIVE_BASE);
  }
}

TEST(ErrorMapTable, EveryToolkitCodeComesBackUnchanged) {
  // The toolkit's codes lie below 1000 (cudaErrorUnknown is 999).
  std::set<dev_error_t> seen;
  for (int code = 0; code <= static_cast<int>(cudaErrorUnknown); ++code) {
    const cudaError_t cuda = static_cast<cudaError_t>(code);
    const dev_error_t dev = dev_error_from_cuda(cuda);
    EXPECT_TRUE(seen.insert(dev).second) << "two toolkit codes share layer code " << dev;
    EXPECT_EQ(dev_error_to_cuda(dev), cuda) << code;
  }
}

TEST(ErrorMapTable, CodesOfNeitherKindAreTheUnknownError) {
  const dev_error_t neither[] = {-1, 5, 12, 99, DEV_ERROR_NATIVE_BASE};
  for (const dev_error_t dev : neither) {
    EXPECT_EQ(dev_error_to_cuda(dev), cudaErrorUnknown) << dev;
  }
}

}  // namespace
