// Depth shadows on llvmpipe with the shipped depth and receiver effects and 256 x 128 targets: a
// ground seen from straight above darkens exactly under its casters (footprints computed on the
// CPU through the view camera) and nowhere else. The casters draw nothing themselves in the view, so
// the ground under them shows. The units' target read back is the texel minimum of its sources; fog
// covers the shadow as the receivers blend it; the groups' receiver cuts out below alpha 128; a
// shiny window receives and reflects.

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/RenderQueue.h"
#include "Scene/gl/ScenePixelsFixture.h"
#include "scenery/environment/FogController.h"
#include "scenery/environment/PackedColor.h"
#include "scenery/environment/ProjectionDepthShadows.h"
#include "scenery/environment/ShinySurroundings.h"
#include "support/PositionOnlyEffect.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace PackWriter;

namespace {

using DepthShadowPixels = testing_support::ScenePixelsFixture<64>;
constexpr UINT kShadowTargetSize = DepthShadowPixels::kSize;

// Blends to nothing: the casters stay out of the picture but keep their place in the depth passes.
const std::string kInvisibleEffect = testing_support::PositionOnlyEffect(
    {.name = "TestInvisible", .technique = "None", .colour = "float4(0, 0, 0, 0)",
     .passLines = "  <RenderState State=\"AlphaBlendEnable\" Value=\"True\"/>\n"
                  "  <RenderState State=\"SrcBlend\" Value=\"Zero\"/>\n"
                  "  <RenderState State=\"DestBlend\" Value=\"One\"/>\n"
                  "  <RenderState State=\"ZWriteEnable\" Value=\"False\"/>\n"});

GeomObjectDesc Box(const std::string& name, const std::string& material, float x, float y, float z, float half, float height)
{
    return {.object = {.name = name, .keys = {Key{0, Translation(x, y, z)}}},
            .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, height})}}}};
}

class ShadowScene : public DepthShadowPixels {
protected:
    // A ground of one colour, a house and a person above it that draw nothing themselves, the view
    // camera 20 above and the sun's camera straight above the ground. A mixed ground is white
    // texture times white material colour, through the mixed-colour effects.
    enum class Ground { kColour, kMixed, kTextured };
    void Build(bool mixedGround = false) { Build(mixedGround ? Ground::kMixed : Ground::kColour); }
    void Build(Ground kind)
    {
        const bool mixedGround = kind == Ground::kMixed;
        std::ofstream(dir / "TestInvisible.xml") << kInvisibleEffect;
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        PackBuilder pack;
        PackWriter::MaterialDesc ground{.name = "Ground", .diffuse = {1, 1, 1, 1}, .ambient = {1, 1, 1, 1}};
        if (kind != Ground::kColour) {
            pack.AddTextureImage("white.dds", MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
            ground.maps = {{.type = "Diffuse", .textures = {"white.dds"}}};
        }
        if (mixedGround)
            ground.metadata = R"({"diffuseMixMode": "MULTIPLY"})";
        pack.AddMaterial(ground);
        pack.AddMaterial({.name = "Caster"});
        pack.AddGeomObject(Box("Ground_01", "Ground", 0, 0, -0.1f, 12, 0.1f));
        pack.AddGeomObject(Box("House_01", "Caster", -3, 3, 4, 1.5f, 1));
        pack.AddGeomObject(Box("Person_01", "Caster", 3, -2, 3, 1, 1));
        pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                        .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
        pack.WriteFile(dir / "shadows.sss");
        scene = std::make_unique<Scene>(device);
        scene->LoadScenePack("shadows.sss", nullptr);
        if (mixedGround)
            scene->GetMaterial("Ground")->GetTechnique();  // the mix chosen, as the city's first frames do
        else if (kind == Ground::kColour)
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
    // The units' instance merging the landscape's, as the city pairs them.
    void ReadyPair(ProjectionDepthShadows& landscape, ProjectionDepthShadows& units)
    {
        Ready(landscape);
        Ready(units);
        units.m_pMergeSource = &landscape;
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
        const testing_support::Rgb got = GroundPixel(x, y);
        if (dark)
            ExpectNear(got, {0, 0, 0}, what);
        else
            ExpectNear(got, {1, 1, 1}, what);
    }
    GeomObject* Geom(const char* name) { return scene->GetGeomObject(name); }
    // The target's 16-bit float texels, as the device holds them.
    std::vector<uint16_t> ReadDepth(CRenderToTexture& target)
    {
        std::vector<uint16_t> texels;
        IDirect3DSurface9* surface = nullptr;
        IDirect3DSurface9* copy = nullptr;
        if (target.GetTexture() && target.GetTexture()->GetSurfaceLevel(0, &surface) == D3D_OK &&
            device->CreateOffscreenPlainSurface(target.GetWidth(), target.GetHeight(), D3DFMT_R16F, D3DPOOL_SYSTEMMEM,
                                                &copy, nullptr) == D3D_OK &&
            device->GetRenderTargetData(surface, copy) == D3D_OK) {
            D3DLOCKED_RECT locked{};
            if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                texels.resize(size_t{target.GetWidth()} * target.GetHeight());
                for (UINT y = 0; y < target.GetHeight(); ++y)
                    std::memcpy(&texels[size_t{y} * target.GetWidth()], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                                target.GetWidth() * sizeof(uint16_t));
                copy->UnlockRect();
            }
        }
        for (IDirect3DSurface9* held : {surface, copy})
            if (held)
                held->Release();
        EXPECT_FALSE(texels.empty()) << "the depth target could not be read back";
        return texels;
    }
    // A colour of the picture at a ground point, as ExpectShade finds it.
    testing_support::Rgb GroundPixel(float x, float y)
    {
        const D3DXMATRIX viewProjection = view->m_View * view->m_Projection;
        const D3DXVECTOR3 ground(x, y, 0);
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &ground, &viewProjection);
        return Pixel(static_cast<UINT>((ndc.x * 0.5f + 0.5f) * kShadowTargetSize),
                     static_cast<UINT>((0.5f - ndc.y * 0.5f) * kShadowTargetSize));
    }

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

