// Depth shadows on the recording device: the size rules, the list reader, receivers and their
// variables, and the passes (static once, retried, redrawn after a reset; merges in order).

#include "scenery/environment/ProjectionDepthShadows.h"

#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/SceneTestSupport.h"
#include "support/PositionOnlyEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

namespace {

using namespace SceneTest;

// A receiver that declares five of the nine variables (not ShadowColorAlt, ShadowThreshold,
// BlurStrength, BlurSettings) and samples the projection map.
constexpr const char* kReceiverEffect = R"(<Effect><Name>ProjectionDepthShadows_Basic_Test</Name><Condition><Texture>Projection</Texture></Condition><Technique><Name>Receive</Name><Pass>
  <Stage><Texture Value="Variable:Projection"/></Stage>
  <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
  <VertexShaderConstant Type="Matrix" Value="Variable:ShadowWorldViewProjectionMatrix"/>
  <PixelShaderConstant Type="Float4" Value="Variable:ShadowColor"/>
  <PixelShaderConstant Type="Float4" Value="Variable:DistanceBias"/>
  <PixelShaderConstant Type="Float4" Value="Variable:ProjectionSize"/>
  <PixelShaderConstant Type="Float4" Value="Variable:TextureSize"/>
  <VertexShader><Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/></Stream></Declaration>
    <Code Type="hlsl"><![CDATA[
float4 main(float4 position : POSITION) : POSITION { return mul(position, WorldViewProjectionMatrix) + mul(position, ShadowWorldViewProjectionMatrix) * 0; }
]]></Code></VertexShader>
  <PixelShader><Code Type="hlsl"><![CDATA[
float4 main() : COLOR0 { return ShadowColor + DistanceBias + ProjectionSize + TextureSize; }
]]></Code></PixelShader>
</Pass></Technique></Effect>)";

// Another receiver that reads only the alternative colour.
const std::string kOtherReceiverEffect = testing_support::PositionOnlyEffect(
    {.name = "ProjectionDepthShadows_Basic_Other", .technique = "Other", .colour = "ShadowColorAlt",
     .passLines = "  <PixelShaderConstant Type=\"Float4\" Value=\"Variable:ShadowColorAlt\"/>\n",
     .condition = "<Texture>Projection</Texture>"});

// Depth of a caster, drawn so the recording device counts it.
const std::string kDepthEffect = testing_support::PositionOnlyEffect(
    {.name = "ProjectionDepthShadows_Depth", .technique = "Depth", .colour = "float4(0, 0, 0, 1)"});

// Runs ChooseDepthShadowSize over a table of requests. Each row gives the requested sides, the
// high-quality flag, the largest side the device allows and the size expected back. Bad, tiny or
// oversized requests must still come back as a usable size.
TEST(DepthShadowSize, RequestsAreMadeSafe)
{
    // A NaN side stands for a request that is not a number at all. Per the table it takes the
    // default of 1024 x 512, like zero, negative or infinite sides.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Per the rows: 8192 x 4096 comes back as 2048 x 1024, halved twice. A maxSide of 1024 gives
    // 1024 x 512, keeping the 2:1 aspect. 300.7 x 200.2 is truncated to 300 x 200.
    struct Case {
        float width, height;
        bool highQuality;
        uint32_t maxSide;
        uint32_t expectWidth, expectHeight;
    } cases[] = {
        {1024, 512, true, 16384, 1024, 512},
        {1024, 512, false, 16384, 512, 256},   // halved without high quality
        {2048, 1024, true, 16384, 2048, 1024},  // 36 MiB: fits
        {8192, 4096, true, 16384, 2048, 1024},  // 576 MiB halved twice
        {4096, 2048, false, 16384, 2048, 1024},
        {8192, 4096, true, 1024, 1024, 512},    // clamped to the largest texture, keeping the aspect
        {0, 512, true, 16384, 1024, 512},       // a bad side takes the default
        {-5, -5, true, 16384, 1024, 512},
        {nan, 512, true, 16384, 1024, 512},
        {1024, std::numeric_limits<float>::infinity(), true, 16384, 1024, 512},
        {8, 8, true, 16384, 1024, 512},         // below 16
        {300.7f, 200.2f, true, 16384, 300, 200},
    };
    for (const Case& c : cases) {
        const DepthShadowSize size = ChooseDepthShadowSize(c.width, c.height, c.highQuality, c.maxSide);
        // The requested sides are streamed with each failure, because the loop alone would not
        // show which row broke.
        EXPECT_EQ(size.width, c.expectWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.expectHeight) << c.width << " x " << c.height;
    }
}

