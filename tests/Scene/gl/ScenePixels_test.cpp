// Scene packs drawn through Scene::Render on llvmpipe, seen from the pack's camera: boxes of several
// emissive materials (the nearer box covers the farther one and the glass box blends over what lies
// under it, whatever order the pack lists them in), boxes lit by a pack's point light, and a
// two-bone strip skinned in a vertex shader against the same strip skinned on the CPU.

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifierSSE.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Timer.h"
#include "Scene/gl/ScenePixelsFixture.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace PackWriter;

namespace {

using ScenePixels = testing_support::ScenePixelsFixture<32>;
constexpr UINT kSize = ScenePixels::kSize;
using testing_support::Rgb;
using testing_support::kFlatEffect;

GeomObjectDesc Box(const std::string& name, const std::string& material, float x, float z, float half)
{
    return {.object = {.name = name, .keys = {Key{0, Translation(x, 0, z)}}},
            .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, half})}}}};
}

TEST_F(ScenePixels, NearerCoversFartherAndAlphaBlendsOverOpaque)
{
    PackBuilder pack;
    pack.AddTextureImage("white.dds", MakeDdsArgb(2, 2, SolidPixels(2, 2, 0xFFFFFFFF)));
    pack.AddTextureImage("half.dds", MakeDdsArgb(2, 2, SolidPixels(2, 2, 0x80FFFFFF)));
    pack.AddMaterial({.name = "Red", .diffuse = {0, 0, 0, 1}, .ambient = {0, 0, 0, 1}, .emissive = {1, 0, 0, 1}});
    pack.AddMaterial({.name = "Green", .diffuse = {0, 0, 0, 1}, .ambient = {0, 0, 0, 1}, .emissive = {0, 1, 0, 1}});
    pack.AddMaterial({.name = "Glass", .diffuse = {0, 0, 0, 1}, .ambient = {0, 0, 0, 1}, .emissive = {0, 0, 1, 1},
                      .maps = {{.type = "Diffuse", .textures = {"white.dds"}}, {.type = "Alpha", .textures = {"half.dds"}}}});
    // Listed far to near and glass first: the queue, not the pack, decides the order.
    pack.AddGeomObject(Box("Glass", "Glass", 5, 1, 1.5f));
    pack.AddGeomObject(Box("Ground", "Green", 0, -6, 6));
    pack.AddGeomObject(Box("Tower", "Red", 0, 2, 2));
    pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                    .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
    pack.WriteFile(dir / "boxes.sss");
    scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("boxes.sss", nullptr);
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    scene->Render();
    device->EndScene();

    // The tower's top covers the ground in the middle; the ground shows to its left.
    ExpectNear(Pixel(kSize / 2, kSize / 2), {1, 0, 0}, "tower top");
    ExpectNear(Pixel(5, kSize / 2), {0, 1, 0}, "ground");
    // The glass top (x = 5 at 17.5 away) lies about 11 pixels right of the middle: half its blue
    // over half the ground's green.
    ExpectNear(Pixel(kSize / 2 + 11, kSize / 2), {0, 0.5f, 0.5f}, "glass over ground");
}

TEST_F(ScenePixels, LitFacesFollowTheLightingFormulaAndExcludedObjectsStayDark)
{
    PackBuilder pack;
    const Rgba diffuse{0.8f, 0.6f, 0.4f, 1}, ambient{0.2f, 0.3f, 0.4f, 1};
    pack.AddMaterial({.name = "Grey", .diffuse = diffuse, .ambient = ambient, .emissive = {0, 0, 0, 1}});
    pack.AddGeomObject(Box("Lit", "Grey", -4, 0, 2));
    pack.AddGeomObject(Box("Other", "Grey", 4, 0, 2));
    pack.AddLight({.object = {.name = "Lamp", .keys = {Key{0, Translation(-4, 0, 10)}}},
                   .diffuse = {1.0f, 0.9f, 0.5f, 1}, .range = 100, .attenConst = 0.5f, .attenLinear = 0.05f,
                   .excluded = {"Other"}});
    pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                    .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
    pack.WriteFile(dir / "lit.sss");
    scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("lit.sss", nullptr);
    const float globalAmbient = 0x40 / 255.0f;
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    scene->Render();
    device->EndScene();

    // Lighting is per vertex: every corner of the lit top lies at (+-2, +-2, -8) from the lamp, so
    // the face takes the corner value. The camera looks down at the tops (x = -4 and 4 at 18 away).
    const float d = std::sqrt(72.0f), nl = 8.0f / d, att = 1.0f / (0.5f + 0.05f * d);
    const Rgb lit = {ambient.r * globalAmbient + diffuse.r * 1.0f * nl * att,
                     ambient.g * globalAmbient + diffuse.g * 0.9f * nl * att,
                     ambient.b * globalAmbient + diffuse.b * 0.5f * nl * att};
    ExpectNear(Pixel(7, kSize / 2), lit, "top under the lamp");
    ExpectNear(Pixel(25, kSize / 2), {ambient.r * globalAmbient, ambient.g * globalAmbient, ambient.b * globalAmbient},
               "top of the excluded box");
}

