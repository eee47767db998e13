// The harbour water's passes on llvmpipe: water at z 0 seen from straight above, a red box above
// it and a green box below. The reflection texture holds the red box mirrored at the waterline
// (the mirrored camera's picture is upside down, as the surface's projective lookup reads it) and
// not the green one; the refraction texture holds the green box where the eye sees it through the
// water and not the red one (the water's murk colour there): each pass keeps only its side of the water, though both are given
// both boxes. With the reflection-depth texture on, that texture holds the red box mirrored, where
// the reflection shows it, and its clear value everywhere else.

#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/gl/ScenePixelsFixture.h"
#include "scenery/environment/ShallowWater.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace PackWriter;

namespace {

class WaterPixels : public testing_support::ScenePixelsFixture<64> {
protected:
    // The water at z 0, the red box above it, the green box below it and the camera looking down.
    Camera* BuildWaterScene();
    // Read as the surface reads it: after the frame's copies (a renderer on the processor reads copies).
    std::vector<uint32_t> ReadWaterTarget(CRenderToTexture& target)
    {
        CRenderToTexture::CopyDrawnForSampling();
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(target.GetTexture()->GetSurfaceLevel(0, &surface), D3D_OK);
        std::vector<uint32_t> pixels = testing_support::ReadTargetPixels(device, surface);
        surface->Release();
        return pixels;
    }
};

GeomObjectDesc WaterBox(const std::string& name, const std::string& material, float x, float y, float z, float half,
                   float height)
{
    return {.object = {.name = name, .keys = {Key{0, Translation(x, y, z)}}},
            .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, height})}}}};
}

// Screen pixel of a point through a view and projection (top row first).
std::pair<UINT, UINT> WaterScreenOf(const D3DXMATRIX& viewProjection, const D3DXVECTOR3& point)
{
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &point, &viewProjection);
    return {static_cast<UINT>((ndc.x * 0.5f + 0.5f) * WaterPixels::kSize),
            static_cast<UINT>((0.5f - ndc.y * 0.5f) * WaterPixels::kSize)};
}

Camera* WaterPixels::BuildWaterScene()
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Sea", .diffuse = {0, 0, 1, 1}, .ambient = {0, 0, 1, 1}});
    pack.AddMaterial({.name = "Red", .diffuse = {1, 0, 0, 1}, .ambient = {1, 0, 0, 1}});
    pack.AddMaterial({.name = "Green", .diffuse = {0, 1, 0, 1}, .ambient = {0, 1, 0, 1}});
    pack.AddGeomObject(WaterBox("Water_01", "Sea", 0, 0, 0, 30, 0.01f));
    pack.AddGeomObject(WaterBox("Above_01", "Red", 4, 4, 3, 1, 1));
    pack.AddGeomObject(WaterBox("Below_01", "Green", -4, -4, -3, 1, 1));
    pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                    .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
    pack.WriteFile(dir / "water.sss");
    scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("water.sss", nullptr);
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    return static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));
}

void WaterTargetKeys(TuningControl& tuning)
{
    for (const char* target : {"ReflectionTexture", "RefractionTexture", "DepthTexture"})
        for (const char* side : {"Width", "Height"})
            tuning.Get(std::string("Water.") + target + ".Hi." + side, float(WaterPixels::kSize));
    tuning.Get("Water.ClipPlaneShift", 0.3f);
}