// ProjectionSize is texels per world unit divided by 1024. For 8192 over 160 units: 8192 / 160 =
// 51.2, and 51.2 / 1024 = 0.05; 4096 / 80 gives the same. The third component is left at zero.
TEST(DepthShadowSize, ProjectionSizeIsTexelsPerUnitOver1024)
{
    const auto big = ProjectionDepthShadows::ProjectionSize(8192, 4096, 160, 80);
    EXPECT_FLOAT_EQ(big[0], 0.05f);
    EXPECT_FLOAT_EQ(big[1], 0.05f);
    EXPECT_EQ(big[2], 0.0f);
    // For 1024 over 160 units: 1024 / 160 = 6.4 texels per unit, and 6.4 / 1024 = 0.00625.
    const auto shipped = ProjectionDepthShadows::ProjectionSize(1024, 512, 160, 80);
    EXPECT_FLOAT_EQ(shipped[0], 0.00625f);
    EXPECT_FLOAT_EQ(shipped[1], 0.00625f);
}

// SetShadowOrthoSize accepts positive sizes and writes an orthographic scale of 2 / width into
// _11. It returns false for a zero, negative or NaN side, and then keeps the last accepted size.
TEST(DepthShadowSize, TheOrthoSetterRefusesSizesThatAreNotPositive)
{
    Camera camera("Camera_shadow");
    camera.m_Near = 1;
    camera.m_Far = 100;
    ASSERT_TRUE(SetShadowOrthoSize(camera, 160, 80));
    // 2 / 160 = 0.0125: the accepted width sets the x scale of the projection.
    EXPECT_FLOAT_EQ(camera.m_Projection._11, 2.0f / 160);
    for (const auto& [w, h] : {std::pair{0.0f, 80.0f}, {160.0f, -1.0f}, {std::nanf(""), 80.0f}}) {
        EXPECT_FALSE(SetShadowOrthoSize(camera, w, h)) << w << " x " << h;
        // After each refusal the 160 x 80 set above must still be in place, and the projection
        // must not hold an infinity or a NaN.
        EXPECT_EQ(camera.m_OrthoWidth, 160.0f);
        EXPECT_EQ(camera.m_OrthoHeight, 80.0f);
        EXPECT_TRUE(std::isfinite(camera.m_Projection._11));
    }
}

// ParseShadowList splits text on CR LF into entries. In each entry the first word is the pattern
// and the second word is the options. A third word is dropped and blank lines give no entry, so
// six lines here yield five entries.
TEST(ShadowListFile, LinesArePatternAndOptions)
{
    // Leading spaces and a tab separator are treated as white space. So "  Road_01\tclone_material
    // custom_depthbias" becomes pattern Road_01 with options clone_material, and custom_depthbias
    // is dropped as a third word.
    const auto lines = ParseShadowList("House_[0-9]+ static\r\nBus Station static\r\nYacht_static.*\r\n\r\n"
                                       "  Road_01\tclone_material custom_depthbias\r\nLast static");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].pattern, "House_[0-9]+");
    EXPECT_EQ(lines[0].options, "static");
    EXPECT_EQ(lines[1].pattern, "Bus");
    EXPECT_EQ(lines[1].options, "Station") << "a third word is ignored: Bus is not static";
    EXPECT_EQ(lines[2].pattern, "Yacht_static.*");
    EXPECT_EQ(lines[2].options, "") << "the carriage return is white space, not an option";
    EXPECT_EQ(lines[3].pattern, "Road_01");
    EXPECT_EQ(lines[3].options, "clone_material");
    EXPECT_EQ(lines[4].options, "static") << "the last line may lack its line end";
}

