// The scene application's turning things and halos on the recording device: rotors and the
// carousel take their tuning by base name and move every frame; halo markers become the instanced
// batch; light billboards go to their own list, the traffic lights fade by view angle, and a
// billboard faded to black is not drawn.
#include "SceneAppTestSupport.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/GraphicsDevice.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <numbers>

namespace {

using namespace scenery_test;
using PackWriter::PackBuilder;

PackWriter::GeomObjectDesc Part(const std::string& name, const std::string& parent = {}, float z = 0)
{
    return {.object = {.name = name, .parent = parent, .keys = {{0, PackWriter::Translation(0, 0, z)}}},
            .frames = {{.meshes = {PackWriter::MakeBox("Paint", ScenePack::kFvfPositionNormalTex1, {0.5f, 0.5f, 0.5f})}}}};
}

PackWriter::GeomObjectDesc Marker(const std::string& name, const std::string& parent)
{
    return {.object = {.name = name, .parent = parent}};
}

void WriteFairground(const std::string& dir)
{
    PackBuilder pack;
    pack.AddTextureImage("paint.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
    pack.AddMaterial({.name = "Paint", .maps = {{.type = "Diffuse", .textures = {"paint.dds"}}}});
    for (const char* name : {"Heliport_rotor_01", "Ferris_wheel_rotation_01", "Ferris_wheel_cab_rotation_01"})
        pack.AddGeomObject(Part(name));
    pack.AddGeomObject(Part("Carousel_rotation_01_export"));
    for (int n = 1; n <= 6; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Carousel_horse_%02d", n);
        pack.AddGeomObject(Part(name, "Carousel_rotation_01_export", 1.0f));
    }
    pack.AddGeomObject(Part("Halo_road_01", "", 5)).AddGeomObject(Part("Halo_road_02", "", 6));
    pack.AddGeomObject(Part("Halo_red_07", "", 7));
    // A lamp on its post, and one without a mesh hung from a camera (no geometry parent).
    // Straight down onto the lamp (a pack camera looks along its negative Z axis).
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, 0, 30)}}}});
    pack.AddGeomObject(Part("Traffic_light_1"));
    pack.AddGeomObject(Part("bb2_traffic_halo_1_red", "Traffic_light_1", 4));
    pack.AddGeomObject(Marker("bb2_traffic_halo_bare", "Camera_01_01"));
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));
}

