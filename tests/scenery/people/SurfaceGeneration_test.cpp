// Walk surfaces over scene objects: fingerprints of objects with 0, 1 and 2 meshes, generation by
// vertical rays, and the writer's file, which loads with the engine's fingerprint and equals the
// generation node for node.

#include "Scene/SceneTestSupport.h"
#include "WalkSurfaceTestSupport.h"
#include "support/LogCount.h"
#include "scenery/people/VerticalRayCaster.h"
#include "tools/citygen/WalkSurfaceWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

using namespace SceneTest;
using testing_support::LogCount;

// A rectangle of two triangles at height z.
void AddQuad(MeshDesc& mesh, float x0, float y0, float x1, float y1, float z)
{
    const auto base = static_cast<uint16_t>(mesh.vertices.size());
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        mesh.vertices.push_back(Vertex{.position = {x, y, z}});
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        mesh.indices.push_back(static_cast<uint16_t>(base + i));
}

// Steps: x 0..4 at height 0, x 4..8 at height 1, over y 0..6, with a hole at x 1.5..2.5, y 2.5..3.5
// (the mesh is cut around it), at (10, 20, 5) in the world.
MeshDesc SteppedWalk()
{
    MeshDesc mesh{.material = "Walk", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    AddQuad(mesh, 0, 0, 4, 2.5f, 0);
    AddQuad(mesh, 0, 3.5f, 4, 6, 0);
    AddQuad(mesh, 0, 2.5f, 1.5f, 3.5f, 0);
    AddQuad(mesh, 2.5f, 2.5f, 4, 3.5f, 0);
    AddQuad(mesh, 4, 0, 8, 6, 1);
    return mesh;
}

class SurfaceGeneration : public SceneFixture {
protected:
    SurfaceGeneration()
    {
        MeshDesc triple{.material = "Walk", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
        for (auto [x, y, z] : {std::tuple{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}})
            triple.vertices.push_back(Vertex{.position = {x, y, z}});
        triple.indices = {0, 1, 2};
        PackBuilder pack;
        pack.AddGeomObject({.object = At("Walk_none", 0, 0, 0), .frames = {}});
        pack.AddGeomObject({.object = At("Walk_one", 0, 0, 0), .frames = {{.meshes = {triple}}}});
        pack.AddGeomObject({.object = At("Walk_two", 0, 0, 0), .frames = {{.meshes = {triple, triple}}}});
        pack.AddGeomObject({.object = At("Unit_walk_01", 10, 20, 5), .frames = {{.meshes = {SteppedWalk()}}}});
        // Two meshes over one another (a ramp above the steps), turned in the world.
        MeshDesc ramp{.material = "Walk", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
        for (auto [x, y, z] : {std::tuple{1.0f, 1.0f, 0.5f}, {7.0f, 1.0f, 2.5f}, {7.0f, 5.0f, 2.5f}, {1.0f, 5.0f, 0.5f}})
            ramp.vertices.push_back(Vertex{.position = {x, y, z}});
        ramp.indices = {0, 1, 2, 0, 2, 3};
        ObjectDesc turned = At("Walk_layers", -3, 4, 1);
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        turned.keys[0].matrix = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, -3, 4, 1, 1};
        pack.AddGeomObject({.object = turned, .frames = {{.meshes = {SteppedWalk(), ramp}}}});
        Load("walk.sss", pack);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (const char* name : {"Walk_none", "Walk_one", "Walk_two", "Unit_walk_01", "Walk_layers"})
            if (GeomObject* object = scene->GetGeomObject(name))
                object->UpdateWorldMatrix(&identity);
    }
};

TEST_F(SurfaceGeneration, FingerprintsOfNoneOneAndTwoMeshes)
{
    struct Case {
        const char* object;
        UnitSurfaceFile::Fingerprint fingerprint;
    };
    // One mesh: the raw bits of 1, 2, 3 cancel out in pairs, leaving those of 4.0f (0x40800000),
    // 5.0f (0x40a00000) and 6.0f (0x40c00000) on the start words.
    const Case cases[] = {{"Walk_none", {0xaaaaaaaa, 0xbbbbbbbb, 0xcccccccc}},
                          {"Walk_one", {0xea2aaaaa, 0xfb1bbbbb, 0x8c0ccccc}},
                          {"Walk_two", {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        GeomObject* object = scene->GetGeomObject(c.object);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(UnitSurface::ComputeFingerprint(object), c.fingerprint);
    }
}

TEST_F(SurfaceGeneration, GenerationCastsRaysAndTheWrittenFileLoadsTheSameNodes)
{
    GeomObject* walk = scene->GetGeomObject("Unit_walk_01");
    ASSERT_NE(walk, nullptr);
    UnitSurface generated;
    ASSERT_TRUE(generated.Generate(walk, 16, 12));
    EXPECT_TRUE(generated.IsReady());
    EXPECT_EQ(generated.GetSourceObject(), walk);
    EXPECT_EQ(generated.GetOriginX(), 10.0f);
    EXPECT_EQ(generated.GetOriginY(), 20.0f);
    EXPECT_EQ(generated.GetCellWidth(), 0.5f);
    // Nodes on the low and the high step, none in the hole.
    struct Case {
        int row, column;
        bool walkable;
        float height;
    };
    const Case cases[] = {{1, 1, true, 5.0f}, {6, 12, true, 6.0f}, {6, 4, false, 0}, {11, 15, true, 6.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        const WalkNode* node = generated.NodeAt(c.row, c.column);
        ASSERT_EQ(node != nullptr, c.walkable);
        if (node) {
            EXPECT_FLOAT_EQ(node->height, c.height);
        }
    }

    const UnitSurfaceFile::Fingerprint fingerprint = UnitSurface::ComputeFingerprint(walk);
    const std::vector<uint8_t> bytes = WalkSurfaceWriter::Encode(generated, fingerprint);
    ASSERT_EQ(bytes.size(), UnitSurfaceFile::kHeaderSize + UnitSurfaceFile::kRecordSize * generated.GetNodeList().size());
    std::ofstream(dir / "Unit_walk_01.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    std::streamsize(bytes.size()));
    UnitSurface loaded;
    ASSERT_TRUE(loaded.Load("Unit_walk_01.bin", UnitSurface::ComputeFingerprint(walk)));
    loaded.FinishLoad(walk);
    ASSERT_EQ(loaded.GetCellsX(), 16);
    ASSERT_EQ(loaded.GetCellsY(), 12);
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 16; ++j) {
            const WalkNode* a = generated.NodeAt(i, j);
            const WalkNode* b = loaded.NodeAt(i, j);
            ASSERT_EQ(a != nullptr, b != nullptr) << i << "," << j;
            if (a) {
                EXPECT_NEAR(a->height, b->height, 1e-4f);
                EXPECT_EQ(a->x, b->x);
                EXPECT_EQ(a->y, b->y);
                EXPECT_EQ(a->Links().size(), b->Links().size());
            }
        }
    // Another object's fingerprint refuses the file.
    UnitSurface other;
    EXPECT_FALSE(other.Load("Unit_walk_01.bin", UnitSurface::ComputeFingerprint(scene->GetGeomObject("Walk_one"))));
}

TEST_F(SurfaceGeneration, BucketedRaysHitWhatTheObjectsOwnCastHits)
{
    // Every quarter metre over and around both objects, edges and corners included: the same hit,
    // to the bit, or none by both.
    for (const char* name : {"Unit_walk_01", "Walk_layers"}) {
        SCOPED_TRACE(name);
        GeomObject* object = scene->GetGeomObject(name);
        ASSERT_NE(object, nullptr);
        const VerticalRayCaster caster(*object);
        int hits = 0;
        for (float y = -12.0f; y <= 30.0f; y += 0.25f)
            for (float x = -12.0f; x <= 22.0f; x += 0.25f) {
                const D3DXVECTOR3 origin(x, y, 20.0f);
                D3DXVECTOR3 expected, found;
                const bool hit = object->IntersectRay(&expected, origin, D3DXVECTOR3(0.0f, 0.0f, -1.0f));
                ASSERT_EQ(caster.Cast(&found, origin), hit) << x << "," << y;
                if (hit) {
                    ++hits;
                    ASSERT_EQ(std::memcmp(&expected, &found, sizeof found), 0) << x << "," << y;
                }
            }
        EXPECT_GT(hits, 300);
    }
}

TEST_F(SurfaceGeneration, GenerationRefusesMissingObjectsAndCellCountsOutsideTheCap)
{
    UnitSurface surface;
    const std::size_t before = LogCount("Error while generating surface. Object to generate surface does not exist.");
    EXPECT_FALSE(surface.Generate(nullptr, 10, 10));
    EXPECT_EQ(LogCount("Error while generating surface. Object to generate surface does not exist."), before + 1);
    GeomObject* walk = scene->GetGeomObject("Unit_walk_01");
    for (auto [x, y] : {std::pair{0, 10}, {10, 2049}, {-5, 10}}) {
        EXPECT_FALSE(surface.Generate(walk, x, y));
        EXPECT_FALSE(surface.IsReady());
    }
    // An object without meshes has no extent to lay a grid over.
    EXPECT_FALSE(surface.Generate(scene->GetGeomObject("Walk_none"), 4, 4));
    EXPECT_GE(LogCount("Error while generating surface from Walk_none"), 1u);
}

}  // namespace