// The same, skinned in the vertex shader: three palette rows per bone (world place), three weights
// and four bone numbers from the bone stream, the last weight what the three leave.
constexpr const char* kSkinnedEffect = R"(<Effect><Name>TestSkinned</Name><Technique><Name>Skinned</Name><Pass>
  <RenderState State="CullMode" Value="None"/>
  <VertexShaderConstant Type="Matrix" Value="Variable:ViewProjectionMatrix"/>
  <VertexShaderConstant Type="Float4Array" Value="Variable:BoneMatrices" ArraySize="6"/>
  <VertexShader><Declaration>
    <Stream><Register Number="0" Type="Float3" Semantics="Position"/></Stream>
    <Stream><Register Number="1" Type="Float3" Semantics="BlendWeight"/>
            <Register Number="2" Type="UByte4" Semantics="BlendIndices"/></Stream>
  </Declaration>
    <Code Type="hlsl"><![CDATA[
float3 Bone(float4 p, float bone)
{
    int row = int(bone) * 3;
    return float3(dot(p, BoneMatrices[row]), dot(p, BoneMatrices[row + 1]), dot(p, BoneMatrices[row + 2]));
}
float4 main(float4 position : POSITION, float3 weights : BLENDWEIGHT, float4 bones : BLENDINDICES) : POSITION
{
    float last = 1 - weights.x - weights.y - weights.z;
    float3 p = weights.x * Bone(position, bones.x) + weights.y * Bone(position, bones.y) +
               weights.z * Bone(position, bones.z) + last * Bone(position, bones.w);
    return mul(float4(p, 1), ViewProjectionMatrix);
}
]]></Code></VertexShader>
  <PixelShader><Code Type="hlsl"><![CDATA[
float4 main() : COLOR0 { return float4(1, 1, 1, 1); }
]]></Code></PixelShader>
</Pass></Technique></Effect>)";

// A strip up the y axis facing the camera: the lower row on the hip, the middle half and half, the
// upper row on the spine. The material "Skin" is given.
void WriteSkinnedStrip(const std::filesystem::path& file, const MaterialDesc& skin)
{
    MeshDesc strip{.material = "Skin", .vertexFormat = ScenePack::kFvfSkinnedNormalTex1};
    const struct {
        float y;
        std::array<float, 3> weights;
        std::array<uint8_t, 4> bones;
    } rows[] = {{-6, {1, 0, 0}, {0, 255, 255, 255}}, {0, {0.5f, 0.5f, 0}, {0, 1, 255, 255}},
                {6, {1, 0, 0}, {1, 255, 255, 255}}};
    for (const auto& row : rows)
        for (float x : {-3.0f, 3.0f})
            strip.vertices.push_back({.position = {x, row.y, 0},
                                      .normal = {0, 0, 1},
                                      .uv = {0.5f, 0.5f},
                                      .weights = row.weights,
                                      .bones = row.bones});
    strip.indices = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
    strip.bones = {{"Unit_test_01_Bip01", 0}, {"Unit_test_01_Bip01_Spine", 1}};
    PackBuilder pack;
    pack.AddTextureImage("white.dds", MakeDdsArgb(2, 2, SolidPixels(2, 2, 0xFFFFFFFF)));
    pack.AddMaterial(skin);
    pack.AddGeomObject({.object = {.name = "Unit_test_01"}});
    pack.AddGeomObject({.object = {.name = "Unit_test_01_Bip01", .parent = "Unit_test_01"}});
    pack.AddGeomObject({.object = {.name = "Unit_test_01_Bip01_Spine",
                                   .parent = "Unit_test_01_Bip01",
                                   .keys = {Key{0, Translation(0, 1, 0)}}}});
    pack.AddGeomObject(
        {.object = {.name = "Unit_test_01_Body", .parent = "Unit_test_01"}, .frames = {{.meshes = {strip}}}});
    pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                    .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
    pack.WriteFile(file);
}