TEST(SceneEnvironment, RotorsCarouselAndHalosAreSetUpAndMoveEveryFrame)
{
    ShellTestDirs isolated;
    WriteFairground(isolated.dirs.Path());
    TestVellmoor app(isolated.dirs.Path());
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = g_Log.TextSince(logStart);
    EXPECT_NE(log.find("halo billboard bb2_traffic_halo_bare has no mesh with a material"), std::string::npos) << log;

    // Name order; each takes its base name's keys from the tuning file (degrees per second).
    ASSERT_EQ(app.m_Rotations.size(), 4u);
    EXPECT_EQ(app.m_Rotations[0].object->GetName(), "Carousel_rotation_01_export");
    EXPECT_NEAR(app.m_Rotations[0].speed, 30 * 0.017453294f, 1e-6f);
    EXPECT_NEAR(app.m_Rotations[1].speed, 1 * 0.017453294f, 1e-6f) << "Ferris_wheel_cab_rotation";
    EXPECT_NEAR(app.m_Rotations[2].speed, -1 * 0.017453294f, 1e-6f) << "Ferris_wheel_rotation";
    EXPECT_NEAR(app.m_Rotations[3].speed, 200 * 0.017453294f, 1e-6f) << "Heliport_rotor";
    // Horses: odd ones in group 1, even ones in group 0; speed and rise from the tuning file.
    EXPECT_EQ(app.m_CarouselHorses.m_Groups[0].horses.size(), 3u);
    EXPECT_EQ(app.m_CarouselHorses.m_Groups[1].horses.size(), 3u);
    EXPECT_FLOAT_EQ(app.m_CarouselHorses.m_Groups[0].speed, 2.0f);
    EXPECT_FLOAT_EQ(app.m_CarouselHorses.m_Groups[0].displacement, 0.1f);
    EXPECT_FALSE(app.m_pMainScene->GetGeomObject("Carousel_horse_01")->m_bAmbientOverride);

    // Halos: the markers became the batch; billboards moved to their own list.
    EXPECT_EQ(app.m_InstancedHalos.HaloCount(), 3u);
    EXPECT_EQ(app.m_pMainScene->GetGeomObject("Halo_road_01"), nullptr);
    EXPECT_EQ(app.m_HaloRenderers.size(), 1u);
    ASSERT_EQ(app.m_HaloGroups.count("TrafficLights"), 1u);
    EXPECT_EQ(app.m_HaloGroups["TrafficLights"].objects.size(), 2u);
    EXPECT_NEAR(app.m_HaloGroups["TrafficLights"].endDisappearAngle, 60 * 0.017453292f, 1e-6f);

    const D3DXMATRIX rotorBefore = app.m_pMainScene->GetGeomObject("Heliport_rotor_01")->m_LocalMatrix;
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_NE(app.m_pMainScene->GetGeomObject("Heliport_rotor_01")->m_LocalMatrix._11, rotorBefore._11);
    EXPECT_GT(app.m_CarouselHorses.m_Groups[0].phase, 0.0);

    // The lamp on its post has its brightness; the bare one (no geometry parent) keeps none.
    GeomObject* lamp = app.m_pMainScene->GetGeomObject("bb2_traffic_halo_1_red");
    GeomObject* bare = app.m_pMainScene->GetGeomObject("bb2_traffic_halo_bare");
    EXPECT_EQ(lamp->m_ExtraRenderStates.count(D3DRS_TEXTUREFACTOR), 1u);
    EXPECT_EQ(bare->m_ExtraRenderStates.count(D3DRS_TEXTUREFACTOR), 0u);
    // The billboard draws through its own list with the halo material.
    Material* lampMaterial = lamp->GetMesh(0)->GetMaterial();
    ASSERT_NE(lampMaterial->GetTechnique(), nullptr);
    EXPECT_EQ(lampMaterial->GetEffectState().GetEffect().GetName(), "Halo_MatDiffMix");
    g_MeshDrawStatistics = {};
    app.m_pd3dDevice->BeginScene();
    RenderQueue billboards = app.m_HaloRenderers;
    SortAndRenderQueue(billboards);
    app.m_pd3dDevice->EndScene();
    EXPECT_EQ(g_MeshDrawStatistics.meshes, 1u);
    // A group whose start angle is half a turn or more is skipped: the value stays.
    lamp->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = 0x12345678u;
    app.m_HaloGroups["TrafficLights"].startDisappearAngle = std::numbers::pi_v<float>;
    app.UpdateHaloFading();
    EXPECT_EQ(lamp->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR], 0x12345678u);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// A billboard whose draw would add nothing to the picture is left out of the frame's draws: only
