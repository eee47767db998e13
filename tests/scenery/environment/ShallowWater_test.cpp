// The harbour water on the recording device: its keys by quality, the attempts at its targets, the
// blur, the plain copies of materials for the passes, the clip planes, the texture-space transform,
// the scrolling texture of the Off path and what each pass leaves behind.

#include "scenery/environment/ShallowWater.h"

#include "Graphics/Material.h"
#include "Scene/SceneTestSupport.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/RecordingDevice.h"
#include "support/LogCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace SceneTest;

// A flat box whose half-width is half and whose thickness is 0.01, lying at height z. The water
// quad at z = 2 gives the clip-plane tests their level.
GeomObjectDesc Quad(const std::string& name, const std::string& material, float z, float half)
{
    return GeomObjectDesc{.object = At(name, 0, 0, z),
                          .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1,
                                                         {half, half, 0.01f})}}}};
}

class Water : public SceneFixture {
protected:
    Water()
    {
        PackBuilder pack;
        // The 8 × 8 size matters in the reset test: an edge limit of 4 makes a texture of this
        // size impossible to create.
        pack.AddTextureImage("water.dds", MakeDdsArgb(8, 8, std::vector<uint32_t>(64, 0xFF3060A0u)));
        pack.AddTextureImage("bump.dds", MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFF8080FFu)));
        pack.AddMaterial({.name = "Sea", .maps = {{.type = "Diffuse", .textures = {"water.dds"}}}});
        pack.AddMaterial({.name = "Plain", .maps = {{.type = "Diffuse", .textures = {"water.dds"}}}});
        // Bumpy carries a bump map beside its diffuse map, so reflected objects using it need a
        // plain copy. Plain has only the diffuse map.
        pack.AddMaterial({.name = "Bumpy",
                          .maps = {{.type = "Diffuse", .textures = {"water.dds"}}, {.type = "Bump", .textures = {"bump.dds"}}}});
        pack.AddGeomObject(Quad("Water_01", "Sea", 2, 20));
        pack.AddGeomObject(Box(At("Rock_01", 3, 0, 4), "Plain"));
        pack.AddGeomObject(Box(At("Tower_01", -3, 0, 4), "Bumpy"));
        pack.AddGeomObject(Box(At("Grate_01", 0, 3, 0), "Bumpy"));
        // The camera at z = 12 looks down on the water at z = 2, so the quad fills part of the
        // view.
        pack.AddCamera(CameraAt("Camera01", 0, 0, 12));
        Load("water.sss", pack);
        // Scene->Update runs before the water object is taken, so its state is current when the
        // tests start.
        scene->Update();
        water.waterObject = water.simpleWaterObject = scene->GetGeomObject("Water_01");
        camera = static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));
    }
    // Releases the pond's device objects and clears its surface in the fixture's own destructor
    // body, which runs before the members and the base fixture are destroyed.
    ~Water() override
    {
        water.pond.OnLostDevice();
        water.pond.surface = WaterSurfaceObject();
    }

    // The target keys at sizes the recording device makes as asked.
    void SmallTargets()
    {
        // These keys must be seeded before Init, which reads them.
        for (const char* q : {"Hi", "Low"})
            for (const char* t : {"ReflectionTexture", "RefractionTexture", "DepthTexture"}) {
                tuning.Get(std::string("Water.") + t + "." + q + ".Width", 32.0f);
                tuning.Get(std::string("Water.") + t + "." + q + ".Height", 16.0f);
            }
    }
    // Writing through Get's reference stores the value, and CallParameterLinks then runs whatever
    // registered on the key, as a live tuning change would. Get alone would only seed an absent
    // key.
    void Set(const std::string& key, float value)
    {
        tuning.Get(key, value) = value;
        tuning.CallParameterLinks(key, value);
    }

    TuningControl tuning;
    ShallowWater water;
    Camera* camera = nullptr;
};