    // The person walks on: its shadow follows a frame later (the receivers read the depth drawn the
    // frame before), the house's stays.
    Geom("Person_01")->m_LocalMatrix._41 = -6;
    Frame({&shadows});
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

TEST_F(ShadowScene, AMixedColourGroundDarkensUnderItsCasterOnly)
{
    Build(true);
    ProjectionDepthShadows shadows;
    Ready(shadows);
    AddObjectPartsToList(shadows.m_StaticCasters, *Geom("House_01"));
    shadows.SetupReceiver(Geom("Ground_01"));
    Frame({&shadows});
    Frame({&shadows});
    EXPECT_EQ(scene->GetMaterial("Ground")->GetEffectState().GetEffect().GetName(), "ProjectionDepthShadows_MatDiffMix_Diffuse");
    ExpectShade(-3, 3, true, "under the house");
    ExpectShade(3, 3, false, "open ground");
}

// Glass that receives (the train's windows), made a receiver before the glass set-up gives it the
// glass surroundings and template: opaque white glass without reflection shows the shade as the
// other receivers do.
TEST_F(ShadowScene, GlassThatReceivesDarkensUnderItsCasterThroughTheGlassEffect)
{
    Build(Ground::kTextured);
    ProjectionDepthShadows shadows;
    Ready(shadows);
    AddObjectPartsToList(shadows.m_StaticCasters, *Geom("House_01"));
    shadows.SetupReceiver(Geom("Ground_01"));
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Material* glass = scene->GetMaterial("Ground");
    environment::GiveGlassSurroundings(*glass, cube);
    glass->SetEffectNameTemplate(".*Glass");
    Technique* technique = glass->GetTechnique();
    ASSERT_NE(technique, nullptr) << g_Log.GetText();
    EXPECT_EQ(glass->GetEffectState().GetEffect().GetName(), "ProjectionDepthShadowsGlass");
    technique->SetVector("GlassColor", 1, 1, 1, 1);
    technique->SetVector("GlassSpecular", 0, 1, 0, 0);
    technique->SetVector("GlassFresnel", 1, 0, 0, 0);
    const size_t logStart = g_Log.Position();
    Frame({&shadows});
    Frame({&shadows});
    cube->Release();
    EXPECT_EQ(g_Log.TextSince(logStart).find("FAILED"), std::string::npos) << g_Log.TextSince(logStart);
    ExpectShade(-3, 3, true, "glass under the house");
    ExpectShade(3, 3, false, "glass in the open");
}

TEST_F(ShadowScene, TheUnitsTakeTheLandscapesShadowsOfTheSameFrame)
{
    Build();
    // The units' instance has no casters of its own: all it shows comes from the landscape's.
    ProjectionDepthShadows landscape, units;
    ReadyPair(landscape, units);
    AddObjectPartsToList(landscape.m_DynamicCasters, *Geom("House_01"));
    units.SetupReceiver(Geom("Ground_01"));
    Frame({&landscape, &units});
    ExpectShade(-3, 3, true, "under the landscape's caster, in the first frame");
    ExpectShade(3, -2, false, "away from it");
}

TEST_F(ShadowScene, TheUnitsTargetHoldsTheTexelMinimumOfTheLandscapesAndItsOwnDepth)
{
    Build();
    // The units draw the ground and the house once; the landscape draws the person, who stands
    // nearer the sun than the ground: each source is the nearer one somewhere.
    ProjectionDepthShadows landscape, units;
    ReadyPair(landscape, units);
    AddObjectPartsToList(units.m_StaticCasters, *Geom("Ground_01"));
    AddObjectPartsToList(units.m_StaticCasters, *Geom("House_01"));
    AddObjectPartsToList(landscape.m_DynamicCasters, *Geom("Person_01"));
    Frame({&landscape, &units});
    ASSERT_TRUE(units.m_bStaticDone);
    ASSERT_NE(units.m_pStaticDepthTarget, nullptr);

    const std::vector<uint16_t> own = ReadDepth(*units.m_pStaticDepthTarget);
    const std::vector<uint16_t> theirs = ReadDepth(landscape.DepthTarget());
    const std::vector<uint16_t> merged = ReadDepth(units.DepthTarget());
    ASSERT_EQ(own.size(), merged.size());
    ASSERT_EQ(theirs.size(), merged.size());
    // Depths lie in [0, 1]: positive half floats order as their bit patterns do.
    size_t fromOwn = 0, fromTheirs = 0, wrong = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        const uint16_t want = std::min(own[i], theirs[i]);
        wrong += merged[i] != want;
        fromOwn += own[i] < theirs[i];
        fromTheirs += theirs[i] < own[i];
    }
    EXPECT_EQ(wrong, 0u) << "texels that are not the minimum of their sources";
    EXPECT_GT(fromOwn, 1000u) << "the ground and the house";
    EXPECT_GT(fromTheirs, 100u) << "the person";
}