// black, added, with the colour channels alone written. Any other draw stays.
TEST(SceneEnvironment, LightBillboardsFadedToBlackAreLeftOutOfTheFrame)
{
    ShellTestDirs isolated;
    WriteFairground(isolated.dirs.Path());
    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    GeomObject* lamp = app.m_pMainScene->GetGeomObject("bb2_traffic_halo_1_red");
    ASSERT_EQ(app.m_HaloRenderers.size(), 1u);
    lamp->m_bAlphaBlendOverride = lamp->m_bAlphaBlendEnable = lamp->m_bDestBlendOverride = true;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();

    const struct {
        const char* what;
        D3DCOLOR factor;
        uint32_t destBlend, colorWrite, blendOp;
        uint32_t drawn;
    } cases[] = {
        {"lit", 0xFFFFFFFFu, D3DBLEND_ONE, 7, D3DBLENDOP_ADD, 1},
        {"faded to black and added", 0xFF000000u, D3DBLEND_ONE, 7, D3DBLENDOP_ADD, 0},
        {"a trace of red left", 0xFF010000u, D3DBLEND_ONE, 7, D3DBLENDOP_ADD, 1},
        {"black blended over: it darkens", 0xFF000000u, D3DBLEND_INVSRCALPHA, 7, D3DBLENDOP_ADD, 1},
        {"black while alpha is written", 0xFF000000u, D3DBLEND_ONE, 15, D3DBLENDOP_ADD, 1},
        {"black kept by a minimum blend: it darkens", 0xFF000000u, D3DBLEND_ONE, 7, D3DBLENDOP_MIN, 1},
    };
    for (const auto& c : cases) {
        lamp->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = c.factor;
        lamp->m_DestBlend = c.destBlend;
        helper->SetRenderState(D3DRS_COLORWRITEENABLE, c.colorWrite);
        helper->SetRenderState(D3DRS_BLENDOP, c.blendOp);
        g_MeshDrawStatistics = {};
        app.m_pd3dDevice->BeginScene();
        app.RenderHaloRenderers();
        app.m_pd3dDevice->EndScene();
        EXPECT_EQ(g_MeshDrawStatistics.meshes, c.drawn) << c.what;
    }
    // Into the water's reflection they are drawn as into the frame, with this frame's fading (the
    // frame's own comes after the water's passes): a lamp lit last frame and faded to black now is
    // left out there too.
    lamp->m_DestBlend = D3DBLEND_ONE;
    helper->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    helper->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    auto reflectionDraws = [&](float startAngle, float endAngle) {
        lamp->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;  // last frame's: lit
        app.m_HaloGroups["TrafficLights"].startDisappearAngle = startAngle;
        app.m_HaloGroups["TrafficLights"].endDisappearAngle = endAngle;
        g_MeshDrawStatistics = {};
        app.m_pd3dDevice->BeginScene();
        app.RenderWaterReflectionExtras();
        app.m_pd3dDevice->EndScene();
        return g_MeshDrawStatistics.meshes;
    };
    const auto lit = reflectionDraws(std::numbers::pi_v<float>, 4.0f);  // a group that does not fade
    EXPECT_EQ(reflectionDraws(-2.0f, -1.0f), lit - 1) << "every angle lies past its end";
    // A dark billboard of another effect may show: it is drawn.
    lamp->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = 0xFF000000u;
    lamp->m_DestBlend = D3DBLEND_ONE;
    helper->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    helper->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    lamp->GetMesh(0)->GetMaterial()->SetEffectNameTemplate("Basic.*");
    g_MeshDrawStatistics = {};
    app.m_pd3dDevice->BeginScene();
    app.RenderHaloRenderers();
    app.m_pd3dDevice->EndScene();
    EXPECT_EQ(g_MeshDrawStatistics.meshes, 1u) << lamp->GetMesh(0)->GetMaterial()->GetEffectState().GetEffect().GetName();
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

}  // namespace

namespace {

void WriteGlassStreet(const std::string& dir)
{
    PackBuilder pack;
    pack.AddTextureImage("paint.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0x80FFFFFFu)));
    for (const char* name : {"Glass_01", "Car_glass", "Window_frame", "Bump_Roof_02", "Paint"})
        pack.AddMaterial({.name = name, .maps = {{.type = "Diffuse", .textures = {"paint.dds"}}}});
    auto object = [](const std::string& name, const std::string& material) {
        return PackWriter::GeomObjectDesc{
            .object = {.name = name},
            .frames = {{.meshes = {PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1, {1, 1, 1})}}}};
    };
    pack.AddGeomObject(object("Shop_glass_01", "Glass_01"));
    pack.AddGeomObject(object("Shop_glass_02", "Glass_01"));
    pack.AddGeomObject(object("Sedan_glass_01", "Car_glass"));
    pack.AddGeomObject(object("House_window_01", "Window_frame"));
    pack.AddGeomObject(object("House_roof_01", "Bump_Roof_02"));
    pack.AddGeomObject({.object = {.name = "Empty_glass_01"}});
    pack.AddMaterial({.name = "Rail_metal", .maps = {{.type = "Diffuse", .textures = {"paint.dds"}},
                                                     {.type = "Bump", .textures = {"paint.dds"}}}});
    pack.AddGeomObject(object("Rail_01", "Rail_metal"));
    for (const char* hand : {"Clock_Arrow_hour_01", "Clock_Arrow_minute_01", "Clock_Arrow_Min_01"})
        pack.AddGeomObject(object(hand, "Paint"));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, 0, 30)}}}});
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));
}

