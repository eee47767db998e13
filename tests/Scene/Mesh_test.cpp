// Meshes: buffers and their names, the corner order, optimisation that keeps every triangle, the
// frustum cache, occluders, vertex copies that stay inside the caller's buffer, ray tests, clones.

#include "Graphics/Material.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/OccluderSet.h"
#include "SceneTestSupport.h"
#include "platform/d3dx9/D3DX9Mesh.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace {

using namespace SceneTest;

ScenePack::Mesh MakeMessage(const MeshDesc& desc)
{
    ScenePack::Mesh message;
    FillMesh(&message, desc);
    return message;
}

MeshDesc Quad()
{
    MeshDesc quad;
    quad.material = "Stone";
    for (auto [x, y] : std::array<std::pair<float, float>, 4>{{{0, 0}, {1, 0}, {1, 2}, {0, 2}}})
        quad.vertices.push_back(Vertex{.position = {x, y, 3}, .normal = {0, 0, 1}, .uv = {x, y / 2}});
    quad.indices = {0, 1, 2, 0, 2, 3};
    return quad;
}

std::set<std::array<std::array<float, 3>, 3>> Triangles(const Mesh& mesh)
{
    std::set<std::array<std::array<float, 3>, 3>> triangles;
    for (uint32_t t = 0; t < mesh.m_NumTriangles; ++t) {
        std::array<std::array<float, 3>, 3> corners;
        for (int k = 0; k < 3; ++k) {
            const D3DXVECTOR3& p = mesh.GetPosition((*mesh.m_IndexData)[t * 3 + k]);
            corners[k] = {p.x, p.y, p.z};
        }
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
        triangles.insert(corners);
    }
    return triangles;
}

