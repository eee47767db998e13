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

using namespace PackWriter;

namespace {

using DepthShadowPixels = testing_support::ScenePixelsFixture<64>;
constexpr UINT kSize = DepthShadowPixels::kSize;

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

TEST_F(DepthShadowPixels, TheGroundDarkensExactlyUnderItsCasters)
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

    // The sun straight above: the shadow camera looks down over the whole ground.
    CSimpleCamera sun("Camera_shadow");
    sun.m_Near = 1;
    sun.m_Far = 100;
    const D3DXVECTOR3 eye(0, 0, 30), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&sun.m_FixedView, &eye, &at, &up);
    sun.m_FixedPosition = eye;
    ASSERT_TRUE(SetShadowOrthoSize(sun, 32, 32));

    ProjectionDepthShadows shadows;
    ASSERT_TRUE(shadows.LoadDepthMaterials(device, 256, 128));
    shadows.SetShadowCamera(&sun);
    shadows.m_ShadowColor = {0, 0, 0, 1};
    shadows.m_DistanceBias = 0.002f;
    AddObjectPartsToList(shadows.m_StaticCasters, *scene->GetGeomObject("House_01"));
    AddObjectPartsToList(shadows.m_DynamicCasters, *scene->GetGeomObject("Person_01"));
    shadows.SetupReceiver(scene->GetGeomObject("Ground_01"));
    Camera* view = static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));

    auto frame = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        scene->Update();
        shadows.RenderDepth(device, view);
        scene->Render();
        device->EndScene();
    };
    // Where a ground point lies in the picture.
    auto pixelOf = [&](float x, float y) {
        const D3DXMATRIX viewProjection = view->m_View * view->m_Projection;
        const D3DXVECTOR3 ground(x, y, 0);
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &ground, &viewProjection);
        return std::pair<UINT, UINT>{static_cast<UINT>((ndc.x * 0.5f + 0.5f) * kSize),
                                     static_cast<UINT>((0.5f - ndc.y * 0.5f) * kSize)};
    };
    auto expectShade = [&](float x, float y, bool dark, const char* what) {
        const auto [px, py] = pixelOf(x, y);
        const testing_support::Rgb got = Pixel(px, py);
        if (dark)
            ExpectNear(got, {0, 0, 0}, what);
        else
            ExpectNear(got, {1, 1, 1}, what);
    };

    frame();  // the receivers see the depth of the frame before: the first picture is all lit
    frame();
    expectShade(-3, 3, true, "under the house");
    expectShade(-3 + 1.2f, 3 - 1.2f, true, "inside the house's footprint");
    expectShade(3, -2, true, "under the person");
    expectShade(-3 + 2.2f, 3, false, "beside the house");
    expectShade(3, -2 + 1.8f, false, "beside the person");
    expectShade(3, 3, false, "open ground");
    expectShade(-3, -2, false, "open ground, mirrored");

    // The person walks on: its shadow follows, the house's stays.
    scene->GetGeomObject("Person_01")->m_LocalMatrix._41 = -6;
    frame();
    frame();
    expectShade(-6, -2, true, "under the person's new place");
    expectShade(3, -2, false, "the person's old place");
    expectShade(-3, 3, true, "under the house still");
}

}  // namespace