TEST(SceneEnvironment, GlassAndShinyMaterialsTakeTheirEffectsListsAndGroups)
{
    ShellTestDirs isolated;
    WriteGlassStreet(isolated.dirs.Path());
    TestVellmoor app(isolated.dirs.Path());
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_NE(g_Log.TextSince(logStart).find("glass object Empty_glass_01 has no mesh with a material"),
              std::string::npos);
    Scene& scene = *app.m_pMainScene;
    // Clock hands by case-sensitive whole names: "minute" is a minute hand, "Min" is neither.
    ASSERT_EQ(app.m_HourHands.size(), 1u);
    ASSERT_EQ(app.m_MinuteHands.size(), 1u);
    EXPECT_EQ(app.m_MinuteHands[0].hand->GetName(), "Clock_Arrow_minute_01");
    Material* glass = scene.GetMaterial("Glass_01");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->GetEffectState().GetTemplate(), ".*Glass");
    EXPECT_TRUE(glass->GetEffectState().GetSlot(MaterialEffect::kEnvironment).present);
    EXPECT_EQ(app.m_GlassList.size(), 3u) << "two shop panes and the car's";

    // "Window_frame" joins "Window" and reflects the glass cube; "Bump_Roof_02" joins "Bump_Roof"
    // and keeps its own surroundings state.
    Material* window = scene.GetMaterial("Window_frame");
    Material* roof = scene.GetMaterial("Bump_Roof_02");
    EXPECT_EQ(app.m_EnvSpecMaterials["Window"].count(window), 1u);
    EXPECT_EQ(app.m_EnvSpecMaterials["Bump_Roof"].count(roof), 1u);
    EXPECT_TRUE(window->GetEffectState().GetSlot(MaterialEffect::kEnvironment).present);
    EXPECT_FALSE(roof->GetEffectState().GetSlot(MaterialEffect::kEnvironment).present);

    // A car glass material (the road traffic's) still moves to the list but keeps its effect.
    Material* carGlass = scene.GetMaterial("Car_glass");
    carGlass->SetEffectNameTemplate("SpecularGlass");
    app.m_CarGlassMaterials = {carGlass};
    app.m_GlassList.clear();
    app.InitGlass();
    EXPECT_EQ(carGlass->GetEffectState().GetTemplate(), "SpecularGlass");
    EXPECT_EQ(app.m_GlassList.size(), 3u);

    // Shader mode: with its effect chosen again the window reflects, and the group's values reach
    // its reflection and highlight as vectors.
    window->MarkForRefresh();
    Technique* shiny = window->GetTechnique();
    ASSERT_NE(shiny, nullptr);
    EXPECT_EQ(window->GetEffectState().GetEffect().GetName(), "BasicDiffuseEnvironment");
    app.SetEnvSpecVariable("EnvironmentFactor", "Window", 0.5f);
    app.SetEnvSpecVariable("SpecularPower", "Window", 50);
    EXPECT_FLOAT_EQ(shiny->GetVariable("EnvironmentFactor")->GetVector()[0], 0.5f);
    EXPECT_FLOAT_EQ(shiny->GetVariable("SpecularPower")->GetVector()[3], 50.0f);

    // Fixed-function mode: the value as a colour of four equal bytes; a missing variable is logged.
    app.m_bNoPixelShader14 = true;
    Technique* technique = roof->GetTechnique();
    ASSERT_NE(technique, nullptr);
    technique->DeclareVariable("SpecularFactor", 0, "", "", "", "");
    const struct {
        float value;
        uint32_t colour;
    } cases[] = {{1.7f, 0xFFFFFFFFu}, {-0.2f, 0u}, {0.5f, 0x80808080u}};
    for (const auto& c : cases) {
        app.SetEnvSpecVariable("SpecularFactor", "Bump_Roof", c.value);
        EXPECT_EQ(technique->GetVariable("SpecularFactor")->GetInt(), c.colour) << c.value;
    }
    const size_t before = g_Log.Position();
    app.SetEnvSpecVariable("SpecularPower", "Bump_Roof", 50);  // plain diffuse: no highlight
    EXPECT_NE(g_Log.TextSince(before).find("Error: Can't find variable \"SpecularPower\""), std::string::npos);
    app.m_bNoPixelShader14 = false;

    // Tangent frames only for meshes whose effect reads them.
    scene.GetMaterial("Rail_metal")->SetEffectNameTemplate("DiffuseBump");
    app.InitBumpInformation();
    EXPECT_NE(scene.GetGeomObject("Rail_01")->GetMesh(0)->m_TangentStream, nullptr);
    EXPECT_EQ(scene.GetGeomObject("House_window_01")->GetMesh(0)->m_TangentStream, nullptr);
    app.m_CarGlassMaterials.clear();
    app.m_GlassList.clear();
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

}  // namespace