TEST_F(ShadowScene, FogCoversTheShadowAsTheReceiversBlendIt)
{
    Build();
    ProjectionDepthShadows shadows;
    Ready(shadows);
    AddObjectPartsToList(shadows.m_StaticCasters, *Geom("House_01"));
    shadows.SetupReceiver(Geom("Ground_01"));
    // The shipped fog points; the colour where the camera's heading falls between two of them.
    TuningControl tuning;
    std::ifstream file(VELLMOOR_TEST_DATA_DIR "/../../assets/Tuning.txt");
    ASSERT_TRUE(file) << "the shipped tuning file";
    ASSERT_TRUE(tuning.LoadFromText(std::string(std::istreambuf_iterator<char>(file), {})));
    FogController fog;
    fog.Init(tuning, "Fog.Controller");
    fog.Update(0.3f, 0.0f);
    const D3DXCOLOR colour = fog.m_ResultColor;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // The device's states outlive the test: the fog goes off again however it ends.
    const struct FogOff {
        CGraphicsDevice* helper;
        ~FogOff() { helper->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE); }
    } fogOff{helper};
    helper->SetRenderState(D3DRS_FOGCOLOR, environment::PackArgb(colour.r, colour.g, colour.b, 1));
    helper->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // The ground lies 20 from the view camera: linear fog from 0 to 40 leaves half of it, to 10
    // none of it.
    const struct {
        float end;
        float kept;
    } cases[] = {{40.0f, 0.5f}, {10.0f, 0.0f}};
    for (const auto& c : cases) {
        helper->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(0.0f));
        helper->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(c.end));
        Frame({&shadows});
        Frame({&shadows});
        const auto blend = [&](float lit) {
            const auto channel = [&](float f) { return environment::ColorByte(f) / 255.0f * (1 - c.kept) + lit * c.kept; };
            return testing_support::Rgb{channel(colour.r), channel(colour.g), channel(colour.b)};
        };
        const std::string when = "fog to " + std::to_string(c.end);
        ExpectNear(GroundPixel(-3, 3), blend(0), ("in the house's shadow, " + when).c_str());
        ExpectNear(GroundPixel(3, 3), blend(1), ("open ground, " + when).c_str());
    }
}

