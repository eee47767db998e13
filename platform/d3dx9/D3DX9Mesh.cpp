/*
 * Computes vertex sizes and vertex declarations from FVF codes and declarations, and reorders a
 * mesh's triangles and vertices for the post-transform vertex cache. The size and declaration
 * functions hold no state and share DeclTypeSize and TexCoordFloats. The two ordering functions
 * read the index list through ReadIndices into one process-wide set of scratch tables. They take
 * ScratchLock before touching Scratch, so only one ordering runs at a time. D3DXOptimizeFaces
 * simulates a kD3DXVertexCacheSize-entry cache and greedily emits the highest-scoring triangle,
 * while D3DXOptimizeVertices numbers vertices by first use.
 */
#include "platform/d3dx9/D3DX9Mesh.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Bytes of one element of a declaration type. Types not listed give 0, so they add nothing to the
// sizes and offsets built from them.
UINT DeclTypeSize(BYTE type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
    }
}

// Floats of texture coordinate set i of an FVF.
UINT TexCoordFloats(DWORD fvf, UINT set)
{
    // Each set has a two-bit format field starting at bit 16, so set 1, for example, is read from
    // bits 18-19. The two-float format is not listed and falls to the default of 2, as does any
    // other value.
    switch ((fvf >> (16 + set * 2)) & 3) {
    case D3DFVF_TEXTUREFORMAT1: return 1;
    case D3DFVF_TEXTUREFORMAT3: return 3;
    case D3DFVF_TEXTUREFORMAT4: return 4;
    default: return 2;
    }
}

}  // namespace

UINT D3DXGetFVFVertexSize(DWORD fvf)
{
    UINT size = 0;
    // Position bytes are 12 for xyz plus 4 per extra float, so XYZB3 (three betas) gives 24. An
    // FVF with no position contributes 0.
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: break;
    }
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15, but only eight sets are sized here. Example: XYZ | NORMAL
    // | TEX1 with the default format gives 12 + 12 + 8 = 32 bytes.
    for (UINT i = 0; i < sets && i < 8; ++i)
        size += TexCoordFloats(fvf, i) * 4;
    return size;
}

UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* decl, DWORD stream)
{
    if (!decl)
        return 0;
    UINT size = 0;
    // Stops at the end marker (stream 0xFF) or after MAXD3DDECLLENGTH + 1 entries. The size is the
    // largest offset plus element size within the stream, so element order and gaps do not matter:
    // FLOAT3 at 0 and FLOAT2 at 24 give 32.
    for (UINT i = 0; i <= MAXD3DDECLLENGTH && decl[i].Stream != 0xFF; ++i)
        if (decl[i].Stream == stream) {
            const UINT end = decl[i].Offset + DeclTypeSize(decl[i].Type);
            if (end > size)
                size = end;
        }
    return size;
}

HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 out[MAXD3DDECLLENGTH + 1])
{
    if (!out)
        return D3DERR_INVALIDCALL;
    UINT n = 0;
    WORD offset = 0;
    // Appends one element on stream 0 at the running offset and advances that offset by the type's
    // size. Elements therefore come out packed, in the order they are added, which follows the
    // FVF's fixed field order below.
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        out[n++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + DeclTypeSize(type));
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW)
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    else if (position == D3DFVF_XYZW)
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    else if (position) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        if (position >= D3DFVF_XYZB1) {
            // XYZB1..XYZB5 step by 2 from XYZRHW, so this gives 1..5 betas. With a LASTBETA flag,
            // the last beta becomes the blend indices. For example, XYZB3 with LASTBETA_UBYTE4
            // gives 3 betas, 2 weights (one FLOAT2 element) and a UBYTE4 index element.
            const UINT betas = (position - D3DFVF_XYZRHW) / 2;  // XYZB1 carries one beta
            const bool lastIsIndices = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
            const UINT weights = lastIsIndices ? betas - 1 : betas;
            if (weights > 0)
                add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
            if (lastIsIndices)
                add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                    D3DDECLUSAGE_BLENDINDICES, 0);
        }
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return D3DERR_INVALIDCALL;
    // Each set becomes a FLOAT1..FLOAT4 element whose usage index is its set number, so set 1 with
    // three floats becomes FLOAT3 TEXCOORD1.
    for (UINT i = 0; i < sets; ++i)
        add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + TexCoordFloats(fvf, i) - 1), D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
    // The end marker goes in slot n, so out needs room for every element plus one.
    out[n] = D3DDECL_END();
    return D3D_OK;
}