TEST_F(Water, EachQualityReadsItsOwnKeysAndMakesItsAttempts)
{
    struct Case {
        ShallowWater::WaterQuality quality;
        bool targetsFail;
        int attempts;
        ShallowWater::WaterQuality result;
        uint32_t reflectionWidth;
        bool blur;
    } cases[] = {
        {ShallowWater::Hi, false, 1, ShallowWater::Hi, 64, false},
        {ShallowWater::Low, false, 1, ShallowWater::Low, 32, true},
        {ShallowWater::Hi, true, 2, ShallowWater::Off, 0, false},
        {ShallowWater::Low, true, 1, ShallowWater::Off, 0, false},
    };
    // Each case expects a given outcome. Hi that succeeds makes one attempt with a reflection
    // width of 64. Low makes one attempt with width 32 and gets a blur, because its own TotalBlur
    // of 3 overrides the shared 0. Failing Hi tries twice before turning Off. Failing Low tries
    // once.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << (c.targetsFail ? ", failing" : ""));
        TuningControl keys;
        keys.Get("Water.ReflectionTexture.Hi.Width", 64.0f);
        keys.Get("Water.ReflectionTexture.Low.Width", 32.0f);
        keys.Get("Water.ReflectionTexture.Smooth.TotalBlur", 0.0f);
        keys.Get("Water.ReflectionTexture.Smooth.Low.TotalBlur", 3.0f);
        // A limit of 4 makes any target with a larger edge fail; 0 removes the limit.
        holder.device->SetTextureEdgeLimit(c.targetsFail ? 4 : 0);
        // A fresh ShallowWater with its own keys per case, so no targets or quality carry over
        // between cases.
        ShallowWater w;
        w.waterObject = w.simpleWaterObject = water.waterObject;
        w.quality = c.quality;
        w.Init(&keys, "Water");
        EXPECT_EQ(w.GetCreationAttempts(), c.attempts);
        EXPECT_EQ(w.quality, c.result);
        EXPECT_EQ(w.reflectionBlur != nullptr, c.blur);
        if (!c.targetsFail) {
            EXPECT_EQ(w.reflectionTarget.GetWidth(), c.reflectionWidth);
        }
        // Device objects are released before w leaves scope at the end of each iteration.
        w.pond.OnLostDevice();
        w.pond.surface = WaterSurfaceObject();
    }
    // The limit is lifted again so the fixture's own teardown runs on an unrestricted device.
    holder.device->SetTextureEdgeLimit(0);
}

// A depth target that failed switched the pond's depth off; the second attempt at high quality asks
// for it again rather than remaking the other two targets for a certain failure.
TEST_F(Water, TheSecondAttemptAsksForTheDepthTargetAgain)
{
    // At 16 the reflection and refraction targets fit under the limit of 32 set below; only the 64
    // × 64 depth target fails.
    for (const char* t : {"ReflectionTexture", "RefractionTexture"})
        for (const char* side : {"Width", "Height"})
            tuning.Get(std::string("Water.") + t + ".Hi." + side, 16.0f);
    tuning.Get("Water.DepthTexture.Hi.Width", 64.0f);
    tuning.Get("Water.DepthTexture.Hi.Height", 64.0f);
    holder.device->SetTextureEdgeLimit(32);
    const std::string request = "Creating render target 64 x 64";
    // The log is counted before Init, so the delta shows exactly two 64 × 64 requests: one per
    // attempt.
    const size_t before = testing_support::LogCount(request);
    water.Init(&tuning, "Water");
    holder.device->SetTextureEdgeLimit(0);
    EXPECT_EQ(water.GetCreationAttempts(), 2);
    EXPECT_EQ(water.quality, ShallowWater::Off);
    EXPECT_EQ(testing_support::LogCount(request), before + 2);
}