// The fixture writes the three effect files and recreates the effect manager afterwards. It loads
// a scene with four boxes (ground, house, person, fair), each with its own material, and a camera
// at z 50. The shadow camera looks down from (0, 0, 50) at the origin over a 40 x 20 orthographic
// rectangle. Later tests depend on these numbers.
class DepthShadowsTest : public SceneFixture {
protected:
    DepthShadowsTest()
    {
        std::ofstream(dir / "ProjectionDepthShadows_Basic_Test.xml") << kReceiverEffect;
        std::ofstream(dir / "ProjectionDepthShadows_Basic_Other.xml") << kOtherReceiverEffect;
        std::ofstream(dir / "ProjectionDepthShadows_Depth.xml") << kDepthEffect;
        // The singleton is destroyed and made again only after the XML files exist, so the new
        // instance is created with the test effects in place.
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        PackBuilder pack;
        pack.AddGeomObject(Box(At("Ground_01", 0, 0, 0), "Ground", 20));
        pack.AddGeomObject(Box(At("House_01", 0, 0, 2), "Brick"));
        pack.AddGeomObject(Box(At("Person_01", 3, 0, 1), "Skin"));
        pack.AddGeomObject(Box(At("Fair_01", 5, 5, 1), "Paint"));
        for (const char* name : {"Ground", "Brick", "Skin", "Paint"})
            pack.AddMaterial({.name = name});
        pack.AddCamera(CameraAt("Camera01", 0, 0, 50));
        Load("shadows.sss", pack);
        scene->Update();
        // GetObject returns the base type; the kCamera query makes the cast to Camera valid here.
        view = static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));
        shadowCamera.m_Near = 1;
        shadowCamera.m_Far = 100;
        // Up is +y, so the 40-unit width runs along x and the 20-unit height along y. The culling
        // test relies on these directions.
        const D3DXVECTOR3 eye(0, 0, 50), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&shadowCamera.m_FixedView, &eye, &at, &up);
        shadowCamera.m_FixedPosition = eye;
        // 40 x 20 with the 256 x 128 target from Ready gives 256 / 40 / 1024 for ProjectionSize in
        // the binding test.
        SetShadowOrthoSize(shadowCamera, 40, 20);
    }
    GeomObject* Geom(const char* name) { return scene->GetGeomObject(name); }
    Material* MaterialOf(const char* object) { return Geom(object)->GetMesh(0)->GetMaterial(); }
    // Ready loads the depth materials at a small 256 x 128, then hands over the shadow camera.
    // After that, shadows must be enabled for a test to go on.
    void Ready(ProjectionDepthShadows& shadows)
    {
        ASSERT_TRUE(shadows.LoadDepthMaterials(holder.device, 256, 128));
        shadows.SetShadowCamera(&shadowCamera);
        ASSERT_TRUE(shadows.m_bEnabled);
    }
    // RenderDepth is called inside BeginScene/EndScene with the scene's own camera as the view, as
    // one frame of the game would do.
    void RenderFrame(ProjectionDepthShadows& shadows)
    {
        holder.device->BeginScene();
        shadows.RenderDepth(holder.device, view);
        holder.device->EndScene();
    }

    CSimpleCamera shadowCamera{"Camera_shadow"};
    Camera* view = nullptr;
};

// With a cap of 300, a 1024 x 512 request ends at 256 x 128 in R16F. With a cap of 200 no size is
// accepted, so loading fails and logs that shadows stay off. The instance then stays disabled,
// renders without breaking and gives receivers no projection frames.
TEST_F(DepthShadowsTest, ATargetThatCannotBeMadeIsTriedSmallerThenShadowsStayOff)
{
    // The cap limits the texture side the recording device will create, so the depth target has to
    // be retried smaller.
    holder.device->SetTextureEdgeLimit(300);
    ProjectionDepthShadows shadows;
    ASSERT_TRUE(shadows.LoadDepthMaterials(holder.device, 1024, 512));
    EXPECT_EQ(shadows.DepthTarget().GetWidth(), 256u);
    EXPECT_EQ(shadows.DepthTarget().GetHeight(), 128u);
    EXPECT_EQ(shadows.DepthTarget().GetFormat(), D3DFMT_R16F);

    holder.device->SetTextureEdgeLimit(200);
    ProjectionDepthShadows none;
    // The log position is taken first, so only text written by this call is searched.
    const size_t logStart = g_Log.Position();
    EXPECT_FALSE(none.LoadDepthMaterials(holder.device, 1024, 512));
    EXPECT_NE(g_Log.TextSince(logStart).find("shadows stay off"), std::string::npos);
    none.SetShadowCamera(&shadowCamera);
    EXPECT_FALSE(none.m_bEnabled);
    RenderFrame(none);  // nothing to draw with, and nothing breaks
    none.SetupReceiver(Geom("Ground_01"));
    EXPECT_FALSE(MaterialOf("Ground_01")->GetEffectState().GetProjectionMap().HasFrames());
}