TEST_F(WaterPixels, TheReflectionMirrorsWhatIsAboveAndTheRefractionShowsWhatIsBelow)
{
    Camera* camera = BuildWaterScene();
    ASSERT_NE(camera, nullptr);
    TuningControl tuning;
    WaterTargetKeys(tuning);
    // The water's murk: what the refraction holds where nothing lies below.
    const float murk[3] = {0.2f, 0.1f, 0.6f};
    for (int c = 0; c < 3; ++c)
        tuning.Get(std::string("Water.Refraction.FogColor.") + "RGB"[c], murk[c]);
    {
        ShallowWater water;
        water.waterObject = water.simpleWaterObject = scene->GetGeomObject("Water_01");
        water.pond.effectFileName = "JapaneseWater.fx";
        water.UpdateClipPlanes();
        water.Init(&tuning, "Water");
        ASSERT_EQ(water.quality, ShallowWater::Hi);
        for (const char* name : {"Above_01", "Below_01"}) {
            water.AddReflectedObject(scene->GetGeomObject(name), false);
            water.AddUnderwaterObject(scene->GetGeomObject(name));
        }
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        scene->Update();
        camera->UpdateFrustum();
        water.RenderTextures(camera);
        device->EndScene();

        const std::vector<uint32_t> reflection = ReadWaterTarget(water.reflectionTarget);
        const std::vector<uint32_t> refraction = ReadWaterTarget(water.refractionTarget);
        auto at = [](const std::vector<uint32_t>& pixels, std::pair<UINT, UINT> p) {
            return testing_support::ToRgb(pixels[size_t{p.second} * kSize + p.first]);
        };
        const D3DXMATRIX viewProjection = camera->m_View * camera->m_Projection;
        // The mirror image of a point (x, y, z) is seen at (x, y, -z); the mirrored camera's
        // picture is upside down, so it lies where the unmirrored view sees (x, -y, -z). From
        // above, the mirror shows a box's bottom face.
        auto mirrored = [&](float x, float y, float z) { return WaterScreenOf(viewProjection, D3DXVECTOR3(x, -y, -z)); };
        auto direct = [&](float x, float y, float z) { return WaterScreenOf(viewProjection, D3DXVECTOR3(x, y, z)); };

        ExpectNear(at(reflection, mirrored(4, 4, 2.0f)), {1, 0, 0}, "the red box's bottom, mirrored");
        ExpectNear(at(reflection, mirrored(-4, -4, -2.5f)), {0, 0, 0}, "no green box in the reflection");
        ExpectNear(at(reflection, direct(4, 4, 3.9f)), {0, 0, 0}, "the red box only where mirrored");
        ExpectNear(at(refraction, direct(-4, -4, -2.0f)), {0, 1, 0}, "the green box's top, through the water");
        // Not black: the surface's wave-shifted lookup may read there beside an object's edge.
        ExpectNear(at(refraction, direct(4, 4, 3.9f)), {murk[0], murk[1], murk[2]}, "no red box in the refraction, the murk");
        EXPECT_FALSE(camera->m_bReflect);
    }
}

TEST_F(WaterPixels, TheReflectionDepthHoldsTheMirroredBoxAndItsClearValueElsewhere)
{
    Camera* camera = BuildWaterScene();
    ASSERT_NE(camera, nullptr);
    TuningControl tuning;
    WaterTargetKeys(tuning);
    tuning.Get("Water.Refraction.DepthFactor", 0.1f);  // the measures stay well below the clear 1
    {
        ShallowWater water;
        water.waterObject = water.simpleWaterObject = scene->GetGeomObject("Water_01");
        water.pond.effectFileName = "JapaneseWater.fx";
        water.pond.reflectionDepthEnabled = true;
        water.mirrorReflectedToPond = true;
        water.UpdateClipPlanes();
        water.Init(&tuning, "Water");
        ASSERT_EQ(water.quality, ShallowWater::Hi);
        // Both boxes are given: the pass keeps the side above the water.
        for (const char* name : {"Above_01", "Below_01"})
            water.AddReflectedObject(scene->GetGeomObject(name), false);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        scene->Update();
        camera->UpdateFrustum();
        water.RenderTextures(camera);
        device->EndScene();
        ASSERT_TRUE(water.pond.reflectionDepthEnabled);

        const std::vector<uint32_t> depth = ReadWaterTarget(water.pond.GetReflectionDepthTarget());
        auto red = [&](std::pair<UINT, UINT> p) { return testing_support::ToRgb(depth[size_t{p.second} * kSize + p.first]).r; };
        const D3DXMATRIX viewProjection = camera->m_View * camera->m_Projection;
        auto mirrored = [&](float x, float y, float z) { return WaterScreenOf(viewProjection, D3DXVECTOR3(x, -y, -z)); };
        auto direct = [&](float x, float y, float z) { return WaterScreenOf(viewProjection, D3DXVECTOR3(x, y, z)); };
        // The mirrored bottom of the red box lies 2 above the water, about 22.7 from the mirrored
        // eye, 2/22 of that above the water: about 0.21 with the factor 0.1.
        EXPECT_NEAR(red(mirrored(4, 4, 2.0f)), 0.21f, 0.03f) << "the red box, mirrored";
        EXPECT_FLOAT_EQ(red(mirrored(-4, -4, -2.5f)), 1.0f) << "the green box is below the water";
        EXPECT_FLOAT_EQ(red(direct(4, 4, 3.9f)), 1.0f) << "the red box only where mirrored";
        EXPECT_FLOAT_EQ(red({1, 1}), 1.0f) << "nothing in the corner";
        EXPECT_FALSE(camera->m_bReflect);
    }
}

}  // namespace
