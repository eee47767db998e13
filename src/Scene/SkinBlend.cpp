/*
 * Runs the per-vertex CPU skinning blend. The palette matrices of a vertex's bone slots are summed
 * by weight, the rest position is moved by that sum and divided by its w, and the normal and
 * optional tangents are turned by its first three rows before being packed into the destination.
 * SkinVerticesSSE and SkinVerticesScalar repeat the same sums in the same order. SetSkinInfluences
 * prepares the weights both read, and AllocateAligned gives storage for the aligned SSE loads.
 */
#include "Scene/SkinBlend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <xmmintrin.h>

AlignedBytes AllocateAligned(size_t bytes)
{
    // Never less than 64 bytes, and zeroed; this alignment must match the one AlignedDelete frees
    // with.
    auto* p = static_cast<uint8_t*>(::operator new(std::max<size_t>(bytes, 64), std::align_val_t(64)));
    std::memset(p, 0, std::max<size_t>(bytes, 64));
    return AlignedBytes(p);
}

void NormaliseSkinWeights(const float in[3], float out[4])
{
    // w3 is whatever the three given weights leave of one, so finite inputs sum to one up to
    // rounding; {0.5, 0.3, 0.2} gives w3 = 0. The approximate _mm_rcp_ss is then sharpened by one
    // Newton step, r(2 - r·sum).
    float w[4] = {in[0], in[1], in[2], 1.0f - ((in[1] + in[0]) + in[2])};
    const float sum = ((w[0] + w[1]) + w[2]) + w[3];
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(sum)));
    const float refined = 2.0f * r - r * r * sum;
    for (int k = 0; k < 4; ++k)
        out[k] = w[k] * refined;
}

void SetSkinInfluences(SkinVertex& vertex, const float weights[3], const uint8_t indices[4])
{
    // A slot is counted if its index is not 255, whichever slot it sits in. The sum below and the
    // blend read slot 0, then slots 1 up to influenceCount - 1.
    vertex.influenceCount = 0;
    for (int k = 0; k < 4; ++k) {
        vertex.indices[k] = indices[k];
        vertex.influenceCount += indices[k] != 255 ? 1u : 0u;
    }
    NormaliseSkinWeights(weights, vertex.weights);
    float counted = vertex.weights[0];
    for (uint32_t k = 1; k < vertex.influenceCount && k < 4; ++k)
        counted += vertex.weights[k];
    // The negated test also catches NaN. Weights {0, 0.6, 0.4} with indices {7, 255, 255, 255}
    // give a count of 1 and a counted sum of 0, so the vertex falls back to weight 1 on bone 7.
    if (!(std::fabs(counted) > 1e-6f) || !std::isfinite(counted)) {
        vertex.weights[0] = 1.0f;
        vertex.weights[1] = vertex.weights[2] = vertex.weights[3] = 0.0f;
        vertex.influenceCount = 1;
    }
}

namespace {

// Position, normal and set 0 (32 bytes); 80-byte records also sets 1 and 2.
inline void WriteSkinnedVertex(uint8_t* dest, const float position[3], const float normal[3], const uint8_t* record,
                               uint32_t recordStride)
{
    std::memcpy(dest, position, 12);
    std::memcpy(dest + 12, normal, 12);
    std::memcpy(dest + 24, reinterpret_cast<const SkinVertex*>(record)->uv0, 8);
    // Sets 1 and 2 land at bytes 32..47, so the destination stride must leave room for them.
    if (recordStride >= sizeof(SkinVertexTwoSets))
        std::memcpy(dest + 32, record + 64, 16);
}

struct Rows {
    __m128 r0, r1, r2, r3;
};

inline Rows BlendPalette(const SkinVertex& v, const D3DXMATRIX* palette)
{
    // Slot 0 is blended even when influenceCount is 0.
    const float* p = &palette[v.indices[0]]._11;
    __m128 w = _mm_set1_ps(v.weights[0]);
    Rows r{_mm_mul_ps(w, _mm_load_ps(p)), _mm_mul_ps(w, _mm_load_ps(p + 4)), _mm_mul_ps(w, _mm_load_ps(p + 8)),
           _mm_mul_ps(w, _mm_load_ps(p + 12))};
    for (uint32_t k = 1; k < v.influenceCount && k < 4; ++k) {
        p = &palette[v.indices[k]]._11;
        w = _mm_set1_ps(v.weights[k]);
        r.r0 = _mm_add_ps(r.r0, _mm_mul_ps(w, _mm_load_ps(p)));
        r.r1 = _mm_add_ps(r.r1, _mm_mul_ps(w, _mm_load_ps(p + 4)));
        r.r2 = _mm_add_ps(r.r2, _mm_mul_ps(w, _mm_load_ps(p + 8)));
        r.r3 = _mm_add_ps(r.r3, _mm_mul_ps(w, _mm_load_ps(p + 12)));
    }
    return r;
}

// (z * R2 + x * R0) style sums in the order the scalar form repeats.
inline __m128 TransformDirection(const float* d, const Rows& r)
{
    // A direction has w = 0, so the translation row r3 is left out.
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(d[1]), r.r1), _mm_mul_ps(_mm_set1_ps(d[0]), r.r0)),
                      _mm_mul_ps(_mm_set1_ps(d[2]), r.r2));
}

}  // namespace