// SetupReceiver picks a receiver template from the kind of material: basic, MatDiffMix, skinned,
// or one that is already a receiver. Each receiver gets a present projection slot and a single
// frame holding the current depth target. It also gets an entry in m_Bindings.
TEST_F(DepthShadowsTest, ReceiversTakeTheTemplateOfTheirKind)
{
    ProjectionDepthShadows shadows;
    Ready(shadows);
    // A bone reference makes Person's mesh count as skinned, which selects the Skinning receiver
    // template.
    Geom("Person_01")->GetMesh(0)->m_BoneRefs.push_back({"Bip01", 0});
    struct Case {
        const char* object;
        const char* before;
        bool group;
        const char* after;
    } cases[] = {
        {"Ground_01", "BasicDiffuse", false, "ProjectionDepthShadows_Basic_.*"},
        {"House_01", "MatDiffMix_Diffuse", false, "ProjectionDepthShadows_MatDiffMix.*"},
        {"Person_01", "DiffuseSkin", false, "ProjectionDepthShadows_Skinning_.*"},
        {"Fair_01", "ProjectionDepthShadows_Basic_Test", false, "ProjectionDepthShadows_Basic_Test"},
    };
    for (const Case& c : cases) {
        Material* material = MaterialOf(c.object);
        material->SetEffectNameTemplate(c.before);
        shadows.SetupReceiver(Geom(c.object));
        MaterialEffect& effect = material->GetEffectState();
        EXPECT_EQ(effect.GetTemplate(), c.after) << c.object;
        EXPECT_TRUE(effect.GetSlot(MaterialEffect::kProjection).present) << c.object;
        // Exactly one frame: the receiver reads one depth texture, not a sequence.
        ASSERT_EQ(effect.GetProjectionMap().GetFrames().size(), 1u) << c.object;
        EXPECT_EQ(effect.GetProjectionMap().GetFrames()[0], shadows.DepthTarget().GetTexture()) << c.object;
        EXPECT_EQ(shadows.m_Bindings.count(material), 1u) << c.object;
    }
    // Group materials choose by their template's name alone.
    const struct {
        const char* before;
        const char* after;
    } groups[] = {{"DiffuseSkin", "ProjectionDepthShadows_Skinning_.*"},
                  {"MatDiffMix_DiffuseLight", "ProjectionDepthShadows_MatDiffMix.*"},
                  {"Basic.*", "ProjectionDepthShadows_.*"}};  // no cut-out receiver of its maps here
    // These are local Materials outside the scene. m_Bindings is keyed by Material pointer, so
    // each entry is erased before the local dies, leaving no key for a destroyed object.
    for (const auto& g : groups) {
        Material material;
        material.SetEffectNameTemplate(g.before);
        shadows.SetupGroupReceiver(&material);
        EXPECT_EQ(material.GetEffectState().GetTemplate(), g.after) << g.before;
        shadows.m_Bindings.erase(&material);
    }
}

// Once an AlphaTest receiver effect exists, a group material with a Basic template resolves to the
// AlphaTest receiver. Its binding then holds ShadowColorAlt, because the copied effect declares
// that variable.
TEST_F(DepthShadowsTest, GroupMaterialsTakeTheCutOutReceiverOfTheirMaps)
{
    std::string cutOut = kOtherReceiverEffect;
    // Only the effect's name is rewritten in the copied XML, so the cut-out receiver has the same
    // body as the Other receiver.
    cutOut.replace(cutOut.find("ProjectionDepthShadows_Basic_Other"), std::strlen("ProjectionDepthShadows_Basic_Other"),
                   "ProjectionDepthShadows_AlphaTest_Test");
    std::ofstream(dir / "ProjectionDepthShadows_AlphaTest_Test.xml") << cutOut;
    EffectManager::DestroyInstance();
    // The manager is recreated once more, so the new file exists when the instance is made, as in
    // the fixture.
    EffectManager::GetInstance(Storage::CMainStorage::Get());
    ProjectionDepthShadows shadows;
    Ready(shadows);
    Material material;
    material.SetEffectNameTemplate("Basic.*");
    shadows.SetupGroupReceiver(&material);
    EXPECT_EQ(material.GetEffectState().GetTemplate(), "ProjectionDepthShadows_AlphaTest_.*");
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), "ProjectionDepthShadows_AlphaTest_Test");
    EXPECT_NE(shadows.m_Bindings.at(&material).variables[ShadowVariableBinding::kColorAlt], nullptr);
    shadows.m_Bindings.erase(&material);
}

