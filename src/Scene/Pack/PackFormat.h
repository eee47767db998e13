#pragma once
// Value conventions of scene packs: vertex formats and their record layouts, colours, limits.
// Coordinates are world units, Z up, left-handed; matrices are 16 floats in row-major order for row
// vectors (translation in values[12..14]); times are milliseconds; colours are floats, nominally 0..1.

#include <cstdint>

namespace ScenePack {

class Color;

// A pack larger than this does not parse (the coded stream's total-bytes limit).
inline constexpr int kMaxPackBytes = 671088640;
// Counts that the object and environment readers keep in 16 bits.
inline constexpr int kMaxListEntries = 65535;
// Indices are 16-bit, so no triangle can reach a vertex above this count.
inline constexpr int kMaxMeshVertices = 65535;
// What mesh-frame animation takes of every vertex: position and normal, 6 floats.
inline constexpr int kMeshFrameVertexBytes = 24;
// Bone numbers that vertices may refer to; 255 is no bone.
inline constexpr int kMaxBoneIndex = 254;

// Flexible vertex format (FVF) bits, Direct3D's values.
enum : uint32_t {
    kFvfPositionMask = 0x400E,
    kFvfXyz = 0x002,
    kFvfXyzRhw = 0x004,
    kFvfXyzB1 = 0x006,
    kFvfXyzB5 = 0x00E,
    kFvfXyzW = 0x4002,
    kFvfNormal = 0x010,
    kFvfPointSize = 0x020,
    kFvfDiffuse = 0x040,
    kFvfSpecular = 0x080,
    kFvfTexCountMask = 0xF00,
    kFvfTexCountShift = 8,
    kFvfLastBetaUByte4 = 0x1000,
    kFvfLastBetaD3DColor = 0x8000,
};

// The formats of the shipped content.
inline constexpr uint32_t kFvfPositionNormalTex1 = 274;       // 32 bytes
inline constexpr uint32_t kFvfPositionTex1 = 258;             // 20 bytes
inline constexpr uint32_t kFvfPositionNormal = 18;            // 24 bytes
inline constexpr uint32_t kFvfSkinnedNormalTex1 = 4380;       // 48 bytes: XYZB4, last beta as 4 bone bytes

// Where each element sits in one vertex record. Offsets are -1 for absent elements.
struct VertexLayout {
    bool valid = false;          // false: unknown bits, no position or more than 8 texture sets
    int stride = 0;              // bytes per record (D3DXGetFVFVertexSize)
    int positionFloats = 0;      // 3, or 4 for XYZRHW/XYZW
    int blendValues = 0;         // blend slots after the position (XYZB1..5)
    bool lastBetaIsIndices = false;  // the last blend slot holds 4 bone-index bytes
    int normalOffset = -1;
    int pointSizeOffset = -1;
    int diffuseOffset = -1;
    int specularOffset = -1;
    int texCoordSets = 0;
    int texCoordOffset[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texCoordFloats[8] = {};
};

VertexLayout DescribeVertexFormat(uint32_t fvf);

// One colour channel as a byte: 255 at or above 1, 0 at or below 0 (and for NaN), else rounded.
uint8_t ColorChannelToByte(float c);
// A pack colour as a 32-bit Direct3D colour 0xAARRGGBB.
uint32_t ColorToD3DColor(const Color& color);

}  // namespace ScenePack