namespace {

// Multimaterials of every family, a plain material, and one that asks for the family by template.
void WriteMultiMaterials(const std::string& dir, const std::string& colorRamp)
{
    PackBuilder pack;
    pack.AddTextureImage("paint.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
    const PackWriter::MapDesc diffuse{.type = "Diffuse", .textures = {"paint.dds"}};
    const PackWriter::MapDesc diffuse2{.type = "Diffuse2", .textures = {"paint.dds"}};
    const PackWriter::MapDesc alpha{.type = "Alpha", .textures = {"paint.dds"}};
    const std::string vertexColor = R"({"mixShaderMode": "VERTEXCOLOR_FACTOR"})";
    pack.AddMaterial({.name = "Masked", .maps = {diffuse, diffuse2, alpha}, .metadata = vertexColor});
    pack.AddMaterial({.name = "Painted", .maps = {diffuse, diffuse2}, .metadata = vertexColor});
    pack.AddMaterial({.name = "Lower", .maps = {diffuse, diffuse2}, .metadata = R"({"mixShaderMode": "vertexcolor_factor"})"});
    pack.AddMaterial({.name = "Cliffs_01", .maps = {diffuse, diffuse2}});
    pack.AddMaterial({.name = "Plain", .maps = {diffuse}});
    pack.AddMaterial({.name = "Asked", .maps = {diffuse}, .metadata = R"({"effectTemplate": "MultiMaterial.*"})"});
    auto object = [](const std::string& name, const std::string& material) {
        return PackWriter::GeomObjectDesc{
            .object = {.name = name},
            .frames = {{.meshes = {PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1 | ScenePack::kFvfDiffuse,
                                                       {1, 1, 1})}}}};
    };
    for (const char* name : {"Masked", "Painted", "Lower", "Cliffs_01", "Plain", "Asked"})
        pack.AddGeomObject(object(std::string(name) + "_object", name));
    pack.AddGeomObject(object("Cliffs_object_2", "Cliffs_01"));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, 0, 30)}}}});
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));
    WriteTextFile(dir + "/ColorRamp.txt", colorRamp);
}

const float* Ramp(Material* material)
{
    Technique* technique = material->GetTechnique();
    return technique && technique->IsVariableUsed("ColorRamp") ? technique->GetVariable("ColorRamp")->GetVector()
                                                               : nullptr;
}