// Bindings write only the variables the technique declares, and they write them on every frame. A
// custom depth bias per material overrides the instance's DistanceBias. A tuning edit reaches the
// shader on the next frame. A changed technique is bound afresh.
TEST_F(DepthShadowsTest, BindingsWriteTheDeclaredVariablesEveryFrame)
{
    ProjectionDepthShadows shadows;
    Ready(shadows);
    Material* fair = MaterialOf("Fair_01");
    Material* house = MaterialOf("House_01");
    for (Material* material : {fair, house})
        material->SetEffectNameTemplate("ProjectionDepthShadows_Basic_Test");
    // Fair's material is named Paint. The 0 placed here is replaced by CustomDepthBias.Paint from
    // tuning at registration, as the 0.0011 checked below shows.
    shadows.m_CustomDepthBiases[fair] = 0;
    TuningControl tuning;
    tuning.Get("DepthShadows.Landscape.DistanceBias", 0.0003f);
    tuning.Get("DepthShadows.Landscape.ShadowColor.r", 0.5f);
    tuning.Get("DepthShadows.Landscape.CustomDepthBias.Paint", 0.0011f);
    shadows.RegisterTuning(tuning, "DepthShadows.Landscape");
    EXPECT_FALSE(tuning.HasParameter("DepthShadows.Landscape.CustomDepthBias.Brick")) << "listed materials only";
    // Reading with a default of 0 returns 1.75, so RegisterTuning has already created this key
    // with its own default.
    EXPECT_EQ(tuning.Get("DepthShadows.Landscape.BlurDistFactorPower", 0), 1.75f);
    shadows.SetupReceiver(Geom("Fair_01"));
    shadows.SetupReceiver(Geom("House_01"));
    RenderFrame(shadows);

    Technique* technique = fair->GetTechnique();
    ASSERT_NE(technique, nullptr);
    const uint64_t firstTechnique = technique->GetId();
    const ShadowVariableBinding& binding = shadows.m_Bindings[fair];
    EXPECT_EQ(binding.techniqueId, technique->GetId());
    // The test receiver does not declare ShadowColorAlt, so the binding leaves that slot null and
    // adds no such variable to the technique.
    EXPECT_EQ(binding.variables[ShadowVariableBinding::kColorAlt], nullptr) << "not declared: not made";
    EXPECT_EQ(technique->GetVariables().count("ShadowColorAlt"), 0u);
    auto vector = [](Material* material, const char* name) { return material->GetTechnique()->GetVariable(name)->GetVector(); };
    EXPECT_FLOAT_EQ(vector(fair, "DistanceBias")[0], 0.0011f) << "the custom entry";
    EXPECT_FLOAT_EQ(vector(house, "DistanceBias")[0], 0.0003f) << "the instance's value";
    EXPECT_FLOAT_EQ(vector(fair, "ShadowColor")[0], 0.5f);
    // The alpha of ShadowColor is 1 even though only r was tuned.
    EXPECT_FLOAT_EQ(vector(fair, "ShadowColor")[3], 1.0f);
    // 256 texels over 40 units: 6.4 per unit, divided by 1024, gives 0.00625.
    EXPECT_FLOAT_EQ(vector(fair, "ProjectionSize")[0], 256.0f / 40 / 1024);
    EXPECT_FLOAT_EQ(vector(fair, "TextureSize")[0], 256.0f);
    // The fourth component is the reciprocal of the target height: 1 / 128.
    EXPECT_FLOAT_EQ(vector(fair, "TextureSize")[3], 1.0f / 128);
    D3DXMATRIX expected;
    // The expected value is the shadow camera's view times its projection, transposed, compared
    // exactly with what the binding wrote.
    D3DXMatrixMultiply(&expected, &shadowCamera.m_View, &shadowCamera.m_Projection);
    D3DXMatrixTranspose(&expected, &expected);
    EXPECT_EQ(technique->GetVariable("ShadowWorldViewProjectionMatrix")->GetMatrix(), expected);

    // The value is set through the reference from Get, then the links are called, as a tuning edit
    // would be.
    tuning.Get("DepthShadows.Landscape.CustomDepthBias.Paint", 0) = 0.002f;
    tuning.CallParameterLinks("DepthShadows.Landscape.CustomDepthBias.Paint", 0.002f);
    RenderFrame(shadows);
    EXPECT_FLOAT_EQ(vector(fair, "DistanceBias")[0], 0.002f) << "an edit reaches the shader on the next frame";

    // A new technique (another receiver effect) is bound afresh on the next frame.
    fair->SetEffectNameTemplate("ProjectionDepthShadows_Basic_Other");
    // The Other effect declares only ShadowColorAlt, so after the switch DistanceBias has no slot.
    // The green channel set here must come through with alpha 1.
    tuning.Get("DepthShadows.Landscape.ShadowColorAlt.g", 0) = 0.25f;
    tuning.CallParameterLinks("DepthShadows.Landscape.ShadowColorAlt.g");
    RenderFrame(shadows);
    Technique* other = fair->GetTechnique();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetId(), firstTechnique);
    EXPECT_EQ(shadows.m_Bindings[fair].techniqueId, other->GetId());
    EXPECT_EQ(shadows.m_Bindings[fair].variables[ShadowVariableBinding::kDistanceBias], nullptr);
    EXPECT_FLOAT_EQ(vector(fair, "ShadowColorAlt")[1], 0.25f);
    EXPECT_FLOAT_EQ(vector(fair, "ShadowColorAlt")[3], 1.0f);
}

