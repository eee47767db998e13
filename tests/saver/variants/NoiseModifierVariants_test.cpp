// Vertex noise, random vertex drift and noise scaling on geometry objects made in code.

#include "Scene/Camera.h"
#include "Utils/Noise.h"
#include "VariantTestSupport.h"
#include "saver/variants/MaxNoiseModifier.h"
#include "saver/variants/NoiseScaling.h"
#include "saver/variants/RandomVertexModifier.h"

#include <cmath>

namespace {

using namespace variant_test;

// Each test starts from an object named Flag with two meshes: mesh 0 is a triangle at (0,0,0),
// (2,0,0) and (0,4,0), and mesh 1 is a quad of four vertices in two triangles at z = 1. This lets
// the modifiers' per-mesh records be checked mesh by mesh and vertex by vertex.
class NoiseModifierVariants : public DeviceTest {
protected:
    NoiseModifierVariants()
    {
        AddMesh(object, MeshMessage({{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {0, 1, 2}));
        AddMesh(object, MeshMessage({{1, 1, 1}, {3, 1, 1}, {1, 3, 1}, {3, 3, 1}}, {0, 1, 2, 1, 3, 2}));
    }
    // The camera fade test points the global billboard camera at a camera local to its body, so
    // clearing it here keeps that pointer from outliving the test.
    ~NoiseModifierVariants() override { g_pBillboardCamera = nullptr; }

    GeomObject object{"Flag"};
};

TEST_F(NoiseModifierVariants, MaxNoiseDisplacesByNoiseAndReturnsToRest)
{
    MaxNoiseModifier noise;
    const float strength[3] = {0.5f, 1.0f, 2.0f};
    // With the last argument off there is no falloff, so every vertex takes the full strengths
    // 0.5, 1 and 2 on x, y and z.
    noise.SetParameters(0.7f, 2.0f, 0.25f, strength, false);
    Tick();
    noise.Apply(&object);
    ASSERT_EQ(noise.GetRecords().size(), 2u) << "one record list per mesh";
    EXPECT_EQ(noise.GetRecords()[1].size(), 4u);
    // Time accumulates elapsed x frequency: 0.04 x 2 after one frame.
    const float w = 0.25f + 0.08f;
    const D3DXVECTOR3 rest(3, 3, 1);
    // Each axis samples the noise at two rest coordinates times the scale 0.7 and at the time w,
    // then multiplies by that axis's strength. For vertex 3 of mesh 1, at (3, 3, 1), z uses 2.1
    // and 2.1, and the other axes use 2.1 and 0.7.
    const D3DXVECTOR3 expected(rest.x + PerlinNoise3D(0.7f * 3, 0.7f * 1, w) * 0.5f,
                               rest.y + PerlinNoise3D(0.7f * 3, 0.7f * 1, w) * 1.0f,
                               rest.z + PerlinNoise3D(0.7f * 3, 0.7f * 3, w) * 2.0f);
    const D3DXVECTOR3 moved = VertexPosition(*object.GetMesh(1), 3);
    EXPECT_NEAR(moved.x, expected.x, 1e-5f);
    EXPECT_NEAR(moved.y, expected.y, 1e-5f);
    EXPECT_NEAR(moved.z, expected.z, 1e-5f);
    // Guards against the noise being zero at this point, which would let the three comparisons
    // above pass with no displacement at all.
    EXPECT_NE(moved, rest);

    // A frame at the same time changes nothing.
    noise.Apply(&object);
    // With no Tick between the two calls the time stays at w, so the second Apply writes the same
    // offsets from rest rather than piling a new one onto the moved vertex.
    EXPECT_EQ(VertexPosition(*object.GetMesh(1), 3), moved);

    // Scale only: the records stay. A new phase rebuilds them from the rest positions, never from
    // the displaced vertices.
    noise.SetParameters(0.9f, 2.0f, 0.25f, strength, false);
    Tick();
    noise.Apply(&object);
    noise.SetParameters(0.9f, 2.0f, 1.25f, strength, false);
    Tick();
    noise.Apply(&object);
    // Vertex 3 rests at (3, 3, 1). After the phase moves from 0.25 to 1.25, its record still holds
    // 3 and 3, not the displaced x and y.
    EXPECT_EQ(noise.GetRecords()[1][3].x, 3.0f);
    EXPECT_EQ(noise.GetRecords()[1][3].y, 3.0f);

    // Zero strength on every axis makes every offset zero, so both meshes return exactly to their
    // rest positions.
    const float none[3] = {0, 0, 0};
    noise.SetParameters(0.9f, 2.0f, 1.25f, none, false);
    Tick();
    noise.Apply(&object);
    EXPECT_EQ(VertexPosition(*object.GetMesh(1), 3), rest);
    EXPECT_EQ(VertexPosition(*object.GetMesh(0), 2), D3DXVECTOR3(0, 4, 0));
}

TEST_F(NoiseModifierVariants, MaxNoiseFalloffWeightsAndAllVerticesAtTheOrigin)
{
    GeomObject point("Point");
    AddMesh(point, MeshMessage({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2}));
    MaxNoiseModifier noise;
    const float strength[3] = {1, 1, 1};
    noise.SetParameters(1.0f, 1.0f, 0.5f, strength, true);
    Tick();
    noise.Apply(&object);
    // Falloff: (distance / largest)^2 per mesh; none for a mesh with nothing away from its origin.
    EXPECT_EQ(noise.GetRecords()[0][0].weight, 0.0f);
    // Mesh 0's vertices lie 0, 2 and 4 from its origin, and 4 is the largest: (0/4)^2 = 0, (2/4)^2
    // = 0.25 and (4/4)^2 = 1.
    EXPECT_NEAR(noise.GetRecords()[0][1].weight, 0.25f, 1e-6f);
    EXPECT_NEAR(noise.GetRecords()[0][2].weight, 1.0f, 1e-6f);
    // Weight 0 holds vertex 0 at the origin, even though noise runs with strength 1 on every axis.
    EXPECT_EQ(VertexPosition(*object.GetMesh(0), 0), D3DXVECTOR3(0, 0, 0));

    MaxNoiseModifier still;
    still.SetParameters(1.0f, 1.0f, 0.5f, strength, true);
    // One Apply comes before the Tick and one after it, so both the frame that builds the records
    // and a later frame keep every weight at 0 and every vertex at the origin.
    still.Apply(&point);
    Tick();
    still.Apply(&point);
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(still.GetRecords()[0][j].weight, 0.0f);
        EXPECT_EQ(VertexPosition(*point.GetMesh(0), j), D3DXVECTOR3(0, 0, 0));
    }
}

TEST_F(NoiseModifierVariants, MaxNoiseCameraFadeByDistance)
{
    struct Case {
        float distance;
        bool updates;
        float factor;
    };
    // With the fade set to 10 and 100 below, distances up to 10 keep the full offset. At 55, half
    // way from 10 to 100, half remains, and at 100 or more the mesh is not updated at all.
    const Case cases[] = {{5, true, 1.0f}, {10, true, 1.0f}, {55, true, 0.5f}, {100, false, 0}, {150, false, 0}};
    CSimpleCamera camera("Eye");
    // Strength only on z leaves x and y at rest, so a single coordinate compares the faded and
    // unfaded offsets.
    const float strength[3] = {0, 0, 3};
    for (const Case& c : cases) {
        GeomObject flag("Flag");
        AddMesh(flag, MeshMessage({{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {0, 1, 2}));
        // The full modifier, with the same parameters on an identical mesh, gives the unfaded
        // offset that each case is measured against.
        MaxNoiseModifier faded, full;
        faded.SetParameters(1, 1, 0.3f, strength, false);
        faded.SetCameraFade(true, 10, 100);
        full.SetParameters(1, 1, 0.3f, strength, false);
        GeomObject twin("Twin");
        AddMesh(twin, MeshMessage({{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {0, 1, 2}));
        camera.m_FixedPosition = {c.distance, 0, 0};

        g_pBillboardCamera = nullptr;
        Tick();
        faded.Apply(&flag);
        full.Apply(&twin);
        EXPECT_EQ(VertexPosition(*flag.GetMesh(0), 1), D3DXVECTOR3(2, 0, 0)) << "no camera, no update";

        g_pBillboardCamera = &camera;
        Tick();
        faded.Apply(&flag);
        full.Apply(&twin);
        const float z = VertexPosition(*flag.GetMesh(0), 1).z;
        if (c.updates) {
            EXPECT_NEAR(z, VertexPosition(*twin.GetMesh(0), 1).z * c.factor, 1e-6f) << c.distance;
        } else {
            // At or past the far distance, the z of vertex 1 stays at its rest value 0 even though
            // a camera is set.
            EXPECT_EQ(z, 0.0f) << c.distance;
        }
    }
}

TEST_F(NoiseModifierVariants, RandomDriftStaysBetweenItsTargetsAndSparesTheCentre)
{
    // The object's local position is the origin: vertex 0 of mesh 0 has weight 0.
    RandomVertexModifier drift;
    // Only z drifts, by an amplitude between 0.5 and 1 at a small speed, so x and y of every
    // vertex must stay at rest.
    RandomVertexModifier::Settings settings;
    settings.axis[2] = true;
    settings.amplitudeMin[2] = 0.5f;
    settings.amplitudeMax[2] = 1.0f;
    settings.speedMin[2] = 0.001f;
    settings.speedMax[2] = 0.002f;
    drift.SetSettings(settings);
    float lowest = 0, highest = 0;
    for (int frame = 0; frame < 400; ++frame) {
        Tick();
        drift.Apply(&object);
        const D3DXVECTOR3 centre = VertexPosition(*object.GetMesh(0), 0);
        ASSERT_EQ(centre, D3DXVECTOR3(0, 0, 0)) << "frame " << frame;
        const D3DXVECTOR3 far = VertexPosition(*object.GetMesh(0), 2);
        EXPECT_EQ(far.x, 0.0f);
        EXPECT_EQ(far.y, 4.0f) << "axes that are off keep their rest coordinate";
        // Vertex 2 has weight 1 and the largest amplitude is 1, so its z never leaves [-1, 1].
        ASSERT_LE(std::fabs(far.z), 1.0f + 1e-5f) << "frame " << frame;
        lowest = std::min(lowest, far.z);
        highest = std::max(highest, far.z);
    }
    EXPECT_LT(lowest, -0.25f) << "the farthest vertex swings to both sides";
    EXPECT_GT(highest, 0.25f);
    // The weights match each vertex's distance from the object's position over the largest
    // distance: 0/4, 4/4 and 2/4 for the vertices lying 0, 4 and 2 away.
    const auto& rest = drift.GetMeshData()[0].rest;
    EXPECT_EQ(rest[0].weight, 0.0f);
    EXPECT_EQ(rest[2].weight, 1.0f);
    EXPECT_NEAR(rest[1].weight, 0.5f, 1e-3f);
}

TEST_F(NoiseModifierVariants, RandomDriftWithEveryVertexAtThePositionStaysAtRest)
{
    GeomObject point("Point");
    // The translation puts the object's position at x = 1, exactly where all three vertices lie,
    // so every distance, and with it every weight, is 0.
    point.m_LocalMatrix._41 = 1;
    AddMesh(point, MeshMessage({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {0, 1, 2}));
    RandomVertexModifier drift;
    RandomVertexModifier::Settings settings;
    for (int k = 0; k < 3; ++k) {
        settings.axis[k] = true;
        settings.amplitudeMax[k] = 1.0f;
        settings.speedMax[k] = 0.01f;
    }
    drift.SetSettings(settings);
    for (int frame = 0; frame < 20; ++frame) {
        Tick();
        drift.Apply(&point);
        for (uint32_t j = 0; j < 3; ++j)
            ASSERT_EQ(VertexPosition(*point.GetMesh(0), j), D3DXVECTOR3(1, 0, 0)) << "frame " << frame;
    }
}

TEST_F(NoiseModifierVariants, NoiseScalingScalesBeforeTheObjectsTransform)
{
    CNoiseScaling scaling;
    // Equal lower and upper ends make the scale exactly (2, 3, 4) on every frame.
    scaling.SetRange({2, 3, 4}, {2, 3, 4});
    D3DXMatrixTranslation(&object.m_WorldMatrix, 10, 20, 30);
    Tick();
    scaling.Apply(&object);
    const D3DXMATRIX& m = object.m_WorldMatrix;
    // The diagonal holds the bare scale and the translation row keeps 10, 20, 30. That is what
    // scaling first and translating after gives with D3DX row vectors.
    EXPECT_EQ(m._11, 2.0f);
    EXPECT_EQ(m._22, 3.0f);
    EXPECT_EQ(m._33, 4.0f);
    EXPECT_EQ(D3DXVECTOR3(m._41, m._42, m._43), D3DXVECTOR3(10, 20, 30)) << "the translation is not scaled";
}

}  // namespace
