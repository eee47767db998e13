/*
 * Tests for CWaterfallPond, rendered on a recording device that keeps a list of the draws made in
 * each scene. The fixture builds a flat two-triangle quad as the water surface, gives the pond a
 * camera and an effect file, and renders whole frames through Frame. It then reads effect
 * parameters back by semantic to see which values reached the compiled effect. The call order
 * matters: the effect exists only after a frame has rendered, OnLostDevice drops it, and the next
 * frame compiles it again with the values set in between. The fixture's destructor frees the
 * pond's device objects before it deletes the buffer-manager singletons.
 */
#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/WaterfallPond.h"
#include "support/LogCount.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using testing_support::LogCount;

namespace {

// One position per vertex with no other attributes, matching D3DFVF_XYZ; the stride is 3 floats,
// so 12 bytes.
struct PondVertex {
    float x, y, z;
};

class Pond : public ::testing::Test {
protected:
    // The quad spans -10 to 10 in x and y at z = 0, and its six indices make two triangles that
    // share the edge from vertex 1 to vertex 2, so faceCount is 2. Both arrays are static, so the
    // pointers placed in source stay valid for the life of the program.
    Pond() : camera("PondCamera")
    {
        static const PondVertex quad[4] = {{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}, {10, 10, 0}};
        static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        WaterSurfaceObject::Source source;
        D3DXMatrixIdentity(&source.world);
        source.fvf = D3DFVF_XYZ;
        source.stride = sizeof(PondVertex);
        source.vertexCount = 4;
        source.faceCount = 2;
        source.vertices = reinterpret_cast<const uint8_t*>(quad);
        // 4 vertices of 12 bytes give 48 bytes, and 6 uint16_t indices give 12 bytes.
        source.vertexBytes = sizeof quad;
        source.indices = indices;
        source.indexBytes = sizeof indices;
        pond.surface.Build(source);
        pond.camera = &camera;
        pond.effectFileName = "JapaneseWater.fx";
    }
    // The destructor body runs before the members are destroyed, so holder's device is still alive
    // here. The stream and index bindings are cleared before the buffer managers are deleted, so
    // no binding outlives them.
    ~Pond() override
    {
        pond.OnLostDevice();
        pond.surface = WaterSurfaceObject();
        holder.device->SetStreamSource(0, nullptr, 0, 0);
        holder.device->SetIndices(nullptr);
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
    }

    // Draws of one frame.
    size_t Frame()
    {
        // The recorded draws are cleared first, so the returned count covers only this frame.
        holder.device->ClearDraws();
        EXPECT_EQ(holder.device->BeginScene(), D3D_OK);
        pond.Render();
        holder.device->EndScene();
        return holder.device->Draws().size();
    }

    // Returns (-1, -1, -1, -1) when no effect is compiled, so a missing effect fails the
    // comparison instead of being dereferenced.
    D3DXVECTOR4 Vector(const char* semantic) const
    {
        D3DXVECTOR4 v(-1, -1, -1, -1);
        ID3DXEffect* effect = pond.GetEffect();
        if (effect)
            effect->GetVector(effect->GetParameterBySemantic(nullptr, semantic), &v);
        return v;
    }