// CloneObjectMaterials gives the object a copy named with a _DepthShadows suffix and adds it to
// the scene. A second call sees the copy and leaves it as it is.
TEST_F(DepthShadowsTest, CloningGivesEachObjectItsOwnMaterialOnce)
{
    ProjectionDepthShadows shadows;
    Material* paint = MaterialOf("Fair_01");
    shadows.CloneObjectMaterials(Geom("Fair_01"), scene.get());
    Material* copy = MaterialOf("Fair_01");
    EXPECT_NE(copy, paint);
    EXPECT_EQ(copy->GetName(), "Paint_DepthShadows");
    EXPECT_EQ(scene->GetMaterial("Paint_DepthShadows"), copy);
    shadows.CloneObjectMaterials(Geom("Fair_01"), scene.get());
    EXPECT_EQ(MaterialOf("Fair_01"), copy) << "a copy is not copied again";
}

// A static depth callback is enough to make the static pass run. It runs once over three frames
// and is handed the depth material. After a device reset it runs again, and receivers are pointed
// at the new texture.
TEST_F(DepthShadowsTest, TheStaticPassRunsOnceIsRetriedAndRedrawnAfterAReset)
{
    ProjectionDepthShadows shadows;
    Ready(shadows);
    int staticDraws = 0;
    Material* handed = nullptr;
    shadows.m_StaticDepthCallbacks.push_back([&](Material* depth, Material*) {
        ++staticDraws;
        handed = depth;
    });
    for (int frame = 0; frame < 3; ++frame)
        RenderFrame(shadows);
    EXPECT_EQ(staticDraws, 1);
    EXPECT_EQ(handed, shadows.m_pDepthMaterial.get());
    ASSERT_NE(shadows.m_pStaticDepthTarget, nullptr);

    // A reset drops the textures: the static depth is drawn again, and the receivers see the new texture.
    shadows.SetupReceiver(Geom("Ground_01"));
    // LoseDeviceObjects drops every device texture. This forces the static target to be made and
    // drawn again, and the receivers' frame to be replaced.
    CGraphicsDevice::Instance()->LoseDeviceObjects();
    RenderFrame(shadows);
    EXPECT_EQ(staticDraws, 2);
    EXPECT_EQ(MaterialOf("Ground_01")->GetEffectState().GetProjectionMap().GetFrames().at(0),
              shadows.DepthTarget().GetTexture());

    // A static target that cannot be made: tried on three more frames, then given up.
    ProjectionDepthShadows failing;
    Ready(failing);
    int failingDraws = 0;
    failing.m_StaticDepthCallbacks.push_back([&](Material*, Material*) { ++failingDraws; });
    // The depth target's texture is fetched before the cap of 100 is set, so only the static
    // target meets the cap.
    failing.DepthTarget().GetTexture();
    holder.device->SetTextureEdgeLimit(100);
    const size_t logStart = g_Log.Position();
    // Six frames: the first attempt and three retries make four failures, logged as "3 of 3" and
    // "failed 4 times". After that the pass is marked done and no longer tried.
    for (int frame = 0; frame < 6; ++frame)
        RenderFrame(failing);
    EXPECT_EQ(failingDraws, 0);
    EXPECT_TRUE(failing.m_bStaticDone);
    const std::string log = g_Log.TextSince(logStart);
    EXPECT_NE(log.find("trying again next frame (3 of 3)"), std::string::npos) << log;
    EXPECT_NE(log.find("failed 4 times"), std::string::npos) << log;
    // Setting the cap to 0 lets the next attempt succeed, as the single draw after the reset
    // shows.
    holder.device->SetTextureEdgeLimit(0);
    CGraphicsDevice::Instance()->LoseDeviceObjects();
    RenderFrame(failing);
    EXPECT_EQ(failingDraws, 1) << "a reset tries again";
}

