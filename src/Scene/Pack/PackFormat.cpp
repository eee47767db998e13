/*
 * Turns a Direct3D flexible vertex format code into the byte layout of one vertex record, and
 * turns pack float colours into packed 32-bit Direct3D colours. DescribeVertexFormat rejects
 * unknown bits, decodes the position and blend slots, then places each optional element in turn
 * with one running offset. ColorToD3DColor clamps and rounds each channel through
 * ColorChannelToByte.
 */
#include "Scene/Pack/PackFormat.h"

#include "Scene/Scene.pb.h"

namespace ScenePack {

VertexLayout DescribeVertexFormat(uint32_t fvf)
{
    // The upper 16 bits hold the texture-coordinate size codes, so any value there counts as
    // known.
    constexpr uint32_t kKnownBits = kFvfPositionMask | kFvfNormal | kFvfPointSize | kFvfDiffuse |
                                    kFvfSpecular | kFvfTexCountMask | kFvfLastBetaUByte4 |
                                    kFvfLastBetaD3DColor | 0xFFFF0000u;
    VertexLayout layout;
    if ((fvf & ~kKnownBits) != 0) {
        return layout;
    }
    switch (fvf & kFvfPositionMask) {
    case kFvfXyz: layout.positionFloats = 3; break;
    case kFvfXyzRhw: layout.positionFloats = 4; break;
    case kFvfXyzW: layout.positionFloats = 4; break;
    default:
        if ((fvf & kFvfPositionMask) < kFvfXyzB1 || (fvf & kFvfPositionMask) > kFvfXyzB5) {
            return layout;  // no position, or a position code Direct3D does not define
        }
        layout.positionFloats = 3;
        // For example, 4380 (0x111C) masks to 12, which is XYZB4, so (12 - 4) / 2 = 4 blend
        // values.
        layout.blendValues = int(((fvf & kFvfPositionMask) - 4) / 2);  // XYZB1 = 6 ... XYZB5 = 14
        break;
    }
    layout.lastBetaIsIndices = layout.blendValues > 0 && (fvf & kFvfLastBetaUByte4) != 0;

    // Position floats and blend slots take 4 bytes each; for 4380 that is 4 * (3 + 4) = 28.
    int offset = 4 * (layout.positionFloats + layout.blendValues);
    auto place = [&offset](bool present, int& where, int bytes) {
        if (present) {
            where = offset;
            offset += bytes;
        }
    };
    // The calls follow Direct3D's record order, so swapping them would shift every later offset.
    place(fvf & kFvfNormal, layout.normalOffset, 12);
    place(fvf & kFvfPointSize, layout.pointSizeOffset, 4);
    place(fvf & kFvfDiffuse, layout.diffuseOffset, 4);
    place(fvf & kFvfSpecular, layout.specularOffset, 4);

    layout.texCoordSets = int((fvf & kFvfTexCountMask) >> kFvfTexCountShift);
    // The count field has 4 bits, so values 9 to 15 reach this check.
    if (layout.texCoordSets > 8) {
        // A fresh layout is returned so that offsets already placed do not survive into an invalid
        // result.
        return VertexLayout{};
    }
    // Two size bits per set from bit 16: 0 = two floats, 1 = three, 2 = four, 3 = one.
    static constexpr int kFloatsByCode[4] = {2, 3, 4, 1};
    for (int i = 0; i < layout.texCoordSets; ++i) {
        layout.texCoordFloats[i] = kFloatsByCode[(fvf >> (16 + 2 * i)) & 3];
        place(true, layout.texCoordOffset[i], 4 * layout.texCoordFloats[i]);
    }
    // For 4380, a 12-byte normal after 28 bytes and one two-float set give a stride of 48.
    layout.stride = offset;
    layout.valid = true;
    return layout;
}

uint8_t ColorChannelToByte(float c)
{
    if (c >= 1.0f) {
        return 255;
    }
    if (!(c > 0.0f)) {
        return 0;
    }
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5, which is 128.
    return uint8_t(int(c * 255.0f + 0.5f));
}

uint32_t ColorToD3DColor(const Color& color)
{
    return uint32_t(ColorChannelToByte(color.a())) << 24 | uint32_t(ColorChannelToByte(color.r())) << 16 |
           uint32_t(ColorChannelToByte(color.g())) << 8 | uint32_t(ColorChannelToByte(color.b()));
}

}  // namespace ScenePack