void SkinVerticesSSE(const SkinJob& job)
{
    for (uint32_t i = 0; i < job.count; ++i) {
        const uint8_t* record = job.records + size_t(i) * job.recordStride;
        // Fetches three records ahead; prefetch never faults past the last record.
        _mm_prefetch(reinterpret_cast<const char*>(record + 3 * size_t(job.recordStride)), _MM_HINT_NTA);
        const auto& v = *reinterpret_cast<const SkinVertex*>(record);
        const Rows r = BlendPalette(v, job.palette);
        const __m128 sum = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.position[3]), r.r3), _mm_mul_ps(_mm_set1_ps(v.position[2]), r.r2)),
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.position[1]), r.r1), _mm_mul_ps(_mm_set1_ps(v.position[0]), r.r0)));
        // Divides by the blended _44. When every used matrix has _44 = 1, that is the sum of the
        // used weights: weights 0.5 and 0.3 on the two counted slots give 0.8, and the position is
        // renormalised. The normal is neither divided nor renormalised.
        const __m128 position = _mm_div_ps(sum, _mm_shuffle_ps(r.r3, r.r3, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m128 normal = TransformDirection(v.normal, r);
        alignas(16) float out[8];
        _mm_store_ps(out, position);
        _mm_store_ps(out + 4, normal);
        WriteSkinnedVertex(job.destination + size_t(i) * job.destinationStride, out, out + 4, record, job.recordStride);
        if (job.tangents) {
            const SkinTangent& t = job.tangents[i];
            _mm_store_ps(job.destinationTangents[i].tangent, TransformDirection(t.tangent, r));
            _mm_store_ps(job.destinationTangents[i].binormal, TransformDirection(t.binormal, r));
        }
    }
}

namespace {

struct ScalarRows {
    float r[4][4];
};

ScalarRows BlendPaletteScalar(const SkinVertex& v, const D3DXMATRIX* palette)
{
    ScalarRows rows;
    const float* p = &palette[v.indices[0]]._11;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            rows.r[row][c] = v.weights[0] * p[row * 4 + c];
    for (uint32_t k = 1; k < v.influenceCount && k < 4; ++k) {
        p = &palette[v.indices[k]]._11;
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c)
                rows.r[row][c] += v.weights[k] * p[row * 4 + c];
    }
    return rows;
}

void TransformDirectionScalar(const float* d, const ScalarRows& r, float* out)
{
    for (int c = 0; c < 4; ++c)
        out[c] = (d[1] * r.r[1][c] + d[0] * r.r[0][c]) + d[2] * r.r[2][c];
}

}  // namespace

void SkinVerticesScalar(const SkinJob& job)
{
    for (uint32_t i = 0; i < job.count; ++i) {
        const uint8_t* record = job.records + size_t(i) * job.recordStride;
        const auto& v = *reinterpret_cast<const SkinVertex*>(record);
        const ScalarRows r = BlendPaletteScalar(v, job.palette);
        float out[8];
        for (int c = 0; c < 4; ++c) {
            const float sum = (v.position[3] * r.r[3][c] + v.position[2] * r.r[2][c]) +
                              (v.position[1] * r.r[1][c] + v.position[0] * r.r[0][c]);
            // The same blended _44 that the SSE form broadcasts.
            out[c] = sum / r.r[3][3];
        }
        TransformDirectionScalar(v.normal, r, out + 4);
        WriteSkinnedVertex(job.destination + size_t(i) * job.destinationStride, out, out + 4, record, job.recordStride);
        if (job.tangents) {
            TransformDirectionScalar(job.tangents[i].tangent, r, job.destinationTangents[i].tangent);
            TransformDirectionScalar(job.tangents[i].binormal, r, job.destinationTangents[i].binormal);
        }
    }
}