TEST(SceneEnvironment, MultiMaterialsTakeTheirFamilyAndTheRampsOfTheirOwnTree)
{
    ShellTestDirs isolated;
    // The bad line ends the reading: the key after it is never read.
    WriteMultiMaterials(isolated.dirs.Path(), "MultiMaterials.Cliffs_01.ColorRamp.Min 0.5\r\n"
                                              "MultiMaterials.Cliffs_01.ColorRamp.Max 0.9\r\n"
                                              "MultiMaterials.Painted.ColorRamp.Min -inf\r\n"
                                              "MultiMaterials.Lower.ColorRamp.Min 0.25\r\n");
    TestVellmoor app(isolated.dirs.Path());
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = g_Log.TextSince(logStart);
    EXPECT_NE(log.find("ColorRamp.txt line 3 is not a tuning line"), std::string::npos) << log;
    Scene& scene = *app.m_pMainScene;

    // The alpha map wins over the metadata; only the exact upper-case value selects vertex colours;
    // a template that asks for the family is handled like a second diffuse map.
    const struct {
        const char* material;
        const char* effectTemplate;
        const char* effect;
    } families[] = {{"Masked", "MultiMaterial.*", "MultiMaterial"},
                    {"Painted", "MultiMaterial_VertexColor.*", "MultiMaterial_VertexColor"},
                    {"Lower", "MultiMaterial_NormalZMask.*", "MultiMaterial_NormalZMask"},
                    {"Cliffs_01", "MultiMaterial_NormalZMask.*", "MultiMaterial_NormalZMask"},
                    {"Asked", "MultiMaterial_NormalZMask.*", nullptr},
                    {"Plain", "Basic.*", nullptr}};
    for (const auto& c : families) {
        Material* material = scene.GetMaterial(c.material);
        ASSERT_NE(material, nullptr) << c.material;
        EXPECT_EQ(material->GetEffectState().GetTemplate(), c.effectTemplate) << c.material;
        if (c.effect) {
            EXPECT_EQ(material->GetEffectState().GetEffect().GetName(), c.effect) << c.material;
        }
    }
    // Ramps from the file; a material the file does not name (or names after the bad line) keeps
    // the blend as it is.
    const struct {
        const char* material;
        float min, max;
    } ramps[] = {{"Cliffs_01", 0.5f, 0.9f}, {"Painted", 0, 1}, {"Lower", 0, 1}, {"Masked", 0, 1}};
    for (const auto& c : ramps) {
        const float* ramp = Ramp(scene.GetMaterial(c.material));
        ASSERT_NE(ramp, nullptr) << c.material;
        EXPECT_EQ((std::vector<float>(ramp, ramp + 4)), (std::vector<float>{c.min, c.max, 1, 1})) << c.material;
    }

    // The keys live in the ramps' own tree: the main tree neither shows them nor drives the ramp.
    const std::string key = "MultiMaterials.Cliffs_01.ColorRamp.Max";
    EXPECT_FALSE(app.m_TuningControl.HasParameter(key));
    app.m_TuningControl.Get(key, 0.1f);
    app.m_TuningControl.CallParameterLinks(key, 0.1f);
    EXPECT_FLOAT_EQ(Ramp(scene.GetMaterial("Cliffs_01"))[1], 0.9f);
    app.m_pColorRampTuning->Get(key, 0) = 0.7f;
    app.m_pColorRampTuning->CallParameterLinks(key);
    EXPECT_FLOAT_EQ(Ramp(scene.GetMaterial("Cliffs_01"))[1], 0.7f);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST(SceneEnvironment, MultiMaterialsWithoutARampFileKeepTheirBlend)
{
    ShellTestDirs isolated;
    WriteMultiMaterials(isolated.dirs.Path(), "");
    std::remove((isolated.dirs.Path() + "/ColorRamp.txt").c_str());
    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const float* ramp = Ramp(app.m_pMainScene->GetMaterial("Cliffs_01"));
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ((std::vector<float>(ramp, ramp + 4)), (std::vector<float>{0, 1, 1, 1}));
    EXPECT_EQ(app.m_pMainScene->GetMaterial("Painted")->GetEffectState().GetTemplate(), "MultiMaterial_VertexColor.*");
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

}  // namespace