// Moving casters are only drawn if their box, grown by its reach, meets the shadow camera's 40 x
// 20 rectangle. Culling is off for Fair, so only that rectangle decides. House stays at the origin
// and is always drawn.
TEST_F(DepthShadowsTest, CastersBesideTheShadowCamerasRectangleAreNotDrawn)
{
    ProjectionDepthShadows shadows;
    Ready(shadows);
    AddObjectPartsToList(shadows.m_DynamicCasters, *Geom("House_01"));
    AddObjectPartsToList(shadows.m_DynamicCasters, *Geom("Fair_01"));
    // Without this, the view frustum test could drop Fair and hide what the rectangle test
    // decides.
    Geom("Fair_01")->GetMesh(0)->m_bCullTest = false;  // as a skinned mesh: the frustum test leaves it alone
    auto drawsOfAFrame = [&] {
        holder.device->ClearDraws();
        RenderFrame(shadows);
        return holder.device->Draws().size();
    };
    EXPECT_EQ(drawsOfAFrame(), 2u);
    // 40 x 20 about the origin: x beyond 20 plus the box's reach (0.87 + 2) is out, y beyond 10 plus it.
    const struct {
        float x, y;
        size_t draws;
    } places[] = {{100, 0, 1}, {22.5f, 0, 2}, {23.5f, 0, 1}, {0, 12.5f, 2}, {0, -13.5f, 1}};
    for (const auto& place : places) {
        // _41 and _42 are the x and y translation of a D3D row-vector world matrix.
        Geom("Fair_01")->m_WorldMatrix._41 = place.x;
        Geom("Fair_01")->m_WorldMatrix._42 = place.y;
        EXPECT_EQ(drawsOfAFrame(), place.draws) << place.x << ", " << place.y;
    }
}

// Frames draw into three textures in turn, and the receiver reads the one drawn the frame before.
// The fourth frame reuses the first texture. After a reset the first frame shows its own texture
// again, since no older one survives.
TEST_F(DepthShadowsTest, FramesDrawIntoThreeTargetsInTurnAndTheReceiversReadTheOneDrawnTheFrameBefore)
{
    ProjectionDepthShadows shadows;
    Ready(shadows);
    shadows.SetupReceiver(Geom("Ground_01"));
    const ProjectionMap& map = MaterialOf("Ground_01")->GetEffectState().GetProjectionMap();
    auto drawFrames = [&](int frames) {
        std::vector<IDirect3DTexture9*> drawn;
        for (int frame = 0; frame < frames; ++frame) {
            RenderFrame(shadows);
            drawn.push_back(shadows.DepthTarget().GetTexture());
            EXPECT_EQ(map.GetFrames().size(), 1u);
            // The first frame has nothing older to show.
            if (!map.GetFrames().empty()) {
                // For frame 0, std::max makes the expected texture the one just drawn; later
                // frames expect the previous frame's texture.
                EXPECT_EQ(map.GetFrames()[0], drawn[std::max(frame - 1, 0)]) << "frame " << frame;
            }
        }
        return drawn;
    };
    const std::vector<IDirect3DTexture9*> drawn = drawFrames(4);
    // The first three frames use three distinct textures, and the fourth is the first again.
    EXPECT_EQ(std::set<IDirect3DTexture9*>(drawn.begin(), drawn.begin() + 3).size(), 3u)
        << "a frame draws neither into the texture the scene has just read nor into the newer one";
    EXPECT_EQ(drawn[0], drawn[3]);
    // A reset empties the textures: the first frame after it shows the one it draws.
    CGraphicsDevice::Instance()->LoseDeviceObjects();
    drawFrames(2);
}

