#pragma once
// The per-frame blend of CPU skinning: every vertex record (rest position and normal in world space,
// four normalised weights, bone indices) is moved by the weighted sum of its bones' palette
// matrices. Written with SSE; the scalar form does the same arithmetic in the same order and
// serves machines without SSE and the tests that hold the two together.

#include "platform/d3dx9/D3DX9Math.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// 64 bytes; meshes with two or more texture sets use 80-byte records (sets 1 and 2 follow).
struct alignas(16) SkinVertex {
    float position[4];  // world space, w = 1
    float normal[4];    // world space, w = 0
    float weights[4];   // normalised, w3 = 1 - (w0 + w1 + w2)
    float uv0[2];
    uint32_t influenceCount;  // indices that are not 255; slot 0 always counts
    uint8_t indices[4];
};
static_assert(sizeof(SkinVertex) == 64);

struct alignas(16) SkinVertexTwoSets : SkinVertex {
    float uv1[2];
    float uv2[2];
};
static_assert(sizeof(SkinVertexTwoSets) == 80);

struct alignas(16) SkinTangent {
    float tangent[4];
    float binormal[4];
};
static_assert(sizeof(SkinTangent) == 32);

// 256 entries: index 255 (no bone) and slots without a bone object hold the identity.
constexpr size_t kSkinPaletteSize = 256;

struct SkinJob {
    const uint8_t* records = nullptr;  // 16-byte aligned
    uint32_t recordStride = 64;        // 64 or 80
    uint32_t count = 0;
    const D3DXMATRIX* palette = nullptr;  // kSkinPaletteSize entries, 16-byte aligned
    uint8_t* destination = nullptr;       // position, normal, set 0 (and sets 1, 2 for 80-byte records)
    uint32_t destinationStride = 32;
    const SkinTangent* tangents = nullptr;  // optional rest tangents in world space
    SkinTangent* destinationTangents = nullptr;
};

void SkinVerticesSSE(const SkinJob& job);
void SkinVerticesScalar(const SkinJob& job);

// Four weights summing to one (w3 = 1 - (w0 + w1 + w2)), with SSE's reciprocal refined once.
void NormaliseSkinWeights(const float in[3], float out[4]);
// The record's weights, indices and influence count. The blend divides by the counted weights'
// sum, so a vertex whose counted weights are zero (no bone at all, or w0 = 0 alone) follows its
// first slot fully; index 255 there is the identity: the vertex stays at rest.
void SetSkinInfluences(SkinVertex& vertex, const float weights[3], const uint8_t indices[4]);

// Aligned storage for the records and the palette.
struct AlignedDelete {
    void operator()(void* p) const { ::operator delete(p, std::align_val_t(64)); }
};
using AlignedBytes = std::unique_ptr<uint8_t, AlignedDelete>;
AlignedBytes AllocateAligned(size_t bytes);
