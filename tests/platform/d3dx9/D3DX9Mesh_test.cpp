/*
 * Tests the mesh helpers: FVF codes against their vertex sizes and declarations, and the face and
 * vertex orderings for the post-transform cache. The face order is judged by replaying the index
 * stream through a simulated FIFO cache before and after reordering. The vertex order is judged by
 * checking that its remap is a permutation that places vertices by first use. A last test runs the
 * meshes after one another in every pairing, so any state the orderings carry between calls would
 * show up as a changed result.
 */
#include "platform/d3dx9/D3DX9Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(D3DXMesh, FvfSizesAndDeclarations)
{
    const std::vector<WORD> single = {2, 1, 0};
    struct Case {
        DWORD Fvf;
        UINT Size;
    };
    // Each entry pairs an FVF code with the byte size D3DXGetFVFVertexSize must return for it.
    const Case cases[] = {{274, 32},  {258, 20},    {18, 24},   {4380, 48}, {786, 48}, {0xA0200, 32},
                          {66, 16},   {0x2C4, 40},  {0x144, 28}, {452, 32}, {68, 20},  {0x4002 | D3DFVF_TEX1, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(D3DXGetFVFVertexSize(c.Fvf), c.Size) << "FVF " << c.Fvf;

    D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH + 1];
    // The array has one slot more than the longest declaration, which leaves room for the end
    // marker the call writes.
    ASSERT_EQ(D3DXDeclaratorFromFVF(4380, decl), D3D_OK);
    EXPECT_EQ(decl[1].Type, D3DDECLTYPE_FLOAT3) << "three blend weights";
    EXPECT_EQ(decl[2].Usage, D3DDECLUSAGE_BLENDINDICES);
    // The declaration built from the FVF must add up to the same 48 bytes as the table entry for
    // 4380, stream 0 being the only stream.
    EXPECT_EQ(D3DXGetDeclVertexSize(decl, 0), 48u);
}

// Vertices transformed again on a FIFO cache of the given size, per triangle.
double MissesPerTriangle(const std::vector<WORD>& indices, size_t cacheSize)
{
    // Front is the oldest entry; a hit does not move a vertex, so this is FIFO and not LRU.
    std::vector<WORD> fifo;
    size_t misses = 0;
    for (WORD i : indices)
        if (std::find(fifo.begin(), fifo.end(), i) == fifo.end()) {
            ++misses;
            fifo.push_back(i);
            // Once a push takes the cache past its size, the oldest vertex is dropped; with size
            // 16 the cache never holds more than 16.
            if (fifo.size() > cacheSize)
                fifo.erase(fifo.begin());
        }
    // Example: the lone triangle {0,1,2} misses 3 times for 1 triangle, giving 3.0; a well-ordered
    // grid shares most vertices and falls well below 1.
    return static_cast<double>(misses) / (indices.size() / 3);
}

TEST(D3DXMeshOrder, FacesAndVerticesAreReorderedForTheCache)
{
    // A 24x24 grid of quads with its triangles shuffled.
    const UINT side = 25;
    std::vector<WORD> indices;
    for (UINT y = 0; y + 1 < side; ++y)
        for (UINT x = 0; x + 1 < side; ++x) {
            // Each quad is split into triangles a,b,c and b,d,c; for y=0, x=0 that is 0,1,25 and
            // 1,26,25, and 24x24 quads make 1152 faces.
            const WORD a = static_cast<WORD>(y * side + x), b = static_cast<WORD>(a + 1), c = static_cast<WORD>(a + side),
                       d = static_cast<WORD>(c + 1);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    const UINT faces = static_cast<UINT>(indices.size() / 3);
    std::vector<UINT> order(faces);
    for (UINT i = 0; i < faces; ++i)
        order[i] = (i * 7919) % faces;  // 7919 is prime to 1152: a permutation
    std::vector<WORD> shuffled;
    for (UINT f : order)
        shuffled.insert(shuffled.end(), indices.begin() + f * 3, indices.begin() + f * 3 + 3);

    std::vector<DWORD> faceRemap(faces);
    // FALSE selects 16-bit indices in the D3DX signature; the remap is read below as the source
    // face to place at each output position.
    ASSERT_EQ(D3DXOptimizeFaces(shuffled.data(), faces, side * side, FALSE, faceRemap.data()), D3D_OK);
    std::vector<bool> seen(faces, false);
    std::vector<WORD> optimised;
    for (DWORD f : faceRemap) {
        ASSERT_LT(f, faces);
        // A repeated face means the remap is not a permutation, and some other face would be lost
        // from the rebuilt index list.
        EXPECT_FALSE(seen[f]) << "each face once";
        seen[f] = true;
        optimised.insert(optimised.end(), shuffled.begin() + f * 3, shuffled.begin() + f * 3 + 3);
    }
    // With 16 entries the reordered list must reuse vertices enough to stay under 0.8 misses per
    // triangle, while the shuffled input stays above 1.5.
    EXPECT_LT(MissesPerTriangle(optimised, 16), 0.8);
    EXPECT_GT(MissesPerTriangle(shuffled, 16), 1.5);

    std::vector<DWORD> vertexRemap(side * side + 1);  // one vertex no face uses
    // The remap is indexed by old vertex and gives that vertex's new position.
    ASSERT_EQ(D3DXOptimizeVertices(optimised.data(), faces, side * side + 1, FALSE, vertexRemap.data()), D3D_OK);
    EXPECT_EQ(vertexRemap[optimised[0]], 0u) << "first used, first placed";
    // Vertex 625 appears in no face, so it takes the last slot, after all 625 used vertices.
    EXPECT_EQ(vertexRemap[side * side], side * side) << "unused vertices go last";
    std::vector<DWORD> sorted = vertexRemap;
    std::sort(sorted.begin(), sorted.end());
    for (DWORD i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i], i) << "a permutation";

    const WORD bad[3] = {0, 1, 9};
    // Index 9 is out of range for 9 vertices, whose valid indices are 0 to 8, so the call must
    // refuse the face.
    EXPECT_EQ(D3DXOptimizeFaces(bad, 1, 9, FALSE, faceRemap.data()), D3DERR_INVALIDCALL);
}

// The orderings keep scratch tables between calls: what an earlier mesh left in them must not
// change the order of the next. A fan's hub has more triangles than the score table covers.
TEST(D3DXMeshOrder, OrderDoesNotDependOnEarlierMeshes)
{
    std::vector<WORD> grid;
    const WORD side = 9;
    for (WORD y = 0; y + 1 < side; ++y)
        for (WORD x = 0; x + 1 < side; ++x) {
            // Same quad split as the larger grid: 8x8 quads on a 9x9 vertex lattice, giving 128
            // faces.
            const WORD a = static_cast<WORD>(y * side + x), c = static_cast<WORD>(a + side);
            grid.insert(grid.end(), {a, static_cast<WORD>(a + 1), c, static_cast<WORD>(a + 1), static_cast<WORD>(c + 1), c});
        }
    std::vector<WORD> fan;
    const WORD rim = 40;
    // Triangle i joins the hub 0 with rim vertices 1+i and the next one round; the last triangle
    // wraps back to vertex 1, so the hub is in all 40 triangles.
    for (WORD i = 0; i < rim; ++i)
        fan.insert(fan.end(), {0, static_cast<WORD>(1 + i), static_cast<WORD>(1 + (i + 1) % rim)});
    const std::vector<WORD> single = {2, 1, 0};
    struct Case {
        // Held by reference: the vectors above outlive every use of the cases.
        const std::vector<WORD>& indices;
        UINT vertices;
    };
    const Case cases[] = {{grid, side * side}, {fan, rim + 1u}, {single, 3}};
    // The face and vertex remaps are joined into one vector, so a single comparison checks both
    // orderings.
    auto order = [](const Case& c) {
        const UINT faces = static_cast<UINT>(c.indices.size() / 3);
        std::vector<DWORD> faceRemap(faces), vertexRemap(c.vertices);
        EXPECT_EQ(D3DXOptimizeFaces(c.indices.data(), faces, c.vertices, FALSE, faceRemap.data()), D3D_OK);
        EXPECT_EQ(D3DXOptimizeVertices(c.indices.data(), faces, c.vertices, FALSE, vertexRemap.data()), D3D_OK);
        faceRemap.insert(faceRemap.end(), vertexRemap.begin(), vertexRemap.end());
        return faceRemap;
    };
    std::vector<std::vector<DWORD>> first;
    for (const Case& c : cases)
        first.push_back(order(c));
    // Each mesh again after each other one, larger and smaller.
    for (size_t i = 0; i < std::size(cases); ++i)
        for (const Case& before : cases) {
            // The earlier mesh is run only to leave its traces behind; its result is discarded.
            order(before);
            EXPECT_EQ(order(cases[i]), first[i]) << cases[i].indices.size() / 3 << " faces";
        }
}

}  // namespace