TEST_F(Water, NoBlurAtInitMeansTheReflectionIsUsedAsItIsForGood)
{
    SmallTargets();
    water.Init(&tuning, "Water");
    ASSERT_EQ(water.quality, ShallowWater::Hi);
    EXPECT_EQ(water.reflectionBlur, nullptr);
    EXPECT_EQ(water.reflectionResult, water.reflectionTarget.GetTexture());
    // The blur is only made at Init, so raising the blur afterwards through its link still leaves
    // no blur object.
    Set("Water.ReflectionTexture.Smooth.TotalBlur", 12);
    EXPECT_EQ(water.reflectionBlur, nullptr);
}

TEST_F(Water, PlainCopiesAreMadeOnlyForMaterialsThatReadViewMaps)
{
    GeomObject* rock = scene->GetGeomObject("Rock_01");
    GeomObject* tower = scene->GetGeomObject("Tower_01");
    // Rock's Plain material has only a diffuse map, so it is listed for reflection without a
    // material copy.
    water.AddReflectedObject(rock, false);
    EXPECT_EQ(water.reflectionList.size(), 1u);
    EXPECT_TRUE(water.reflectedEntries.empty());

    water.AddReflectedObject(tower, true);  // materials kept: no copy
    EXPECT_TRUE(water.reflectedEntries.empty());
    // Tower is already in the list, so the list holds two objects, Rock and Tower, not three.
    water.AddReflectedObject(tower, false);  // already reflected: drawn once
    EXPECT_EQ(water.reflectionList.size(), 2u);

    // MakeObjectEntry builds an entry without adding it. Its copy is named with a _clone suffix,
    // drops the bump slot, keeps the diffuse slot and uses a Basic template, while the tower's own
    // material keeps its bump map.
    const WaterObjectEntry entry = water.MakeObjectEntry(tower, false);
    ASSERT_TRUE(entry.HasClones());
    Material* clone = entry.Clone(0);
    EXPECT_EQ(clone->GetName(), "Bumpy_clone");
    EXPECT_FALSE(clone->GetEffectState().GetSlot(MaterialEffect::kBump).present);
    EXPECT_TRUE(clone->GetEffectState().GetSlot(MaterialEffect::kDiffuse).present);
    EXPECT_EQ(clone->GetEffectState().GetTemplate(), "Basic.*");
    EXPECT_TRUE(tower->GetMesh(0)->GetMaterial()->GetEffectState().GetSlot(MaterialEffect::kBump).present);
}

TEST_F(Water, ClipPlanesKeepTheirSideOfTheShiftedWaterLevel)
{
    // With the water at z = 2 and a shift of 0.3, the reflection plane keeps z ≥ 1.7 and the
    // refraction plane keeps z ≤ 2.3. That is why 1.8 and 2.2 fall in both passes, 1.6 only in the
    // refraction and 2.4 only in the reflection.
    water.SetClipPlaneShift(0.3f);  // the water lies at z = 2
    struct Case {
        float z;
        bool inReflection, inRefraction;
    } cases[] = {{2.5f, true, false}, {1.8f, true, true}, {2.2f, true, true}, {1.6f, false, true}, {2.4f, true, false}};
    for (const Case& c : cases) {
        const D3DXVECTOR3 point(7, -4, c.z);
        EXPECT_EQ(D3DXPlaneDotCoord(&water.reflectionClipPlane, &point) >= 0, c.inReflection) << c.z;
        EXPECT_EQ(D3DXPlaneDotCoord(&water.refractionClipPlane, &point) >= 0, c.inRefraction) << c.z;
    }
    const D3DXVECTOR3 surface(1, 1, 2);
    // The water plane itself is not shifted: a point at z = 2 lies on it.
    EXPECT_NEAR(D3DXPlaneDotCoord(&water.waterPlane, &surface), 0.0f, 1e-6f);
}