// ---- Vertex-cache ordering --------------------------------------------------------------------

namespace {

// Copies faces * 3 indices into out, read as 16- or 32-bit by is32. Returns false on null data or
// on any index not below vertices, and the callers turn that into D3DERR_INVALIDCALL. Zero faces
// yield an empty list and true.
bool ReadIndices(const void* data, UINT faces, UINT vertices, BOOL is32, std::vector<UINT>& out)
{
    if (!data)
        return false;
    out.resize(static_cast<size_t>(faces) * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = is32 ? static_cast<const DWORD*>(data)[i] : static_cast<const WORD*>(data)[i];
        if (out[i] >= vertices)
            return false;
    }
    return true;
}

// Greedy ordering after Tom Forsyth's "Linear-speed vertex cache optimisation": each step emits the
// best-scoring triangle among those touching the simulated cache, scores favouring vertices
// recently used and vertices with few triangles left.
constexpr int kCacheSize = static_cast<int>(kD3DXVertexCacheSize);

// Once a vertex has no triangles left it scores -1, so it pulls nothing. The last triangle's
// vertices (positions 0-2) get a flat 0.75. From position 3 the bonus falls from 1 toward 0 at the
// cache's end, and an uncached vertex (-1) gets none. Every vertex adds 2/sqrt(trianglesLeft):
// position 3 with 4 triangles left scores 1 + 1 = 2.
float VertexScore(int cachePosition, int trianglesLeft)
{
    if (trianglesLeft == 0)
        return -1.0f;
    float score = 0.0f;
    if (cachePosition >= 0) {
        if (cachePosition < 3)
            score = 0.75f;
        else
            score = std::pow(1.0f - static_cast<float>(cachePosition - 3) / (kCacheSize - 3), 1.5f);
    }
    return score + 2.0f / std::sqrt(static_cast<float>(trianglesLeft));
}

// VertexScore looked up: the ordering scores every vertex of the cache after each triangle, and a
// power and a root per score cost more than the rest of the ordering. The table holds the very
// values VertexScore gives; vertices with more triangles than it covers are scored directly.
class VertexScores {
public:
    VertexScores()
    {
        // Row 0 holds position -1 (not cached) and rows 1..kCacheSize hold positions
        // 0..kCacheSize-1. Columns are 0..kTableLeft-1 triangles left.
        for (int position = -1; position < kCacheSize; ++position)
            for (int left = 0; left < kTableLeft; ++left)
                m_Scores[position + 1][left] = VertexScore(position, left);
    }
    float operator()(int cachePosition, int trianglesLeft) const
    {
        // The +1 turns position -1 into row 0.
        return trianglesLeft < kTableLeft ? m_Scores[cachePosition + 1][trianglesLeft]
                                          : VertexScore(cachePosition, trianglesLeft);
    }

private:
    static constexpr int kTableLeft = 32;
    float m_Scores[kCacheSize + 1][kTableLeft];
};

// Scratch tables of the orderings, kept between calls: a scene load orders tens of thousands of
// small meshes, and fresh tables for each cost more than the ordering itself. One call at a time
// uses them (ScratchLock).
struct OrderingScratch {
    std::vector<UINT> indices, offsets, trianglesOf;
    std::vector<int> left, position;
    std::vector<float> vertexScore, triangleScore;
    std::vector<UINT> emitted;  // not bytes: byte stores may alias every table's pointers
    std::vector<UINT> cache, next;
    VertexScores scores;
};

OrderingScratch& Scratch()
{
    static OrderingScratch scratch;
    return scratch;
}

// The mutex is built on first call. Callers take this lock before Scratch and hold it through the
// whole ordering, since both ordering functions write the same indices table.
std::unique_lock<std::mutex> ScratchLock()
{
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

}  // namespace

HRESULT D3DXOptimizeFaces(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices, DWORD* pFaceRemap)
{
    // Held until return, covering every use of the scratch tables below.
    const std::unique_lock<std::mutex> lock = ScratchLock();
    OrderingScratch& s = Scratch();
    std::vector<UINT>& indices = s.indices;
    if (!pFaceRemap || !ReadIndices(pbIndices, cFaces, cVertices, b32BitIndices, indices))
        return D3DERR_INVALIDCALL;
    // Each vertex's triangles, in face order, as one flat list: offsets[v] .. offsets[v] + left[v].
    std::vector<UINT>& offsets = s.offsets;
    // In the counting pass, offsets[v + 1] counts the uses of v, and the running sum then makes
    // offsets[v] the start of v's run. For indices {0,1,2, 2,1,3} with 4 vertices, the counts
    // [0,1,2,2,1] become [0,1,3,5,6].
    offsets.assign(static_cast<size_t>(cVertices) + 1, 0);
    for (UINT index : indices)
        ++offsets[index + 1];
    for (UINT v = 0; v < cVertices; ++v)
        offsets[v + 1] += offsets[v];
    std::vector<UINT>& trianglesOf = s.trianglesOf;
    trianglesOf.assign(indices.size(), 0);
    std::vector<int>& left = s.left;
    std::vector<int>& position = s.position;
    left.assign(cVertices, 0);
    position.assign(cVertices, -1);
    for (UINT f = 0; f < cFaces; ++f)
        for (int k = 0; k < 3; ++k) {
            const UINT v = indices[f * 3 + k];
            // left[v] acts as the fill cursor here and ends equal to v's use count. Later it
            // shrinks as triangles are emitted, so it is both the live end of v's run and the
            // count that VertexScore takes. A triangle naming v twice appears twice in v's run.
            trianglesOf[offsets[v] + static_cast<UINT>(left[v]++)] = f;
        }
    auto trianglesBegin = [&](UINT v) { return trianglesOf.begin() + offsets[v]; };
    auto trianglesEnd = [&](UINT v) { return trianglesOf.begin() + offsets[v] + left[v]; };
    std::vector<float>& vertexScore = s.vertexScore;
    vertexScore.resize(cVertices);
    for (UINT v = 0; v < cVertices; ++v)
        vertexScore[v] = s.scores(-1, left[v]);
    std::vector<float>& triangleScore = s.triangleScore;
    triangleScore.resize(cFaces);
    std::vector<UINT>& emitted = s.emitted;
    emitted.assign(cFaces, 0);
    for (UINT f = 0; f < cFaces; ++f)
        triangleScore[f] = vertexScore[indices[f * 3]] + vertexScore[indices[f * 3 + 1]] + vertexScore[indices[f * 3 + 2]];
    std::vector<UINT>& cache = s.cache;
    std::vector<UINT>& next = s.next;
    cache.clear();
    // next receives up to three new vertices in front of a full cache, hence kCacheSize + 3.
    cache.reserve(kCacheSize + 3);
    next.reserve(kCacheSize + 3);
    UINT scan = 0;  // next face to try when the cache offers none
    for (UINT out = 0; out < cFaces; ++out) {
        long best = -1;
        float bestScore = -1e30f;
        // Only triangles of cached vertices are candidates. The strict > keeps the first of equal
        // scores, met in cache order and then in face order.
        for (UINT v : cache)
            for (auto it = trianglesBegin(v); it != trianglesEnd(v); ++it)
                if (!emitted[*it] && triangleScore[*it] > bestScore) {
                    bestScore = triangleScore[*it];
                    best = *it;
                }
        // When the cache is empty (the first step) or offers no live triangle, the lowest-numbered
        // unemitted face is taken. scan only moves forward because emitted faces stay emitted, and
        // the loop runs cFaces times, so an unemitted face is always found.
        if (best < 0) {
            while (emitted[scan])
                ++scan;
            best = scan;
        }
        const UINT face = static_cast<UINT>(best);
        emitted[face] = 1;
        // pFaceRemap must hold cFaces entries; slot out receives the old face number.
        pFaceRemap[out] = face;
        // Move the triangle's vertices to the front of the cache.
        next.clear();
        for (int k = 0; k < 3; ++k) {
            const UINT v = indices[face * 3 + k];
            const auto end = trianglesEnd(v);
            // Removes one occurrence of face from v's live run by shifting the rest down, then
            // shortens the run. A vertex repeated in the triangle removes its second occurrence on
            // a later k.
            const auto at = std::find(trianglesBegin(v), end, face);
            std::copy(at + 1, end, at);  // keeps the face order, as it decides ties
            --left[v];
            if (std::find(next.begin(), next.end(), v) == next.end())
                next.push_back(v);
        }
        // The cache holds each vertex once, so only the triangle's own vertices can repeat one.
        const size_t fresh = next.size();
        // The old cache follows the triangle's vertices. For cache [a, b, ...] and triangle (c, a,
        // d), next becomes c, a, d, b, ...
        for (UINT v : cache)
            if (std::find(next.data(), next.data() + fresh, v) == next.data() + fresh)
                next.push_back(v);
        for (size_t i = 0; i < next.size(); ++i)
            position[next[i]] = i < static_cast<size_t>(kCacheSize) ? static_cast<int>(i) : -1;
        for (UINT v : next)  // the vertices pushed out of the cache lose their cache bonus too
            vertexScore[v] = s.scores(position[v], left[v]);
        // Only live triangles on the touched vertices are rescored. Every other triangle depends
        // only on vertices whose scores did not change.
        for (UINT v : next)
            for (auto it = trianglesBegin(v); it != trianglesEnd(v); ++it)
                triangleScore[*it] = vertexScore[indices[*it * 3]] + vertexScore[indices[*it * 3 + 1]] +
                                     vertexScore[indices[*it * 3 + 2]];
        // Trimmed only after rescoring, so the pushed-out vertices were scored with their -1
        // position first.
        if (next.size() > static_cast<size_t>(kCacheSize))
            next.resize(kCacheSize);
        std::swap(cache, next);
    }
    return D3D_OK;
}

HRESULT D3DXOptimizeVertices(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                             DWORD* pVertexRemap)
{
    const std::unique_lock<std::mutex> lock = ScratchLock();
    std::vector<UINT>& indices = Scratch().indices;
    if (!pVertexRemap || !ReadIndices(pbIndices, cFaces, cVertices, b32BitIndices, indices))
        return D3DERR_INVALIDCALL;
    // pVertexRemap must hold cVertices entries. The all-ones marker can never be an assigned
    // position, since positions stay below cVertices.
    const DWORD unset = 0xFFFFFFFF;
    std::fill(pVertexRemap, pVertexRemap + cVertices, unset);
    DWORD next = 0;
    // Example: indices {2,0,2,3} with 5 vertices give remap[2]=0, [0]=1 and [3]=2, and the unused
    // vertices 1 and 4 then get 3 and 4.
    for (UINT index : indices)
        if (pVertexRemap[index] == unset)
            pVertexRemap[index] = next++;
    for (UINT v = 0; v < cVertices; ++v)
        if (pVertexRemap[v] == unset)
            pVertexRemap[v] = next++;
    return D3D_OK;
}