TEST_F(SceneFixture, MeshBuffersNamesCornersAndDraw)
{
    GeomObject owner("Bus_01_01");
    Mesh mesh(MakeMessage(Quad()), scene.get(), &owner, 3, false);
    EXPECT_EQ(mesh.m_VertexBuffer->GetSize(), 128u);
    EXPECT_EQ(mesh.m_IndexBuffer->GetSize(), 12u);
    EXPECT_EQ(mesh.m_VertexBuffer->GetName(), "Bus_01_01_mesh03");
    EXPECT_EQ(mesh.m_VertexBuffer->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
    const D3DXVECTOR3 expected[8] = {{0, 0, 3}, {1, 2, 3}, {0, 0, 3}, {0, 2, 3}, {1, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mesh.m_Corners[size_t(i)], expected[i]) << i;
    // No such material in the scene: a default one of that name, freed with the mesh.
    ASSERT_NE(mesh.m_pMaterial, nullptr);
    EXPECT_EQ(mesh.m_pMaterial->GetName(), "Stone");

    std::unique_ptr<Mesh> clone(mesh.Clone());
    EXPECT_EQ(clone->m_VertexBuffer->GetName(), "Bus_01_01_mesh03_clone");
    EXPECT_NE(clone->m_VertexData, mesh.m_VertexData);
    EXPECT_EQ(clone->m_IndexData, mesh.m_IndexData);
    EXPECT_EQ(*clone->m_VertexData, *mesh.m_VertexData);
}

TEST_F(SceneFixture, OptimisedMeshesKeepEveryTriangle)
{
    GeomObject owner("Box");
    const ScenePack::Mesh message = MakeMessage(MakeBox("Stone", ScenePack::kFvfPositionNormalTex1, {1, 2, 3}));
    Mesh plain(message, nullptr, &owner, 0, false);
    Mesh optimised(message, nullptr, &owner, 1, true);
    EXPECT_EQ(Triangles(plain), Triangles(optimised));
    // The device copy holds the reordered data.
    const auto* uploaded = reinterpret_cast<const uint16_t*>(optimised.m_IndexBuffer->Lock(false));
    EXPECT_TRUE(std::equal(optimised.m_IndexData->begin(), optimised.m_IndexData->end(), uploaded));
}

// A strip of n vertices whose triangles come in a scrambled order, so that cache ordering has
// something to change.
MeshDesc ScrambledStrip(uint16_t n)
{
    MeshDesc strip;
    strip.material = "Stone";
    for (uint16_t i = 0; i < n; ++i)
        strip.vertices.push_back(Vertex{.position = {float(i / 2), float(i % 2), 0}});
    const uint16_t triangles = n - 2;
    for (uint16_t k = 0; k < triangles; ++k) {
        const uint16_t t = uint16_t((k * 7) % triangles);  // 7 shares no factor with the counts below
        strip.indices.insert(strip.indices.end(), {t, uint16_t(t + 1), uint16_t(t + 2)});
    }
    return strip;
}

TEST_F(SceneFixture, OnlyMeshesLargerThanTheVertexCacheAreReordered)
{
    GeomObject owner("Strip");
    for (const uint16_t n : {uint16_t(kD3DXVertexCacheSize), uint16_t(kD3DXVertexCacheSize + 1)}) {
        const MeshDesc desc = ScrambledStrip(n);
        const ScenePack::Mesh message = MakeMessage(desc);
        Mesh plain(message, nullptr, &owner, 0, false);
        Mesh optimised(message, nullptr, &owner, 1, true);
        EXPECT_EQ(Triangles(plain), Triangles(optimised)) << n;
        const bool packOrder = *optimised.m_IndexData == desc.indices &&
                               *optimised.m_VertexData == *plain.m_VertexData;
        EXPECT_EQ(packOrder, n <= kD3DXVertexCacheSize) << n;
        // The device copies hold what the mesh holds.
        EXPECT_EQ(0, std::memcmp(optimised.m_IndexBuffer->Lock(false), optimised.m_IndexData->data(),
                                 optimised.m_IndexData->size() * 2)) << n;
        EXPECT_EQ(0, std::memcmp(optimised.m_VertexBuffer->Lock(false), optimised.m_VertexData->data(),
                                 optimised.m_VertexData->size())) << n;
    }
}

TEST_F(SceneFixture, FrustumTestIsCachedAndTouchingCountsAsOutside)
{
    GeomObject owner("Box");
    Mesh mesh(MakeMessage(Quad()), nullptr, &owner, 0, false);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CGraphicsDevice::Instance()->SetTransform(D3DTS_WORLD, &identity);
    // Six planes that keep z > 3 only: the quad lies exactly on the first.
    for (D3DXPLANE& plane : g_FrustumPlanes)
        plane = D3DXPLANE(0, 0, 0, 1);
    g_FrustumPlanes[0] = D3DXPLANE(0, 0, 1, -3);
    mesh.UpdateFrustumVisibility();
    EXPECT_FALSE(mesh.m_bInFrustum);
    // Same planes and device world: the stored result, even though the owner moved.
    owner.m_WorldMatrix._43 = 1;
    mesh.UpdateFrustumVisibility();
    EXPECT_FALSE(mesh.m_bInFrustum);
    CGraphicsDevice::Instance()->SetTransform(D3DTS_WORLD, &owner.m_WorldMatrix);
    mesh.UpdateFrustumVisibility();
    EXPECT_TRUE(mesh.m_bInFrustum);
    // Other planes are seen at once, and so are the earlier ones when they come back.
    g_FrustumPlanes[0] = D3DXPLANE(0, 0, -1, -5);  // z < -5 only
    mesh.UpdateFrustumVisibility();
    EXPECT_FALSE(mesh.m_bInFrustum);
    g_FrustumPlanes[0] = D3DXPLANE(0, 0, 1, -3);
    mesh.UpdateFrustumVisibility();
    EXPECT_TRUE(mesh.m_bInFrustum);
}

TEST_F(SceneFixture, CopyVerticesConvertsAndNeverWritesPastTheGivenSize)
{
    GeomObject owner("Box");
    Mesh mesh(MakeMessage(Quad()), nullptr, &owner, 0, false);
    struct Case {
        uint32_t fvf;
        uint32_t stride;
        std::vector<float> firstVertex;  // of vertex 1
    };
    const Case cases[] = {
        {ScenePack::kFvfPositionTex1, 20, {1, 0, 3, 1, 0}},
        {ScenePack::kFvfPositionNormal, 24, {1, 0, 3, 0, 0, 1}},
        {0, 32, {1, 0, 3, 0, 0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        std::vector<float> out(64, -7.0f);
        mesh.CopyVertices(out.data(), 4 * c.stride, c.fvf);
        EXPECT_TRUE(std::equal(c.firstVertex.begin(), c.firstVertex.end(), out.begin() + c.stride / 4));
        EXPECT_EQ(out[4 * c.stride / 4], -7.0f);
    }
    // A buffer for one and a half vertices: one vertex is written and nothing beyond the size.
    std::vector<uint8_t> small(64, 0xAB);
    mesh.CopyVertices(small.data(), 30, ScenePack::kFvfPositionTex1);
    EXPECT_EQ(small[30], 0xAB);
    EXPECT_EQ(small[25], 0);  // zero-filled within the size
    mesh.CopyVertices(small.data(), 40, 0);
    EXPECT_EQ(small[40], 0xAB);
}

TEST_F(SceneFixture, RayTestsHitBehindTheOriginButNotParallel)
{
    GeomObject owner("Box");
    Mesh mesh(MakeMessage(Quad()), nullptr, &owner, 0, false);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    D3DXVECTOR3 hit;
    ASSERT_TRUE(mesh.IntersectRay(&hit, D3DXVECTOR3(10.5f, 0.5f, 10), D3DXVECTOR3(0, 0, -1), world));
    EXPECT_EQ(hit, D3DXVECTOR3(10.5f, 0.5f, 3));
    EXPECT_TRUE(mesh.IntersectRay(&hit, D3DXVECTOR3(10.5f, 0.5f, 10), D3DXVECTOR3(0, 0, 1), world));
    EXPECT_FALSE(mesh.IntersectRay(&hit, D3DXVECTOR3(10.5f, 0.5f, 10), D3DXVECTOR3(1, 0, 0), world));
    EXPECT_FALSE(mesh.IntersectRay(&hit, D3DXVECTOR3(5, 0.5f, 10), D3DXVECTOR3(0, 0, -1), world));
}

TEST_F(SceneFixture, OccludedMeshesAreFoundInsideAVolume)
{
    PackBuilder pack;
    // A wall at x = 10 between the eye at the origin and a box at x = 20. Occluder quads lie in
    // their local XY plane; this one is turned upright, facing the eye.
    MeshDesc wall;
    wall.material = "Stone";
    for (auto [x, y] : std::array<std::pair<float, float>, 4>{{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}})
        wall.vertices.push_back(Vertex{.position = {x, y, 0}});
    wall.indices = {0, 1, 2, 0, 2, 3};
    ObjectDesc upright = At("WallOccluder", 10, 0, 0);
    upright.keys[0].matrix = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 10, 0, 0, 1};
    pack.AddGeomObject({.object = upright, .frames = {{.meshes = {wall}}}});
    pack.AddGeomObject(Box(At("Hidden", 20, 0, 0), "Stone"));
    pack.AddGeomObject(Box(At("Beside", 20, 30, 0), "Stone"));
    CameraDesc camera = CameraAt("Eye", 0, 0, 0);
    camera.object.keys[0].matrix = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    camera.projection = PerspectiveFovLH(2.5f, 1.0f, 0.5f, 500.0f);
    pack.AddCamera(camera);
    Load("wall.sss", pack);
    Frame();
    ASSERT_EQ(scene->GetOccluders()->GetVolumes().size(), 1u);
    EXPECT_TRUE(scene->GetGeomObject("Hidden")->GetMesh(0)->m_bOccluded);
    EXPECT_FALSE(scene->GetGeomObject("Beside")->GetMesh(0)->m_bOccluded);
    EXPECT_EQ(holder.device->Draws().size(), 1u);  // the occluder itself is never drawn
}

}  // namespace