class GroundReceiver : public DepthShadowPixels {
protected:
    // A ground of one texel colour over a grey background, seen from straight above with the sun's
    // camera straight above it, made a receiver by receive; drawn twice, as a receiver whose
    // technique changes is bound afresh by the next depth pass.
    void DrawGround(const std::string& material, uint32_t texel,
                    const std::function<void(ProjectionDepthShadows&, Scene&)>& receive)
    {
        PackBuilder pack;
        pack.AddTextureImage("ground.dds", MakeDdsArgb(2, 2, std::vector<uint32_t>(4, texel)));
        pack.AddMaterial({.name = material, .diffuse = {1, 1, 1, 1}, .ambient = {1, 1, 1, 1},
                          .maps = {{.type = "Diffuse", .textures = {"ground.dds"}}}});
        pack.AddGeomObject(Box("Ground_01", material, 0, 0, -0.1f, 12, 0.1f));
        pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                        .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
        pack.WriteFile(dir / "ground.sss");
        scene = std::make_unique<Scene>(device);
        scene->LoadScenePack("ground.sss", nullptr);
        CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        CSimpleCamera sun{"Camera_shadow"};
        const D3DXVECTOR3 eye(0, 0, 30), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&sun.m_FixedView, &eye, &at, &up);
        sun.m_FixedPosition = eye;
        ASSERT_TRUE(SetShadowOrthoSize(sun, 32, 32));
        ProjectionDepthShadows shadows;
        ASSERT_TRUE(shadows.LoadDepthMaterials(device, 256, 128));
        shadows.SetShadowCamera(&sun);
        receive(shadows, *scene);
        auto* view = static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));
        for (int frame = 0; frame < 2; ++frame) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            scene->Update();
            shadows.RenderDepth(device, view);
            scene->Render();
            device->EndScene();
        }
    }
    testing_support::Rgb Centre() { return Pixel(kShadowTargetSize / 2, kShadowTargetSize / 2); }
};

// The object groups' plants receive through the cut-out receiver.
TEST_F(GroundReceiver, TexelsBelowTheAlphaReferenceShowWhatLiesBehind)
{
    const struct {
        uint32_t alpha;
        testing_support::Rgb centre;
    } cases[] = {{0x7F, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f}}, {0x80, {1, 1, 1}}};
    for (const auto& c : cases) {
        DrawGround("Leaves", c.alpha << 24 | 0xFFFFFF, [](ProjectionDepthShadows& shadows, Scene& ground) {
            Material* leaves = ground.GetMaterial("Leaves");
            shadows.SetupGroupReceiver(leaves);
            ASSERT_NE(leaves->GetTechnique(), nullptr);
            EXPECT_EQ(leaves->GetEffectState().GetEffect().GetName(), "ProjectionDepthShadows_AlphaTest_Diffuse");
        });
        ExpectNear(Centre(), c.centre, c.alpha < 0x80 ? "cut out: the background" : "kept: the lit leaves");
    }
}

// A window receives and reflects the glass surroundings: its dark glass seen from above shows the
// cube face the reflection points to (world up is the cube's +y face), and nothing before it was
// made shiny.
TEST_F(GroundReceiver, AShinyWindowReceivesAndShowsTheCubeFaceItReflects)
{
    DrawGround("Window_01", 0xFF000000u,
               [](ProjectionDepthShadows& shadows, Scene& ground) { shadows.SetupReceiver(ground.GetGeomObject("Ground_01")); });
    ExpectNear(Centre(), {0, 0, 0}, "a plain receiver: the dark glass");

    // One colour a face, in the order of D3DCUBEMAP_FACES (+x, -x, +y, -y, +z, -z).
    constexpr D3DCOLOR kFaces[6] = {0xFF200000u, 0xFF400000u, 0xFF30A050u, 0xFF002000u, 0xFF000020u, 0xFF000040u};
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = kFaces[face];
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    const size_t logStart = g_Log.Position();
    DrawGround("Window_01", 0xFF000000u, [cube](ProjectionDepthShadows& shadows, Scene& ground) {
        shadows.SetupReceiver(ground.GetGeomObject("Ground_01"));
        Material* window = ground.GetMaterial("Window_01");
        ASSERT_TRUE(environment::GiveShinySurroundings(*window, cube));
        Technique* technique = window->GetTechnique();
        ASSERT_NE(technique, nullptr);
        EXPECT_EQ(window->GetEffectState().GetEffect().GetName(), "ProjectionDepthShadowsShiny_DiffuseEnvironment");
        technique->SetVector("EnvironmentFactor", 1, 1, 1, 1);
        technique->SetVector("SpecularFactor", 0, 0, 0, 0);
    });
    cube->Release();
    EXPECT_EQ(g_Log.TextSince(logStart).find("FAILED"), std::string::npos) << g_Log.TextSince(logStart);
    const D3DCOLOR up = kFaces[D3DCUBEMAP_FACE_POSITIVE_Y];
    ExpectNear(Centre(), {((up >> 16) & 0xFF) / 255.0f, ((up >> 8) & 0xFF) / 255.0f, (up & 0xFF) / 255.0f},
               "the shiny receiver: the cube's upper face");
}

}  // namespace
