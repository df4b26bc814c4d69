// The portable header's integer and float intrinsics keep the GPU's edge
// behaviour on the host: high products, 24-bit products, bit counts, the
// reciprocal and the saturating float-to-unsigned conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "device/kernel.h"

TEST(KernelIntrinsics, HighProduct) {
  EXPECT_EQ(vk_umulhi(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEu);
  EXPECT_EQ(vk_umulhi(0x80000000u, 2u), 1u);
  EXPECT_EQ(vk_umulhi(0x7FFFFFFFu, 2u), 0u);
  EXPECT_EQ(vk_umulhi(0x12345678u, 0x9ABCDEF0u), 0x0B00EA4Eu);  // 0x0B00EA4E_242D2080
  EXPECT_EQ(vk_umulhi(0u, 0xFFFFFFFFu), 0u);
}

TEST(KernelIntrinsics, Products24Bit) {
  // Only the low 24 bits of each factor count.
  EXPECT_EQ(vk_umul24(0x01000003u, 5u), 15u);
  EXPECT_EQ(vk_umul24(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFE000001u);  // 0xFFFFFE000001 mod 2^32
  EXPECT_EQ(vk_umul24hi(0xFFFFFFu, 0xFFFFFFu), 0xFFFFFE00u);    // bits 16..47 of 0xFFFFFE000001
  EXPECT_EQ(vk_umul24hi(0xFF000000u | 0x10000u, 0x10000u), 0x10000u);
  EXPECT_EQ(vk_umul24hi(0xFFFFu, 0xFFFFu), 0xFFFEu);
}

TEST(KernelIntrinsics, BitCounts) {
  EXPECT_EQ(vk_popc(0u), 0u);
  EXPECT_EQ(vk_popc(0xFFFFFFFFu), 32u);
  EXPECT_EQ(vk_popc(0x80000001u), 2u);
  EXPECT_EQ(vk_clz(0u), 32u);
  EXPECT_EQ(vk_clz(1u), 31u);
  EXPECT_EQ(vk_clz(0x80000000u), 0u);
  EXPECT_EQ(vk_clz(0x00010000u), 15u);
}

TEST(KernelIntrinsics, Reciprocal) {
  EXPECT_EQ(vk_frcp(4.0f), 0.25f);
  EXPECT_EQ(vk_frcp(-0.5f), -2.0f);
  EXPECT_EQ(vk_frcp(3.0f), 1.0f / 3.0f);
  EXPECT_TRUE(std::isinf(vk_frcp(0.0f)));
}

TEST(KernelIntrinsics, FloatToUnsignedTruncatesAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(vk_float2uint_rz(3.99f), 3u);
  EXPECT_EQ(vk_float2uint_rz(0.5f), 0u);
  EXPECT_EQ(vk_float2uint_rz(-0.5f), 0u);
  EXPECT_EQ(vk_float2uint_rz(-1e10f), 0u);
  EXPECT_EQ(vk_float2uint_rz(nan), 0u);
  EXPECT_EQ(vk_float2uint_rz(4294967040.0f), 4294967040u);  // largest float below 2^32
  EXPECT_EQ(vk_float2uint_rz(4294967296.0f), 0xFFFFFFFFu);
  EXPECT_EQ(vk_float2uint_rz(1e20f), 0xFFFFFFFFu);
  EXPECT_EQ(vk_float2uint_rz(inf), 0xFFFFFFFFu);
  EXPECT_EQ(vk_float2uint_rz(-inf), 0u);
}
