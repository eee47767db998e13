#include "tools/packwriter/DdsWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace PackWriter;

uint32_t U32(const std::string& bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Header offsets: 4 magic, then size 124 at 4, flags 8, height 12, width 16, pitch 20, mip count 28,
// pixel format at 76 (flags 80, fourCC 84, bits 88, masks 92..104), caps 108. Data from 128.
TEST(DdsWriter, UncompressedHeaderAndMipChain)
{
    std::vector<uint32_t> pixels(8 * 4, 0xFF000000);
    for (size_t i = 0; i < pixels.size(); i += 2) {
        pixels[i] = 0xFFFFFFFF;  // alternate white and black columns
    }
    const std::string dds = MakeDdsArgb(8, 4, pixels, true, true);
    EXPECT_EQ(dds.substr(0, 4), "DDS ");
    EXPECT_EQ(U32(dds, 4), 124u);
    EXPECT_EQ(U32(dds, 12), 4u);
    EXPECT_EQ(U32(dds, 16), 8u);
    EXPECT_EQ(U32(dds, 20), 32u);  // pitch
    EXPECT_EQ(U32(dds, 28), 4u);   // 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(U32(dds, 76), 32u);
    EXPECT_EQ(U32(dds, 80), 0x41u);  // RGB with alpha
    EXPECT_EQ(U32(dds, 88), 32u);
    EXPECT_EQ(U32(dds, 104), 0xFF000000u);
    EXPECT_EQ(U32(dds, 108) & 0x400008u, 0x400008u);
    ASSERT_EQ(dds.size(), 128u + 4 * (32 + 8 + 2 + 1));
    EXPECT_EQ(U32(dds, 128), 0xFFFFFFFFu);
    EXPECT_EQ(U32(dds, 132), 0xFF000000u);
    EXPECT_EQ(U32(dds, 128 + 4 * 32), 0xFF808080u);  // first pixel of level 1: grey

    const std::string opaque = MakeDdsArgb(2, 2, SolidPixels(2, 2, 0x00123456), false);
    EXPECT_EQ(U32(opaque, 28), 1u);
    EXPECT_EQ(U32(opaque, 104), 0u);
    EXPECT_EQ(U32(opaque, 128), 0xFF123456u);
    EXPECT_THROW(MakeDdsArgb(3, 3, SolidPixels(2, 2, 0)), std::invalid_argument);
}

TEST(DdsWriter, Dxt1BlocksSpanTheirColours)
{
    std::vector<uint32_t> pixels = SolidPixels(8, 4, 0xFFFF0000);  // left block red
    for (int y = 0; y < 4; ++y) {
        for (int x = 4; x < 8; ++x) {
            pixels[size_t(y * 8 + x)] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;  // right block checker
        }
    }
    const std::string dds = MakeDdsDxt1(8, 4, pixels);
    EXPECT_EQ(U32(dds, 84), uint32_t('D' | 'X' << 8 | 'T' << 16 | '1' << 24));
    EXPECT_EQ(U32(dds, 20), 16u);  // linear size: two blocks of 8 bytes
    ASSERT_EQ(dds.size(), 128u + 16u);
    // Red: both ends 0xF800, all indices 0.
    EXPECT_EQ(U32(dds, 128), 0xF800F800u);
    EXPECT_EQ(U32(dds, 132), 0u);
    // Checker: white and black ends, indices alternating 0 (white) and 1 (black).
    EXPECT_EQ(U32(dds, 136), 0x0000FFFFu);
    uint32_t expected = 0;
    for (int i = 0; i < 16; ++i) {
        expected |= uint32_t((i % 4 + i / 4) % 2 ? 0 : 1) << (2 * i);
    }
    EXPECT_EQ(U32(dds, 140), expected);
}

}  // namespace