// With no static casters and no static callbacks, two frames create no static target.
TEST_F(DepthShadowsTest, NoStaticCastersMakeNoStaticTarget)
{
    ProjectionDepthShadows shadows;
    Ready(shadows);
    RenderFrame(shadows);
    RenderFrame(shadows);
    EXPECT_EQ(shadows.m_pStaticDepthTarget, nullptr);
}

// Two instances, where units merges from landscape. During units' static pass, House carries
// units' depth material. After the frame, both casters have their own materials back. Units draws
// landscape's skinned moving caster itself with its skin depth material, then merges its static
// texture, binding it once at stage 0.
TEST_F(DepthShadowsTest, CastersDrawWithTheDepthMaterialAndGetTheirOwnBack)
{
    ProjectionDepthShadows landscape, units;
    Ready(landscape);
    Ready(units);
    units.m_pMergeSource = &landscape;
    Material* brick = MaterialOf("House_01");
    Material* skin = MaterialOf("Person_01");
    Geom("Person_01")->GetMesh(0)->m_BoneRefs.push_back({"Bip01", 0});
    AddObjectPartsToList(units.m_StaticCasters, *Geom("House_01"));
    AddObjectPartsToList(landscape.m_DynamicCasters, *Geom("Person_01"));
    Material* seenHouse = nullptr;
    units.m_StaticDepthCallbacks.push_back([&](Material*, Material*) { seenHouse = MaterialOf("House_01"); });
    // Landscape renders its frame first, so units' frame comes after it, as in a merge.
    RenderFrame(landscape);
    // The static pass happens in the units' first frame; the second shows the steady state.
    RenderFrame(units);
    EXPECT_EQ(seenHouse, units.m_pDepthMaterial.get());

    std::vector<Material*> personDrawnWith;
    // The observer records Person's material at each draw, showing which material is on the mesh
    // while it is drawn.
    holder.device->SetDrawObserver([&] { personDrawnWith.push_back(MaterialOf("Person_01")); });
    holder.device->ClearCalls();
    RenderFrame(units);
    holder.device->SetDrawObserver(nullptr);
    EXPECT_EQ(MaterialOf("House_01"), brick);
    EXPECT_EQ(MaterialOf("Person_01"), skin);

    // The units' pass draws the landscape's moving caster itself (reading the landscape's texture
    // of this frame would wait for it), then merges its own static texture: two draws, one texture.
    ASSERT_EQ(personDrawnWith.size(), 2u);
    EXPECT_EQ(personDrawnWith[0], units.m_pDepthSkinMaterial.get()) << "the landscape's caster, skinned";
    // Recorded calls name textures as "#" plus their recording id, so the static target's id is
    // formatted the same way.
    const std::string staticTexture = "#" + std::to_string(platform::d3d9::RecordingDevice::IdOf(units.m_pStaticDepthTarget->GetTexture()));
    std::vector<std::string> merged;
    for (const std::string& call : holder.device->Calls())
        if (call.rfind("SetTexture(0, #", 0) == 0)
            merged.push_back(call);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NE(merged[0].find(staticTexture + ")"), std::string::npos) << merged[0];
}

// Person is listed twice, yet at the end of the frame it holds its own skin material, not a depth
// material.
TEST_F(DepthShadowsTest, ACasterListedTwiceGetsItsOwnMaterialBack)
{
    ProjectionDepthShadows landscape;
    Ready(landscape);
    Material* skin = MaterialOf("Person_01");
    for (int i = 0; i < 2; ++i)
        AddObjectPartsToList(landscape.m_DynamicCasters, *Geom("Person_01"));
    RenderFrame(landscape);
    EXPECT_EQ(MaterialOf("Person_01"), skin);
}

// Person is in both instances' moving lists, and neither has static casters. Units' frame
// therefore makes exactly one draw: the shared caster, drawn once into the merging target.
TEST_F(DepthShadowsTest, ACasterInBothListsIsDrawnOnceIntoTheMergingTarget)
{
    ProjectionDepthShadows landscape, units;
    Ready(landscape);
    Ready(units);
    units.m_pMergeSource = &landscape;
    for (ProjectionDepthShadows* instance : {&landscape, &units})
        AddObjectPartsToList(instance->m_DynamicCasters, *Geom("Person_01"));
    holder.device->ClearDraws();
    RenderFrame(units);
    EXPECT_EQ(holder.device->Draws().size(), 1u);
}

}  // namespace