TEST_F(ScenePixels, StripSkinnedInAVertexShaderCoversWhatTheCpuSkinnedStripCovers)
{
    std::ofstream(dir / "TestFlat.xml") << kFlatEffect;
    std::ofstream(dir / "TestSkinned.xml") << kSkinnedEffect;
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(Storage::CMainStorage::Get());
    WriteSkinnedStrip(dir / "person.sss", {.name = "Skin", .twoSided = true});
    scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("person.sss", nullptr);
    auto* body = dynamic_cast<GeomObject*>(scene->GetObject("Unit_test_01_Body", Object::kAny));
    Object* spine = scene->GetObject("Unit_test_01_Bip01_Spine", Object::kAny);
    Material* skin = scene->GetMaterial("Skin");
    ASSERT_TRUE(body && spine && skin);
    Mesh* mesh = body->GetMesh(0);

    auto draw = [&](const char* effect) {
        skin->SetEffectNameTemplate(effect);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        scene->Render();
        device->EndScene();
        EXPECT_EQ(skin->GetEffectState().GetEffect().GetName(), effect);
        return Covered();
    };
    auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
        size_t count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            count += a[i] != b[i];
        return count;
    };
    // The CPU skinning takes the bones' places at its set-up as their rest.
    SkeletalAnimationModifierSSE modifier(scene.get());
    auto skinOnCpu = [&] {
        GetGlobalTimer()->SetTime(float(GetGlobalTimer()->GetTime() + 1.0));
        modifier.Apply(body);
    };
    skinOnCpu();
    const std::vector<bool> rest = draw("TestFlat");
    ASSERT_GT(std::count(rest.begin(), rest.end(), true), 100) << "the strip is in view";

    // The spine turns by 40 degrees about z and moves 1 to the right.
    D3DXMATRIX turn, shift;
    D3DXMatrixRotationZ(&turn, 0.7f);
    D3DXMatrixTranslation(&shift, 1, 0, 0);
    spine->m_bExternallyControlled = true;
    spine->m_WorldMatrix = spine->m_WorldMatrix * turn * shift;

    mesh->SetEnableHardwareSkinning(true);
    const std::vector<bool> shader = draw("TestSkinned");

    mesh->SetEnableHardwareSkinning(false);
    skinOnCpu();
    const std::vector<bool> cpu = draw("TestFlat");

    EXPECT_GT(differing(rest, cpu), 40u) << "the pose moves the strip";
    // Edge pixels may go either way where the two paths round differently.
    EXPECT_LE(differing(shader, cpu), 8u);
}

// The people's shipped effect: the strip posed on the GPU covers what the CPU-skinned strip covers,
// lit white by a white ambient, and "AlphaValue" blends it over the black picture.
TEST_F(ScenePixels, DiffuseSkinSkinsOnTheGpuAndFadesByAlphaValue)
{
    // The flat effect for a material with a diffuse map.
    std::string flat = kFlatEffect;
    flat.replace(flat.find("<Name>TestFlat</Name>"), 21, "<Name>TestFlatDiffuse</Name><Condition><Texture>Diffuse</Texture></Condition>");
    std::ofstream(dir / "TestFlatDiffuse.xml") << flat;
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(Storage::CMainStorage::Get());
    WriteSkinnedStrip(dir / "person.sss", {.name = "Skin",
                                           .diffuse = {0, 0, 0, 1},
                                           .ambient = {1, 1, 1, 1},
                                           .twoSided = true,
                                           .maps = {{.type = "Diffuse", .textures = {"white.dds"}}}});
    scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("person.sss", nullptr);
    scene->m_AmbientColor = 0xFFFFFFFF;
    auto* body = dynamic_cast<GeomObject*>(scene->GetObject("Unit_test_01_Body", Object::kAny));
    Object* spine = scene->GetObject("Unit_test_01_Bip01_Spine", Object::kAny);
    Material* skin = scene->GetMaterial("Skin");
    ASSERT_TRUE(body && spine && skin);
    Mesh* mesh = body->GetMesh(0);

    auto draw = [&](const char* effect, float alpha) {
        skin->SetEffectNameTemplate(effect);
        if (Technique* technique = skin->GetTechnique())
            technique->GetVariable("AlphaValue")->SetVector(alpha, 0, 0, 0);
        CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        scene->Render();
        device->EndScene();
        EXPECT_EQ(skin->GetEffectState().GetEffect().GetName(), effect);
        return testing_support::ReadTargetPixels(device);
    };
    SkeletalAnimationModifierSSE modifier(scene.get());
    GetGlobalTimer()->SetTime(float(GetGlobalTimer()->GetTime() + 1.0));
    modifier.Apply(body);
    D3DXMATRIX turn, shift;
    D3DXMatrixRotationZ(&turn, 0.7f);
    D3DXMatrixTranslation(&shift, 1, 0, 0);
    spine->m_bExternallyControlled = true;
    spine->m_WorldMatrix = spine->m_WorldMatrix * turn * shift;

    mesh->SetEnableHardwareSkinning(true);
    const std::vector<uint32_t> opaque = draw("DiffuseSkin", 1.0f);
    const std::vector<uint32_t> faded = draw("DiffuseSkin", 0.5f);
    mesh->SetEnableHardwareSkinning(false);
    GetGlobalTimer()->SetTime(float(GetGlobalTimer()->GetTime() + 1.0));
    modifier.Apply(body);
    const std::vector<uint32_t> cpu = draw("TestFlatDiffuse", 1.0f);

    size_t covered = 0, differing = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
        const bool gpu = (opaque[i] & 0xFFFFFF) != 0;
        covered += gpu;
        differing += gpu != ((cpu[i] & 0xFFFFFF) != 0);
        if (!gpu)
            continue;
        const Rgb full = testing_support::ToRgb(opaque[i]);
        const Rgb half = testing_support::ToRgb(faded[i]);
        EXPECT_NEAR(half.g, full.g * 0.5f, 4.0f / 255.0f) << "pixel " << i;
    }
    EXPECT_GT(covered, 100u) << "the strip is in view";
    EXPECT_LE(differing, 8u) << "the palette poses the strip as the CPU does";
    ExpectNear(testing_support::ToRgb(opaque[static_cast<size_t>(kSize / 2) * kSize + kSize / 2]), {1, 1, 1},
               "white ambient on the white map");
}

}  // namespace