TEST_F(Water, TextureSpaceOptimisationFollowsTheWaterAndResetsWhenSwitchedOff)
{
    SmallTargets();
    // The switch is seeded before Init; the projection scale is computed during RenderTextures.
    tuning.Get("Water.UseTextureSpaceOptimization", 1.0f);
    water.Init(&tuning, "Water");
    ASSERT_EQ(water.quality, ShallowWater::Hi);
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    camera->UpdateFrustum();
    water.RenderTextures(camera);
    holder.device->EndScene();
    EXPECT_GT(water.GetProjectionScale().x, 0.0f);
    EXPECT_NE(water.GetProjectionScale(), D3DXVECTOR4(1, 1, 1, 1));  // the water covers part of the view
    // Switching the optimisation off through its link resets the scale to 1 and the offset to 0 at
    // once, without another frame.
    Set("Water.UseTextureSpaceOptimization", 0);
    EXPECT_EQ(water.GetProjectionScale(), D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(water.GetProjectionOffset(), D3DXVECTOR2(0, 0));
}

TEST_F(Water, TheOffPathKeepsTheWaterVisibleWithAScrollingTexture)
{
    // Off is chosen before Init, so Init builds the mixer and points the water's diffuse map at
    // the mixed texture instead of its own.
    water.quality = ShallowWater::Off;
    water.Init(&tuning, "Water");
    ASSERT_NE(water.GetMixer(), nullptr);
    ASSERT_NE(water.diffuseMap, nullptr);
    IDirect3DTexture9* mixed = water.mixedTexture->GetTexture();
    ASSERT_EQ(water.diffuseMap->GetFrames().size(), 1u);
    EXPECT_EQ(water.diffuseMap->GetFrames()[0], mixed);

    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    holder.device->ClearDraws();
    water.RenderTextures(camera);
    EXPECT_FALSE(holder.device->Draws().empty());  // the mixer's quad
    // On the Off path, Render draws nothing itself and the water object stays visible. The Hi
    // pass, by contrast, hides it.
    EXPECT_EQ(water.Render(), 0);
    holder.device->EndScene();
    EXPECT_TRUE(water.waterObject->IsVisible());

    // The alpha byte of the map: out-of-range tunings are clamped, not wrapped round.
    for (const auto& [alpha, byte] : {std::pair{1.0f, 255}, {0.5f, 127}, {1.5f, 255}, {-0.2f, 0}, {2.0f, 255}}) {
        Set("Water.TextureMixer.Alpha", alpha);
        EXPECT_EQ(water.diffuseMap->GetValue(), byte) << alpha;
    }
}

// After a reset the mixed texture is made again: the mixer draws into the new one from the first
// frame on, and while none can be made the water shows its own texture and nothing is mixed.
TEST_F(Water, AfterADeviceResetTheMixerDrawsIntoTheNewTexture)
{
    DiffuseMap* map = nullptr;
    // The water's own diffuse texture is found before Init replaces it, so the fallback check
    // further down can compare against it.
    IDirect3DTexture9* own = FindWaterDiffuseTexture(water.waterObject, &map);
    ASSERT_NE(own, nullptr);
    water.quality = ShallowWater::Off;
    water.Init(&tuning, "Water");
    ASSERT_NE(water.GetMixer(), nullptr);
    // Each draw's first render target, as its number on the device.
    std::vector<uint32_t> drawnInto;
    // RecordingDevice::IdOf turns the bound target into a number, so draws can be compared with
    // the mixed texture's surface. GetRenderTarget adds a reference, which is released here.
    holder.device->SetDrawObserver([&] {
        IDirect3DSurface9* target = nullptr;
        holder.device->GetRenderTarget(0, &target);
        drawnInto.push_back(platform::d3d9::RecordingDevice::IdOf(target));
        if (target)
            target->Release();
    });
    auto frame = [&] {
        drawnInto.clear();
        ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
        water.RenderTextures(camera);
        holder.device->EndScene();
    };
    // What a reset does to the device's objects: the mixed texture goes.
    auto reset = [] { CGraphicsDevice::Instance()->LoseDeviceObjects(); };
    // Returns the number of a texture's top surface, which is what the mixer is expected to draw
    // into.
    auto levelZero = [](IDirect3DTexture9* texture) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        const uint32_t id = platform::d3d9::RecordingDevice::IdOf(surface);
        surface->Release();
        return id;
    };
    frame();
    // Before any reset the mixer draws once per frame.
    ASSERT_EQ(drawnInto.size(), 1u);

    reset();
    holder.device->SetTextureEdgeLimit(4);  // the 8 x 8 mixed texture cannot be made
    // The log position is noted before the failing frame, so only that frame's messages are
    // searched.
    const size_t logStart = g_Log.Position();
    frame();
    // With the remake failing, nothing is drawn, the map falls back to the water's own texture,
    // and no "Error in" message is logged.
    EXPECT_TRUE(drawnInto.empty());
    ASSERT_EQ(water.diffuseMap->GetFrames().size(), 1u);
    EXPECT_EQ(water.diffuseMap->GetFrames()[0], own);
    EXPECT_EQ(g_Log.TextSince(logStart).find("Error in"), std::string::npos);

    holder.device->SetTextureEdgeLimit(0);
    // In the first round the limit is lifted and the very next frame remakes the texture without
    // another reset. In the second round a fresh reset is followed by a remake. Either way there
    // is one draw, into the new texture's top surface.
    for (int loss = 0; loss < 2; ++loss) {
        if (loss == 1)
            reset();
        frame();
        IDirect3DTexture9* mixed = water.mixedTexture->GetTexture();
        ASSERT_NE(mixed, nullptr);
        ASSERT_EQ(drawnInto.size(), 1u) << loss;
        EXPECT_EQ(drawnInto[0], levelZero(mixed)) << loss;
        EXPECT_EQ(water.diffuseMap->GetFrames().at(0), mixed) << loss;
    }
    // The observer is cleared because its lambda captures locals of this test.
    holder.device->SetDrawObserver({});
}

