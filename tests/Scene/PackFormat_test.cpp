/*
 * Checks the vertex-format decoder and the color conversions against hand-worked tables.
 * DescribeVertexFormat turns a vertex format word into a layout: a stride and byte offsets, with
 * -1 for an element the format lacks and valid false for a word it refuses. ColorChannelToByte and
 * ColorToD3DColor map float colors to bytes and to a packed 32-bit color.
 */
#include "Scene/Pack/PackFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Scene/Scene.pb.h"

namespace {

using ScenePack::DescribeVertexFormat;

TEST(PackFormat, VertexLayouts)
{
    // One expected layout: the byte stride, the number of blend values, the offsets of the normal,
    // the diffuse color and the first two texture sets, the texture set count, and whether the
    // last blend value holds bone indices.
    struct Case {
        uint32_t fvf;
        int stride, blend, normal, diffuse, sets, tex0, tex1;
        bool indices;
    };
    const Case cases[] = {
        {274, 32, 0, 12, -1, 1, 24, -1, false},       // XYZ | NORMAL | TEX1
        {258, 20, 0, -1, -1, 1, 12, -1, false},       // XYZ | TEX1
        {18, 24, 0, 12, -1, 0, -1, -1, false},        // XYZ | NORMAL
        {4380, 48, 4, 28, -1, 1, 40, -1, true},       // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1
        {786, 48, 0, 12, -1, 3, 24, 32, false},       // XYZ | NORMAL | TEX3
        {0xA0200, 32, 0, -1, -1, 2, -1, -1, false},   // TEX2, both sets four floats: no position
        {0x142, 24, 0, -1, 12, 1, 16, -1, false},     // XYZ | DIFFUSE | TEX1
        {0x144, 28, 0, -1, 16, 1, 20, -1, false},     // XYZRHW | DIFFUSE | TEX1
        {0x1D2 | 0x30000, 36, 0, 12, 24, 1, 32, -1, false},  // XYZ|NORMAL|DIFFUSE|SPECULAR|TEX1, set 0 one float
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        const ScenePack::VertexLayout layout = DescribeVertexFormat(c.fvf);
        // This is the one table entry expected to be refused, so its other columns are never
        // compared.
        if (c.fvf == 0xA0200) {
            EXPECT_FALSE(layout.valid);
            continue;
        }
        ASSERT_TRUE(layout.valid);
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(layout.blendValues, c.blend);
        EXPECT_EQ(layout.lastBetaIsIndices, c.indices);
        EXPECT_EQ(layout.normalOffset, c.normal);
        EXPECT_EQ(layout.diffuseOffset, c.diffuse);
        EXPECT_EQ(layout.texCoordSets, c.sets);
        EXPECT_EQ(layout.texCoordOffset[0], c.tex0);
        EXPECT_EQ(layout.texCoordOffset[1], c.tex1);
    }
}

TEST(PackFormat, RejectsFormatsWithoutPositionOrWithUnknownBits)
{
    for (uint32_t fvf : {0u, 0x10u, 0x112u | 0x1u, 0x112u | 0x2000u, 0xF02u /* 15 texture sets */}) {
        EXPECT_FALSE(DescribeVertexFormat(fvf).valid) << fvf;
    }
}

TEST(PackFormat, ColorChannelsRoundAndClamp)
{
    struct Case {
        float value;
        uint8_t expected;
    };
    // Channels scale by 255 and round half up: 0.1 gives 25.5 and so 26, and 0.5 gives 127.5 and
    // so 128. NaN maps to 0, and values outside 0..1 clamp to 0 or 255.
    const Case cases[] = {
        {1.0f, 255}, {7.0f, 255}, {0.0f, 0}, {-0.5f, 0}, {0.5f, 128}, {0.1f, 26},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScenePack::ColorChannelToByte(c.value), c.expected) << c.value;
    }
    ScenePack::Color color;
    color.set_r(1);
    color.set_g(0.5f);
    color.set_b(0);
    color.set_a(0.2f);
    // Alpha, red, green and blue are packed from the top byte down: a 0.2 becomes 0x33, r 1
    // becomes 0xFF, g 0.5 becomes 0x80 and b 0 becomes 0x00.
    EXPECT_EQ(ScenePack::ColorToD3DColor(color), 0x33FF8000u);
}

}  // namespace