    // Declared first, so it is constructed before camera and pond and destroyed after them.
    RecordingDeviceHolder holder;
    CSimpleCamera camera;
    CWaterfallPond pond;
};

// With no options set, only the refraction define is present. With all options set, the order is
// planar specular, light-source specular, refraction, reflection depth, no matter the order in
// which the flags were set.
TEST_F(Pond, DefinesFollowTheOptionsInTheirOrder)
{
    EXPECT_EQ(pond.Defines(), std::vector<std::string>{"USE_REFRACTION_TEXTURE"});
    pond.specularPlanar = pond.specularLightSource = pond.reflectionDepthEnabled = true;
    EXPECT_EQ(pond.Defines(), (std::vector<std::string>{"USE_SPECULAR_PLANAR_TEXTURE", "USE_SPECULAR_LIGHTSOURCE",
                                                        "USE_REFRACTION_TEXTURE", "USE_REFLECTION_DEPTH_TEXTURE"}));
}

// The one draw carries the quad's 2 faces and the FVF given to Build.
TEST_F(Pond, TheFirstFrameCompilesAndDrawsTheSurfaceOncePerPass)
{
    EXPECT_EQ(Frame(), 1u);
    ASSERT_NE(pond.GetEffect(), nullptr) << pond.GetEffectErrors();
    EXPECT_FALSE(pond.needsPrepare);
    EXPECT_EQ(holder.device->Draws()[0].PrimitiveCount, 2u);
    EXPECT_EQ(holder.device->Draws()[0].FVF, static_cast<DWORD>(D3DFVF_XYZ));
}

// Set after the effect exists, the values reach it at once. The scale's x and y are halved (1
// becomes 0.5) while z and w pass through. The shift's y is negated: (0.25, 0.5) arrives as (0.25,
// -0.5).
TEST_F(Pond, ProjectionScaleAndShiftReachTheEffectHalvedAndFlipped)
{
    Frame();
    pond.SetProjectionScale(1, 1, 1, 1);
    pond.SetProjectionShift(0, 0);
    EXPECT_EQ(Vector("ProjectionScale"), D3DXVECTOR4(0.5f, 0.5f, 1, 1));
    EXPECT_EQ(Vector("ProjectionShift"), D3DXVECTOR4(0, 0, 0, 0));
    pond.SetProjectionShift(0.25f, 0.5f);
    EXPECT_EQ(Vector("ProjectionShift"), D3DXVECTOR4(0.25f, -0.5f, 0, 0));
}

// Values set while no effect exists are kept and applied by the next compile. BumpCorrection keeps
// its x and y but arrives with z = 0.5 and w = 0, whatever was passed for them.
TEST_F(Pond, ALostDeviceRecompilesWithTheValuesTunedMeanwhile)
{
    pond.SetValue(CWaterfallPond::FresnelPow, 3.0f);
    Frame();
    EXPECT_EQ(Vector("FresnelPow").x, 3.0f);
    pond.OnLostDevice();
    EXPECT_EQ(pond.GetEffect(), nullptr);
    pond.SetValue(CWaterfallPond::FresnelPow, 5.0f);
    pond.SetValue(CWaterfallPond::BumpCorrection, D3DXVECTOR4(0.25f, 0.75f, 9, 9));
    pond.SetValue(CWaterfallPond::RefractFogColor, D3DXVECTOR4(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(Vector("FresnelPow").x, 5.0f);
    EXPECT_EQ(Vector("BumpCorrection"), D3DXVECTOR4(0.25f, 0.75f, 0.5f, 0));
    EXPECT_EQ(Vector("RefractFogColor"), D3DXVECTOR4(0.1f, 0.2f, 0.3f, 1));
}

// A light system with no lights is logged once, specularLightSource is cleared and needsPrepare is
// set. The next frame therefore compiles without LightPosition, and the third frame logs nothing
// new.
TEST_F(Pond, ALightSystemWithoutLightsIsReportedOnceAndTheLightPassDropped)
{
    LightSystem lights;
    pond.lightSystem = &lights;
    pond.specularLightSource = true;
    const std::string message = "hasn't light sources";
    const size_t before = LogCount(message);
    auto readsTheLight = [this] {
        return pond.GetEffect() && pond.GetEffect()->GetParameterBySemantic(nullptr, "LightPosition");
    };
    EXPECT_EQ(Frame(), 1u);  // the highlight is part of the one pass
    EXPECT_TRUE(readsTheLight());
    EXPECT_EQ(LogCount(message), before + 1);
    EXPECT_FALSE(pond.specularLightSource);
    EXPECT_TRUE(pond.needsPrepare);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_FALSE(readsTheLight());
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(LogCount(message), before + 1);
}

// Without a light system, the message is logged once and the surface is still drawn.
TEST_F(Pond, WithoutALightSystemTheLightPassIsDroppedWithItsMessage)
{
    pond.specularLightSource = true;
    const size_t before = LogCount("WaterfallPond need to set light system");
    Frame();
    EXPECT_EQ(LogCount("WaterfallPond need to set light system"), before + 1);
    EXPECT_EQ(Frame(), 1u);
}

// The effect is compiled without the reflection lookup that the mix's factor leaves unseen, and
// without the third bump layer at low quality; a factor that moves into or out of an end of the
// mix compiles it again on the next frame, one that stays does not.
TEST_F(Pond, TheFactorOfTheReflectionMixAndTheQualityPickTheLookupsCompiled)
{
    // A factor of exactly 0 adds the planar-only define and exactly 1 adds the cubemap-only
    // define. A change recompiles only when it enters or leaves one of those two values. 2 and -1
    // are neither, so going from 2 to -1 keeps the effect. Low quality adds the two-layer define
    // after any reflection define.
    const char* const cubeOnly = "USE_CUBEMAP_REFLECTION_ONLY";
    const char* const planarOnly = "USE_PLANAR_REFLECTION_ONLY";
    const struct {
        float from, to;
        bool lowQuality;
        const char* extra;  // the define the factor "to" adds, or null
        bool recompiles;
    } cases[] = {
        {0.5f, 0.0f, false, planarOnly, true}, {0.5f, 1.0f, false, cubeOnly, true},
        {0.0f, 1.0f, false, cubeOnly, true},   {1.0f, 0.25f, false, nullptr, true},
        {0.5f, 0.25f, false, nullptr, false},  {2.0f, -1.0f, false, nullptr, false},
        {0.0f, 0.0f, true, planarOnly, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // Each case starts from a fresh compile made with its "from" factor.
        pond.OnLostDevice();
        pond.lowQuality = c.lowQuality;
        pond.SetValue(CWaterfallPond::PlanarVsCubemapFactor, c.from);
        Frame();
        ASSERT_NE(pond.GetEffect(), nullptr) << pond.GetEffectErrors();
        pond.SetValue(CWaterfallPond::PlanarVsCubemapFactor, c.to);
        EXPECT_EQ(pond.needsPrepare, c.recompiles);
        EXPECT_EQ(Vector("PlanarVsCubemapFactor").x, c.to);  // given at once all the same
        // The expected list is the option defines, then the reflection define if any, then the
        // low-quality define, in that order.
        std::vector<std::string> expected = pond.Defines();
        if (c.extra)
            expected.emplace_back(c.extra);
        if (c.lowQuality)
            expected.emplace_back("USE_TWO_BUMP_LAYERS");
        EXPECT_EQ(pond.EffectDefines(), expected);
        EXPECT_EQ(Frame(), 1u);
        EXPECT_FALSE(pond.needsPrepare);
        EXPECT_EQ(Vector("PlanarVsCubemapFactor").x, c.to);
    }
}

// A file that cannot be read counts as a failed compile: it is logged once and nothing is drawn.
// needsPrepare is cleared, so later frames neither retry nor log again.
TEST_F(Pond, AnUnreadableEffectIsAFailedCompileAndNothingIsDrawn)
{
    pond.effectFileName = "NoSuchWater.fx";
    const size_t before = LogCount("FAILED to compile effect NoSuchWater.fx");
    EXPECT_EQ(Frame(), 0u);
    EXPECT_EQ(pond.GetEffect(), nullptr);
    EXPECT_EQ(LogCount("FAILED to compile effect NoSuchWater.fx"), before + 1);
    EXPECT_FALSE(pond.needsPrepare);  // no retry every frame
    EXPECT_EQ(Frame(), 0u);
    EXPECT_EQ(LogCount("FAILED to compile effect NoSuchWater.fx"), before + 1);
}

// With the stencil test off, the frame leaves STENCILFUNC as it was. With it on, the pond sets
// GREATER with reference 1, which passes only where 1 is greater than the stencil value, that is,
// where the value is 0 under a full mask. The cache is a singleton, so the test turns stenciling
// off again at the end.
TEST_F(Pond, WithTheStencilTestOnTheSurfaceKeepsToStencilZero)
{
    CGraphicsDevice* cache = CGraphicsDevice::Instance();
    cache->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    cache->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    Frame();
    EXPECT_EQ(cache->GetRenderState(D3DRS_STENCILFUNC), static_cast<DWORD>(D3DCMP_ALWAYS));
    cache->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    Frame();
    EXPECT_EQ(cache->GetRenderState(D3DRS_STENCILFUNC), static_cast<DWORD>(D3DCMP_GREATER));
    EXPECT_EQ(cache->GetRenderState(D3DRS_STENCILREF), 1u);
    cache->SetRenderState(D3DRS_STENCILENABLE, FALSE);
}

// LoadParameters with false creates the Water keys holding their defaults, but not the low-quality
// attenuation keys or Fog.WaterDensity. Displ_3Y lands in bumpSpeed[2].y, and the defaults reach
// the effect on the first frame: FresnelPow 3, ProjectionScale halved to (0.5, 0.5, 1, 1).
TEST_F(Pond, SetUpCreatesTheWaterKeysWithDefaultsThatReachTheEffect)
{
    TuningControl tuning;
    pond.specularLightSource = true;
    pond.LoadParameters("Water", &tuning, false);
    const std::pair<const char*, float> keys[] = {
        {"Water.Bump.TexCoord.Displ_3Y", 0.1f}, {"Water.Bump.TexCoord.Tile", 5},
        {"Water.Bump.Attenuation_HiQuality.Max", 100000}, {"Water.Refraction.DepthFactor", 0.0002f},
        {"Water.Refraction.FogColor.G", 1}, {"Water.Refraction.ShadeColor.G", 1}, {"Water.Refraction.Attenuation", 0},
        {"Water.Reflection.PlanarVsCubemapFactor", 2}, {"Water.ProjectionScale.W", 1}, {"Water.Specular.Power", 40},
        {"Water.WireframeMode", 0}, {"Water.ClipPlaneShift", 0}};
    for (const auto& [key, value] : keys) {
        EXPECT_TRUE(tuning.HasParameter(key)) << key;
        EXPECT_EQ(tuning.Get(key, -1), value) << key;
    }
    for (const char* absent : {"Fog.WaterDensity", "Water.Diffuse.Alpha", "Water.Bump.Attenuation_LowQuality.Min"})
        EXPECT_FALSE(tuning.HasParameter(absent)) << absent;
    EXPECT_EQ(pond.bumpSpeed[2].y, 0.1f);
    EXPECT_EQ(pond.depthFactor, 0.0002f);
    Frame();
    EXPECT_EQ(Vector("BumpTexCoordTile").x, 5.0f);
    EXPECT_EQ(Vector("FresnelPow").x, 3.0f);
    EXPECT_EQ(Vector("ProjectionScale"), D3DXVECTOR4(0.5f, 0.5f, 1, 1));
    EXPECT_EQ(Vector("RefractFogColor"), D3DXVECTOR4(0, 1, 0, 1));
}

// A changed key followed by CallParameterLinks reaches the live effect without a recompile, since
// the effect pointer stays the same. WireframeMode turns wireframe on only above 0.5: 0.5 leaves
// it off and 0.51 turns it on.
TEST_F(Pond, ATunedValueReachesTheEffectAtOnceWithoutARecompile)
{
    TuningControl tuning;
    pond.LoadParameters("Water", &tuning, false);
    Frame();
    ID3DXEffect* compiled = pond.GetEffect();
    tuning.Get("Water.Bump.TexCoord.Tile", 0) = 50;
    tuning.CallParameterLinks("Water.Bump.TexCoord.Tile");
    EXPECT_EQ(Vector("BumpTexCoordTile").x, 50.0f);
    tuning.Get("Water.WireframeMode", 0) = 0.5f;
    tuning.CallParameterLinks("Water.WireframeMode");
    EXPECT_FALSE(pond.wireframe);
    tuning.Get("Water.WireframeMode", 0) = 0.51f;
    tuning.CallParameterLinks("Water.WireframeMode");
    EXPECT_TRUE(pond.wireframe);
    EXPECT_EQ(pond.GetEffect(), compiled);
}

// Every compile loads the keys again: the links are replaced, not added to, and the values tuned
// meanwhile reach the new effect.
TEST_F(Pond, LoadingTheKeysAgainReplacesTheEarlierLinks)
{
    TuningControl tuning;
    pond.LoadParameters("Water", &tuning, false);
    Frame();
    pond.OnLostDevice();
    tuning.Get("Water.Reflection.FresnelPow", 0) = 7;
    Frame();  // Prepare loads the keys again before it compiles
    EXPECT_EQ(Vector("FresnelPow").x, 7.0f);
    pond.LoadParameters("Other", &tuning, false);
    tuning.Get("Water.Reflection.FresnelPow", 0) = 9;
    tuning.CallParameterLinks("Water.Reflection.FresnelPow");
    EXPECT_EQ(Vector("FresnelPow").x, 3.0f);  // the other prefix's default, not the old key
    pond.lowQuality = true;
    pond.LoadParameters("Water", &tuning, true);
    EXPECT_EQ(tuning.Get("Water.Bump.Attenuation_LowQuality.Max", -1), 100000.0f);
    EXPECT_TRUE(tuning.HasParameter("Fog.WaterDensity"));
    EXPECT_EQ(Vector("FresnelPow").x, 9.0f);
}

// The froth inputs come as a pair: with both, the pond makes a material that projects the froth
// texture in white and links the froth camera's keys; with one of them, neither.
TEST_F(Pond, TheFrothMaterialAndCameraKeysComeOnlyWithBothFrothInputs)
{
    // The froth texture is made on the recording device and released after all cases.
    IDirect3DTexture9* froth = nullptr;
    ASSERT_EQ(holder.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &froth, nullptr), D3D_OK);
    CRenderToTexture target;
    const struct {
        bool texture, target;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "texture " << c.texture << ", target " << c.target);
        CWaterfallPond other;
        other.effectFileName = pond.effectFileName;
        other.frothTexture = c.texture ? froth : nullptr;
        other.frothTarget = c.target ? &target : nullptr;
        TuningControl tuning;
        // The key is preset to 0.25 before LoadParameters, and the pond takes that value instead
        // of writing its default over it.
        tuning.Get("Water.Froth.Camera.ShiftY", 0.25f);
        other.LoadParameters("Water", &tuning, false);
        // Prepare is called directly, with no frame drawn.
        other.Prepare();
        const bool both = c.texture && c.target;
        EXPECT_EQ(tuning.HasParameter("Water.Froth.Camera.Width"), both);
        ASSERT_EQ(other.frothMaterial != nullptr, both);
        // The material is read only after OnLostDevice, so the test also expects it to survive a
        // lost device.
        other.OnLostDevice();
        if (!both)
            continue;
        EXPECT_EQ(tuning.Get("Water.Froth.Camera.Height", -1), 512.0f);
        EXPECT_EQ(other.frothCamera.width, 512.0f);
        EXPECT_EQ(other.frothCamera.shiftY, 0.25f);
        Material& material = *other.frothMaterial;
        EXPECT_EQ(material.GetName(), "FrothProjectionMaterial");
        const D3DMATERIAL9& colors = material.GetD3DMaterial();
        for (const D3DCOLORVALUE& white : {colors.Diffuse, colors.Ambient})
            EXPECT_TRUE(white.r == 1 && white.g == 1 && white.b == 1 && white.a == 1);
        for (const D3DCOLORVALUE& black : {colors.Specular, colors.Emissive})
            EXPECT_TRUE(black.r == 0 && black.g == 0 && black.b == 0 && black.a == 0);
        MaterialEffect& state = material.GetEffectState();
        EXPECT_TRUE(state.GetSlot(MaterialEffect::kProjection).present);
        EXPECT_EQ(state.GetProjectionMap().GetFrames(), std::vector<IDirect3DBaseTexture9*>{froth});
    }
    froth->Release();
}

// Each compile loads the depth effect again: its bindings are made anew, not appended.
TEST_F(Pond, TheDepthTextureKeepsFourBindingsOverReloadsAndClipsAtTheWaterLevel)
{
    TuningControl tuning;
    // With the water at z = 2 and a shift of 0.3, the plane is (0, 0, -1, 2.3): -z + 2.3 >= 0.
    pond.waterPosition = D3DXVECTOR3(5, 6, 2);
    pond.LoadParameters("Water", &tuning, false);
    tuning.Get("Water.ClipPlaneShift", 0) = 0.3f;
    tuning.CallParameterLinks("Water.ClipPlaneShift");
    const D3DXPLANE plane = pond.GetClipPlane();
    EXPECT_EQ(plane.c, -1.0f);
    EXPECT_NEAR(plane.d, 2.3f, 1e-6f);  // keeps z <= 2.3
    const size_t missing = LogCount("Can't find WaterDepth effect");
    Frame();
    EXPECT_TRUE(pond.depthEnabled);
    EXPECT_EQ(LogCount("Can't find WaterDepth effect"), missing);
    EXPECT_EQ(pond.GetDepthBindingCount(), 4u);
    // Two losses, each followed by a recompile, must still leave exactly four bindings.
    for (int loss = 0; loss < 2; ++loss) {
        pond.OnLostDevice();
        Frame();
    }
    EXPECT_EQ(pond.GetDepthBindingCount(), 4u);
    ASSERT_NE(pond.GetEffect(), nullptr);
    IDirect3DBaseTexture9* depth = nullptr;
    // GetTexture adds a reference, which the test releases below.
    pond.GetEffect()->GetTexture(pond.GetEffect()->GetParameterBySemantic(nullptr, "TextureDepth"), &depth);
    EXPECT_EQ(depth, pond.GetDepthTarget().GetTexture());
    if (depth)
        depth->Release();
}

}  // namespace
