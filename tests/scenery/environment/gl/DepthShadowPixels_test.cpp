// Depth shadows on llvmpipe with the shipped depth and receiver effects and 256 x 128 targets: a
// ground seen from straight above darkens exactly under its casters (footprints computed on the
// CPU through the view camera) and nowhere else. The casters draw nothing themselves in the view, so
// the ground under them shows.

#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/RenderQueue.h"
#include "Scene/gl/ScenePixelsFixture.h"
#include "scenery/environment/ProjectionDepthShadows.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using namespace PackWriter;

namespace {

using DepthShadowPixels = testing_support::ScenePixelsFixture<64>;
constexpr UINT kShadowTargetSize = DepthShadowPixels::kSize;

// Blends to nothing: the casters stay out of the picture but keep their place in the depth passes.
constexpr const char* kInvisibleEffect = R"(<Effect><Name>TestInvisible</Name><Technique><Name>None</Name><Pass>
  <RenderState State="AlphaBlendEnable" Value="True"/>
  <RenderState State="SrcBlend" Value="Zero"/>
  <RenderState State="DestBlend" Value="One"/>
  <RenderState State="ZWriteEnable" Value="False"/>
  <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
  <VertexShader><Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/></Stream></Declaration>
    <Code Type="hlsl"><![CDATA[
float4 main(float4 position : POSITION) : POSITION { return mul(position, WorldViewProjectionMatrix); }
]]></Code></VertexShader>
  <PixelShader><Code Type="hlsl"><![CDATA[
float4 main() : COLOR0 { return float4(0, 0, 0, 0); }
]]></Code></PixelShader>
</Pass></Technique></Effect>)";

GeomObjectDesc Box(const std::string& name, const std::string& material, float x, float y, float z, float half, float height)
{
    return {.object = {.name = name, .keys = {Key{0, Translation(x, y, z)}}},
            .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, height})}}}};
}

class ShadowScene : public DepthShadowPixels {
protected:
    // A ground of one colour, a house and a person above it that draw nothing themselves, the view
    // camera 20 above and the sun's camera straight above the ground.
    void Build()
    {
        std::ofstream(dir / "TestInvisible.xml") << kInvisibleEffect;
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        PackBuilder pack;
        pack.AddMaterial({.name = "Ground", .diffuse = {1, 1, 1, 1}, .ambient = {1, 1, 1, 1}});
        pack.AddMaterial({.name = "Caster"});
        pack.AddGeomObject(Box("Ground_01", "Ground", 0, 0, -0.1f, 12, 0.1f));
        pack.AddGeomObject(Box("House_01", "Caster", -3, 3, 4, 1.5f, 1));
        pack.AddGeomObject(Box("Person_01", "Caster", 3, -2, 3, 1, 1));
        pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                        .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
        pack.WriteFile(dir / "shadows.sss");
        scene = std::make_unique<Scene>(device);
        scene->LoadScenePack("shadows.sss", nullptr);
        scene->GetMaterial("Ground")->SetEffectNameTemplate("BasicColor");
        scene->GetMaterial("Caster")->SetEffectNameTemplate("TestInvisible");
        CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        sun.m_Near = 1;
        sun.m_Far = 100;
        const D3DXVECTOR3 eye(0, 0, 30), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&sun.m_FixedView, &eye, &at, &up);
        sun.m_FixedPosition = eye;
        ASSERT_TRUE(SetShadowOrthoSize(sun, 32, 32));
        view = static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));
    }
    void Ready(ProjectionDepthShadows& shadows)
    {
        ASSERT_TRUE(shadows.LoadDepthMaterials(device, 256, 128));
        shadows.SetShadowCamera(&sun);
        shadows.m_ShadowColor = {0, 0, 0, 1};
        shadows.m_DistanceBias = 0.002f;
    }
    // The depth passes in their order, then the picture.
    void Frame(const std::vector<ProjectionDepthShadows*>& passes)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        scene->Update();
        for (ProjectionDepthShadows* shadows : passes)
            shadows->RenderDepth(device, view);
        scene->Render();
        device->EndScene();
    }
    // Black where the ground point lies in shadow, white where it does not; the point is found in
    // the picture through the view camera.
    void ExpectShade(float x, float y, bool dark, const char* what)
    {
        const D3DXMATRIX viewProjection = view->m_View * view->m_Projection;
        const D3DXVECTOR3 ground(x, y, 0);
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &ground, &viewProjection);
        const testing_support::Rgb got = Pixel(static_cast<UINT>((ndc.x * 0.5f + 0.5f) * kShadowTargetSize),
                                               static_cast<UINT>((0.5f - ndc.y * 0.5f) * kShadowTargetSize));
        if (dark)
            ExpectNear(got, {0, 0, 0}, what);
        else
            ExpectNear(got, {1, 1, 1}, what);
    }
    GeomObject* Geom(const char* name) { return scene->GetGeomObject(name); }

    CSimpleCamera sun{"Camera_shadow"};
    Camera* view = nullptr;
};

TEST_F(ShadowScene, TheGroundDarkensExactlyUnderItsCasters)
{
    Build();
    ProjectionDepthShadows shadows;
    Ready(shadows);
    AddObjectPartsToList(shadows.m_StaticCasters, *Geom("House_01"));
    AddObjectPartsToList(shadows.m_DynamicCasters, *Geom("Person_01"));
    shadows.SetupReceiver(Geom("Ground_01"));

    Frame({&shadows});
    Frame({&shadows});
    ExpectShade(-3, 3, true, "under the house");
    ExpectShade(-3 + 1.2f, 3 - 1.2f, true, "inside the house's footprint");
    ExpectShade(3, -2, true, "under the person");
    ExpectShade(-3 + 2.2f, 3, false, "beside the house");
    ExpectShade(3, -2 + 1.8f, false, "beside the person");
    ExpectShade(3, 3, false, "open ground");
    ExpectShade(-3, -2, false, "open ground, mirrored");

    // The person walks on: its shadow follows, the house's stays.
    Geom("Person_01")->m_LocalMatrix._41 = -6;
    Frame({&shadows});
    ExpectShade(-6, -2, true, "under the person's new place");
    ExpectShade(3, -2, false, "the person's old place");
    ExpectShade(-3, 3, true, "under the house still");

    // A lost device takes the textures: the static depth is drawn again and the ground shows it.
    CGraphicsDevice::Instance()->LoseDeviceObjects();
    Frame({&shadows});
    ExpectShade(-3, 3, true, "under the house after a device loss");
    ExpectShade(-6, -2, true, "under the person after a device loss");
    ExpectShade(3, 3, false, "open ground after a device loss");
}

TEST_F(ShadowScene, TheUnitsTakeTheLandscapesShadowsOfTheSameFrame)
{
    Build();
    // The units' instance has no casters of its own: all it shows comes from the landscape's.
    ProjectionDepthShadows landscape, units;
    Ready(landscape);
    Ready(units);
    units.m_pMergeSource = &landscape;
    AddObjectPartsToList(landscape.m_DynamicCasters, *Geom("House_01"));
    units.SetupReceiver(Geom("Ground_01"));
    Frame({&landscape, &units});
    ExpectShade(-3, 3, true, "under the landscape's caster, in the first frame");
    ExpectShade(3, -2, false, "away from it");
}

}  // namespace