TEST_F(Water, AWaterObjectWithoutAMeshTurnsTheWaterOff)
{
    // A bare GeomObject with no mesh. Init logs its name, turns the water Off and makes no mixer.
    // Both render calls then run with the water off.
    GeomObject empty("Water_02");
    water.waterObject = water.simpleWaterObject = &empty;
    const size_t before = g_Log.Position();
    water.Init(&tuning, "Water");
    EXPECT_EQ(water.quality, ShallowWater::Off);
    EXPECT_NE(g_Log.TextSince(before).find("Water: Water_02 has no surface mesh"), std::string::npos);
    EXPECT_EQ(water.GetMixer(), nullptr);
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    water.RenderTextures(camera);
    water.Render();
    holder.device->EndScene();
}

TEST_F(Water, ThePassesDrawMirroredWithCopiesAndRestoreWhatTheyChanged)
{
    SmallTargets();
    water.Init(&tuning, "Water");
    ASSERT_EQ(water.quality, ShallowWater::Hi);
    // Fog is switched on for the reflection pass only; the mirrored draws are checked for it
    // below.
    water.reflectionFogEnabled = true;
    GeomObject* tower = scene->GetGeomObject("Tower_01");
    GeomObject* grate = scene->GetGeomObject("Grate_01");
    water.AddReflectedObject(tower, false);
    water.AddUnderwaterObject(grate);
    Material* own = tower->GetMesh(0)->GetMaterial();
    // The copy AddReflectedObject made for the tower; mirrored draws must use it, unmirrored draws
    // the tower's own material.
    Material* copy = water.reflectedEntries.at(0).Clone(0);
    int callbacks = 0;
    water.reflectionCallbacks.emplace_back([&] {
        ++callbacks;
        EXPECT_TRUE(camera->m_bReflect);
    });

    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Known starting states, so the final checks show the passes put each one back.
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    camera->UpdateFrustum();
    const D3DXMATRIX projection = camera->m_Projection;
    const D3DXMATRIX view = camera->m_View;
    // The state level shows whether every state change the passes pushed was popped again.
    const unsigned level = helper->GetStateLevel();
    struct Seen {
        bool reflect, depth;
        Material* towerMaterial;
        DWORD clip, fog;
    };
    std::vector<Seen> seen;
    // The depth texture is drawn with the passes too, clipped by its own effect.
    IDirect3DSurface9* depthSurface = nullptr;
    // The depth target exists at Hi quality; its surface is held until after Render to identify
    // draws into it.
    ASSERT_NE(water.pond.GetDepthTarget().GetTexture(), nullptr);
    water.pond.GetDepthTarget().GetTexture()->GetSurfaceLevel(0, &depthSurface);
    holder.device->SetDrawObserver([&] {
        IDirect3DSurface9* target = nullptr;
        holder.device->GetRenderTarget(0, &target);
        seen.push_back({camera->m_bReflect, target == depthSurface, tower->GetMesh(0)->GetMaterial(),
                        helper->GetRenderState(D3DRS_CLIPPLANEENABLE), helper->GetRenderState(D3DRS_FOGENABLE)});
        if (target)
            target->Release();
    });
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    water.RenderTextures(camera);
    holder.device->EndScene();
    holder.device->SetDrawObserver({});

    EXPECT_EQ(callbacks, 1);
    ASSERT_FALSE(seen.empty());
    // The surface's draw uses that depth texture; it does not draw it again.
    size_t depthDrawsLater = 0;
    // Counts draws into the depth surface during Render alone; there should be none.
    holder.device->SetDrawObserver([&] {
        IDirect3DSurface9* target = nullptr;
        holder.device->GetRenderTarget(0, &target);
        depthDrawsLater += target == depthSurface;
        if (target)
            target->Release();
    });
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    water.Render();
    holder.device->EndScene();
    holder.device->SetDrawObserver({});
    EXPECT_EQ(depthDrawsLater, 0u);
    if (depthSurface)
        depthSurface->Release();
    bool mirrored = false, through = false, depth = false;
    // Depth draws are never mirrored and are skipped. Every other draw has exactly one clip plane
    // enabled. Mirrored draws wear the copy with fog on, and unmirrored draws wear the tower's own
    // material.
    for (const Seen& s : seen) {
        if (s.depth) {
            depth = true;
            EXPECT_FALSE(s.reflect);
            continue;
        }
        EXPECT_EQ(s.clip, 1u);
        if (s.reflect) {
            mirrored = true;
            EXPECT_EQ(s.towerMaterial, copy);
            EXPECT_EQ(s.fog, static_cast<DWORD>(TRUE));
        } else {
            through = true;
            EXPECT_EQ(s.towerMaterial, own);
        }
    }
    EXPECT_TRUE(mirrored);
    EXPECT_TRUE(through);
    EXPECT_TRUE(depth) << "the depth texture is drawn before the main pass";
    EXPECT_EQ(tower->GetMesh(0)->GetMaterial(), own);
    EXPECT_FALSE(camera->m_bReflect);
    EXPECT_EQ(camera->m_Projection, projection);
    EXPECT_EQ(camera->m_View, view);
    EXPECT_EQ(*helper->GetTransform(D3DTS_PROJECTION), projection);
    EXPECT_EQ(helper->GetStateLevel(), level);
    EXPECT_EQ(helper->GetRenderState(D3DRS_CLIPPLANEENABLE), 0u);
    EXPECT_EQ(helper->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
    // The passes' blending does not outlive them: what the frame draws next is drawn alike with the
    // water in view or not.
    EXPECT_EQ(helper->GetRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(helper->GetRenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE));
    // The main pass leaves the water to the surface's own draw.
    EXPECT_FALSE(water.waterObject->IsVisible());
}

// With its switch on, the pond measures what stands above the water through the camera mirrored in
// it, keeping the side above the shifted level, into a texture of its own that the surface reads.
// The objects mirrored into it are the reflected ones, not the underwater ones.
TEST_F(Water, TheReflectionDepthTextureIsDrawnThroughTheMirroredCameraAboveTheWater)
{
    SmallTargets();
    // With a shift of 0.3 the reflection depth clip keeps z ≥ 1.7, which gives c = 1 and d = -1.7
    // below.
    tuning.Get("Water.ClipPlaneShift", 0.3f);
    // These switches are set before Init, which compiles the pond's effect with the reflection
    // depth define checked at the end.
    water.mirrorReflectedToPond = true;
    water.pond.reflectionDepthEnabled = true;
    water.pond.effectFileName = "JapaneseWater.fx";
    water.Init(&tuning, "Water");
    ASSERT_EQ(water.quality, ShallowWater::Hi);
    GeomObject* tower = scene->GetGeomObject("Tower_01");
    GeomObject* grate = scene->GetGeomObject("Grate_01");
    water.AddReflectedObject(tower, false);
    water.AddUnderwaterObject(grate);
    // Reflected objects go to the reflection depth list and underwater objects to the plain depth
    // list; neither lands in the other.
    EXPECT_EQ(water.pond.reflectionDepthObjects, std::vector<GeomObject*>{tower});
    EXPECT_EQ(water.pond.depthObjects, std::vector<GeomObject*>{grate});

    camera->UpdateFrustum();
    const D3DXMATRIX view = camera->m_View;
    D3DXMATRIX reflect, flip;
    const D3DXPLANE level(0, 0, 1, -2);  // the water lies at z = 2
    D3DXMatrixReflect(&reflect, &level);
    D3DXMatrixScaling(&flip, 1, -1, 1);
    // The expected mirrored view: reflect the world point in the water plane, apply the camera
    // view, then flip y in view space (D3DX row vectors, applied left to right).
    const D3DXMATRIX mirroredView = reflect * view * flip;
    struct Seen {
        bool reflect;
        D3DXMATRIX view;
        D3DXPLANE clip;
        IDirect3DBaseTexture9* stage0;
    };
    std::vector<Seen> mirrored, underwater;
    IDirect3DSurface9* reflectionDepth = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    // The target surfaces are fetched on the first draw that finds them, since the targets may
    // only exist once RenderTextures is running. Each GetSurfaceLevel reference is released after
    // EndScene.
    holder.device->SetDrawObserver([&] {
        if (!reflectionDepth && water.pond.GetReflectionDepthTarget().GetTexture())
            water.pond.GetReflectionDepthTarget().GetTexture()->GetSurfaceLevel(0, &reflectionDepth);
        if (!depth && water.pond.GetDepthTarget().GetTexture())
            water.pond.GetDepthTarget().GetTexture()->GetSurfaceLevel(0, &depth);
        IDirect3DSurface9* target = nullptr;
        holder.device->GetRenderTarget(0, &target);
        IDirect3DBaseTexture9* stage0 = nullptr;
        holder.device->GetTexture(0, &stage0);
        const Seen seen{camera->m_bReflect, camera->m_View, water.pond.GetClipPlane(), stage0};
        // Draws are sorted by their render target: reflection depth, plain depth, or neither
        // (ignored).
        if (target && target == reflectionDepth)
            mirrored.push_back(seen);
        else if (target && target == depth)
            underwater.push_back(seen);
        // GetRenderTarget and GetTexture each add a reference, released here per draw.
        for (IUnknown* held : {static_cast<IUnknown*>(target), static_cast<IUnknown*>(stage0)})
            if (held)
                held->Release();
    });
    water.RenderTextures(camera);
    holder.device->SetDrawObserver({});
    water.Render();
    holder.device->EndScene();
    for (IDirect3DSurface9* held : {reflectionDepth, depth})
        if (held)
            held->Release();

    ASSERT_EQ(mirrored.size(), 1u) << "the tower's one mesh";
    EXPECT_TRUE(mirrored[0].reflect);
    // All 16 entries are compared with a tolerance, since the expected matrix is multiplied out
    // separately from the one under test.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(mirrored[0].view)[i], static_cast<const float*>(mirroredView)[i], 1e-4f)
            << i;
    // Keeps z >= 2 - 0.3: above the water, reaching the shift below it.
    EXPECT_NEAR(mirrored[0].clip.c, 1.0f, 1e-6f);
    EXPECT_NEAR(mirrored[0].clip.d, -1.7f, 1e-5f);
    // The depth technique samples the part's own diffuse texture.
    IDirect3DBaseTexture9* towerTexture =
        tower->GetMesh(0)->GetMaterial()->GetEffectState().GetDiffuseMap(MaterialEffect::kDiffuse).GetFrames().at(0);
    // Stage 0 holds the tower's current material's own diffuse texture.
    EXPECT_EQ(mirrored[0].stage0, towerTexture);
    ASSERT_EQ(underwater.size(), 1u) << "the grate's one mesh";
    EXPECT_FALSE(underwater[0].reflect);
    EXPECT_EQ(underwater[0].view, view);
    // The underwater depth pass keeps the side below the water, so its plane faces down.
    EXPECT_NEAR(underwater[0].clip.c, -1.0f, 1e-6f);
    // After the passes the camera's reflect flag, its view and the device's view transform are
    // back as they were.
    EXPECT_FALSE(camera->m_bReflect);
    EXPECT_EQ(camera->m_View, view);
    EXPECT_EQ(*CGraphicsDevice::Instance()->GetTransform(D3DTS_VIEW), view);

    // The surface is compiled with the texture and reads it.
    ID3DXEffect* effect = water.pond.GetEffect();
    ASSERT_NE(effect, nullptr) << water.pond.GetEffectErrors();
    const std::vector<std::string> defines = water.pond.Defines();
    EXPECT_NE(std::find(defines.begin(), defines.end(), "USE_REFLECTION_DEPTH_TEXTURE"), defines.end());
    D3DXHANDLE handle = effect->GetParameterBySemantic(nullptr, "TextureReflectionDepth");
    ASSERT_NE(handle, nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference, released after the comparison.
    effect->GetTexture(handle, &bound);
    EXPECT_EQ(bound, water.pond.GetReflectionDepthTarget().GetTexture());
    if (bound)
        bound->Release();
}

// The refraction pass gives a part the material it had before the pass, also one given after set-up.
TEST_F(Water, TheRefractionGivesBackTheMaterialOfNowNotTheOneOfSetUp)
{
    SmallTargets();
    water.Init(&tuning, "Water");
    ASSERT_EQ(water.quality, ShallowWater::Hi);
    GeomObject* grate = scene->GetGeomObject("Grate_01");
    water.AddUnderwaterObject(grate);
    // Grate's Bumpy material got a copy when it was added.
    ASSERT_NE(water.underwaterEntries.at(0).Clone(0), nullptr);
    Material* later = scene->GetGeomObject("Rock_01")->GetMesh(0)->GetMaterial();
    // The grate's material is swapped after it was added; the refraction pass must put back this
    // later material, not Bumpy.
    grate->SetMeshMaterial(0, later);
    camera->UpdateFrustum();
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    water.RenderTextures(camera);
    holder.device->EndScene();
    EXPECT_EQ(grate->GetMesh(0)->GetMaterial(), later);
}

TEST_F(Water, NothingIsDrawnForTheWaterWhileItIsOutOfView)
{
    SmallTargets();
    water.Init(&tuning, "Water");
    ASSERT_EQ(water.quality, ShallowWater::Hi);
    water.AddReflectedObject(scene->GetGeomObject("Rock_01"), false);
    water.AddUnderwaterObject(scene->GetGeomObject("Grate_01"));
    // The water is first moved to x = 1000, out of the camera's view, where neither RenderTextures
    // nor Render may draw anything. Back at 0 it draws again. The frustum is updated each round so
    // visibility is judged afresh.
    for (const auto& [x, drawn] : {std::pair{1000.0f, false}, {0.0f, true}}) {
        water.waterObject->m_WorldMatrix._41 = x;
        camera->UpdateFrustum();
        ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
        holder.device->ClearDraws();
        water.RenderTextures(camera);
        water.Render();
        holder.device->EndScene();
        EXPECT_EQ(!holder.device->Draws().empty(), drawn) << "water at x " << x;
    }
}

}  // namespace
