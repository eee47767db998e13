// Materials and lights drawn on the OpenGL back end (llvmpipe) through the mesh's per-pass loop and
// compared with the formulas on the CPU: a point light read from a pack, two lights, a light map on
// coordinate set 1, the MatDiffMix blend modes and the two-map ground mix.

#include "../TextureFiles.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Scene/Light.h"
#include "Scene/Pack/PackReader.h"
#include "Utils/TuningControl.h"
#include "Utils/GraphicsDevice.h"
#include "GLDeviceSuite.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include "Engine/SceneView.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Side in pixels of the square render target every test draws into; Centre and the quarter-width
// samples come from it, e.g. 32 / 2 = 16.
constexpr UINT kMaterialTargetSize = 32;
// Identity parent for UpdateWorldMatrix, so each light keeps the transform its pack keys give it.
const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// Ten floats per vertex, in the order kFvf declares: position, normal, then texture coordinate
// sets 0 and 1.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v, u2, v2;
};
// TEX2 declares the second coordinate set (u2, v2), which is what lets a light map read set 1.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

using testing_support::Rgb;

// Fixture on the GL-backed device: each test builds a pack, makes a Material from it, draws a
// full-target quad through Draw and compares sampled pixels with a formula worked out on the CPU.
class MaterialPixels : public GLDeviceSuite<kMaterialTargetSize> {
protected:
    void SetUp() override
    {
        // Destroying the manager before recreating it over the shipped storage means each test
        // loads effects afresh instead of reusing a manager an earlier test configured.
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&shipped);
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        D3DXMATRIX identity, projection;
        D3DXMatrixIdentity(&identity);
        // A 2 x 2 orthographic box with depth 0 to 10 maps x and y in [-1, 1] onto the whole
        // target, so the quad at z = 1 covers every pixel.
        D3DXMatrixOrthoLH(&projection, 2, 2, 0, 10);
        helper->SetTransform(D3DTS_WORLD, &identity);
        helper->SetTransform(D3DTS_VIEW, &identity);
        helper->SetTransform(D3DTS_PROJECTION, &projection);
        // With depth testing off, ambient 0 and no light system, a pixel holds only what the
        // material's passes add until a test installs lights or ambient.
        helper->SetRenderState(D3DRS_ZENABLE, FALSE);
        helper->SetRenderState(D3DRS_AMBIENT, 0);
        helper->SetCurrentLightSystem(nullptr);
    }
    void TearDown() override
    {
        // Effects, the normalisation cube map and texture loading state are released so the next
        // SetUp starts without anything cached.
        EffectManager::DestroyInstance();
        ReleaseNormalizationCubeMap();
        ReleaseTextureLoadingState();
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        helper->SetCurrentLightSystem(nullptr);
        // Tests switch lights on through LightSystem; every fixed-function slot is switched off
        // here so none lights the next test's draws.
        for (DWORD i = 0; i < CGraphicsDevice::kLights; ++i)
            helper->LightEnable(i, FALSE);
    }

    // The mesh's loop: a quad at z = 1 facing the camera, each pass inside its own state level;
    // with tangents, stream 1 carries the tangent (1, 0, 0) as bump effects read it.
    void Draw(Material& material, bool tangents = false, D3DCOLOR background = 0)
    {
        // Top-left, top-right, bottom-left, bottom-right make two triangles as a strip; every
        // normal is (0, 0, -1), towards the camera, and set 1 repeats set 0.
        static const Vertex quad[4] = {{-1, 1, 1, 0, 0, -1, 0, 0, 0, 0},
                                       {1, 1, 1, 0, 0, -1, 1, 0, 1, 0},
                                       {-1, -1, 1, 0, 0, -1, 0, 1, 0, 1},
                                       {1, -1, 1, 0, 0, -1, 1, 1, 1, 1}};
        // One tangent of three floats per vertex, matching the stride bound for stream 1.
        static const float tangent[4][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
        IDirect3DVertexBuffer9* vertices = Buffer(quad, sizeof quad);
        IDirect3DVertexBuffer9* tangentBuffer = tangents ? Buffer(tangent, sizeof tangent) : nullptr;
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        // The background is the clear colour; the car overlay test passes a road grey so blended
        // passes have something beneath them.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        const int passes = material.GetPassCount();
        for (int pass = 0; pass < passes; ++pass) {
            // Each pass runs between a push and a pop, so one pass's states and textures do not
            // carry into the next; FVF and streams are rebound inside the loop for each pass.
            helper->PushStates();
            device->SetFVF(kFvf);
            device->SetStreamSource(0, vertices, 0, sizeof quad[0]);
            // Without tangents stream 1 is bound to null with stride 0.
            device->SetStreamSource(1, tangentBuffer, 0, tangents ? sizeof tangent[0] : 0);
            // BeginPass puts this pass's effect, textures and states on the device before the
            // draw.
            ASSERT_EQ(material.BeginPass(device, pass), S_OK);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            helper->PopStates();
        }
        device->EndScene();
        // Both streams are cleared before the buffers are released, so no stream still names a
        // released buffer.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        vertices->Release();
        if (tangentBuffer)
            tangentBuffer->Release();
    }

    // Samples pixel (16, 16), the middle of the quad, where the per-vertex colours of all four
    // equal corners meet.
    Rgb Centre() { return Pixel(kMaterialTargetSize / 2, kMaterialTargetSize / 2); }

    // Creates a managed write-only vertex buffer of size bytes and copies data into it; the caller
    // owns the reference and must Release it, as Draw does.
    IDirect3DVertexBuffer9* Buffer(const void* data, UINT size)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        void* bits = nullptr;
        EXPECT_EQ(buffer->Lock(0, size, &bits, 0), D3D_OK);
        std::memcpy(bits, data, size);
        buffer->Unlock();
        return buffer;
    }

    static void ExpectNear(const Rgb& got, const Rgb& want, const std::string& what)
    {
        // Three 8-bit steps, about 0.0118 per channel, allowed between the rendered pixel and the
        // CPU value.
        const float tolerance = 3.0f / 255.0f;
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }

    // Storage rooted at the shipped effects folder, next to the test data; SetUp hands it to
    // EffectManager, and it lives until after TearDown destroys the manager.
    Storage::CDiskStorage shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
};

// Appends a texture image holding raw file bytes under name; IndexTextureImages later finds images
// by these names when a material's maps list them.
void AddImage(ScenePack::Scene& pack, const char* name, const std::string& data)
{
    ScenePack::TextureImage* image = pack.add_textureimage();
    image->set_name(name);
    image->set_data(data);
}

// ARGB order: alpha 0xFF, red 0x80, green 0xC0, blue 0x40.
constexpr uint32_t kTexel = 0xFF80C040u;  // (0.502, 0.753, 0.251)
const Rgb kTexelRgb = {128 / 255.0f, 192 / 255.0f, 64 / 255.0f};

// The fixed-function point light at a vertex of the quad (normal (0, 0, -1)).
float PointLightTerm(const D3DXVECTOR3& light, const D3DXVECTOR3& vertex, float range, float a0, float a1, float a2)
{
    // Vector from the vertex to the light; with the quad's normal (0, 0, -1), N.L reduces to
    // -toLight.z / d.
    const D3DXVECTOR3 toLight = light - vertex;
    const float d = D3DXVec3Length(&toLight);
    // Beyond its range the light adds nothing.
    if (d > range)
        return 0.0f;
    // Clamped at 0, so a light behind the quad adds nothing: a lamp at z = 3 gives toLight.z = 2
    // and lambert 0.
    const float lambert = std::max(-toLight.z / d, 0.0f);
    // Example: light (0, 0, -1), vertex (1, 1, 1): d = sqrt 6 ≈ 2.449 and lambert = 2 / 2.449 ≈
    // 0.816; with a0 0.5 and a1 0.25 the divisor is ≈ 1.112, so the term is ≈ 0.734.
    return lambert / (a0 + a1 * d + a2 * d * d);
}

TEST_F(MaterialPixels, PackLightDrawsThePointLightFormulaOnAndOffAndBehind)
{
    PackWriter::PackBuilder builder;
    builder.AddTextureImage("wall.dds", texture_files::MakeDds(2, 2, 1, nullptr, kTexel));
    builder.AddMaterial({.name = "Wall", .diffuse = {0.9f, 0.8f, 1.0f, 1}, .twoSided = true,
                         .maps = {{.type = "Diffuse", .textures = {"wall.dds"}}}});
    PackWriter::LightDesc lamp{.object = {.name = "Lamp", .keys = {{0, PackWriter::Translation(0, 0, -1)}}},
                               .diffuse = {1.0f, 0.5f, 0.25f, 1}, .range = 50, .attenConst = 0.5f,
                               .attenLinear = 0.25f};
    builder.AddLight(lamp);
    // Only the name and position change: the second light keeps the lamp's colour, range and
    // attenuation but sits at z = 3, behind the quad.
    lamp.object = {.name = "Behind", .keys = {{0, PackWriter::Translation(0, 0, 3)}}};
    builder.AddLight(lamp);
    // Serialising and parsing with ParsePack sends the material and both lights through the byte
    // form a loaded pack has.
    const std::string bytes = builder.Serialize();
    ScenePack::Scene pack;
    ASSERT_TRUE(ParsePack(bytes.data(), static_cast<int>(bytes.size()), &pack));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    Material material(pack.material(0), images, table);
    // Gives the material the per-light point-light effect instead of its default one.
    material.SetEffectNameTemplate("PointLightDiffuse");

    Light light(pack.light(0));
    light.enabled = true;
    // The expected term puts this light at (0, 0, -1), its keyed translation under the identity
    // parent.
    light.UpdateWorldMatrix(&kIdentity);
    LightSystem lights;
    lights.AddLight(&light);
    // ApplyLights runs after the light is enabled and placed and before the draw, and runs again
    // after any change to the light.
    lights.ApplyLights();
    Draw(material);
    // Checked after Draw, when the effect has been chosen for the material's passes.
    ASSERT_TRUE(material.GetEffectState().IsOmniPass());

    // Every corner lies at the same distance: the interpolated colour is the corner value.
    const float term = PointLightTerm({0, 0, -1}, {1, 1, 1}, 50, 0.5f, 0.25f, 0);
    // Red: 0.502 x 0.9 x 1.0 x 0.734 ≈ 0.332; green and blue multiply texel, material diffuse, the
    // lamp's 0.5 or 0.25, and the same term.
    ExpectNear(Centre(), {kTexelRgb.r * 0.9f * 1.0f * term, kTexelRgb.g * 0.8f * 0.5f * term, kTexelRgb.b * 0.25f * term},
               "light on");

    light.enabled = false;  // as its tuning key "Enable" below 0.5 leaves it
    lights.ApplyLights();
    Draw(material);
    // With the lamp off, ambient 0 and no other light, nothing lights the quad.
    ExpectNear(Centre(), {0, 0, 0}, "tuned off");

    // A separate LightSystem holds only the light behind, so the first lamp plays no part in this
    // draw.
    Light behind(pack.light(1));
    behind.enabled = true;
    behind.UpdateWorldMatrix(&kIdentity);
    LightSystem behindLights;
    behindLights.AddLight(&behind);
    behindLights.ApplyLights();
    Draw(material);
    // At every corner N.L is negative and clamps to 0, so the result is black.
    ExpectNear(Centre(), {0, 0, 0}, "behind the surface");
}

TEST_F(MaterialPixels, ShippedEffectsMatchTheirFormulas)
{
    using texture_files::MakeDds;
    ScenePack::Scene pack;
    AddImage(pack, "tex.dds", MakeDds(2, 2, 1, nullptr, kTexel));
    // Light map: left column red-ish, right column blue-ish.
    std::string lightMap = MakeDds(2, 2, 1, nullptr, 0xFFFF8000u);
    // A DDS file has a 128-byte header (4-byte magic plus 124), then the 2 x 2 pixels of 4 bytes
    // row by row at 128, 132 / 136, 140; 132 and 140 are the right column, made (0, 0x80, 0xFF)
    // while the left stays (0xFF, 0x80, 0).
    texture_files::Put32(lightMap, 132, 0xFF0080FFu);
    texture_files::Put32(lightMap, 140, 0xFF0080FFu);
    AddImage(pack, "light.dds", lightMap);
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    // Each call builds a fresh pack holding one material with the given name and metadata, a
    // diffuse map plus a light map on set 1, and returns that material.
    auto record = [](const std::string& name, const std::string& metadata) {
        PackWriter::PackBuilder b;
        b.AddMaterial({.name = name, .diffuse = {0.6f, 0.3f, 0.8f, 1}, .twoSided = true,
                       .maps = {{.type = "Diffuse", .textures = {"tex.dds"}}, {.type = "Light", .textures = {"light.dds"}, .texCoordChannel = 1}},
                       .metadata = metadata});
        return b.Pack().material(0);
    };
    // White global ambient for this test's draws; the expected light-mapped values carry no factor
    // for the material's diffuse.
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);

    {
        // Light map on set 1: at a quarter of the width set 1 samples the left column, set 0 the
        // right one (its u runs 0 to 1 too, but the light map only reads set 1 when it should).
        Material material(record("LightMapped", ""), images, table);
        Draw(material);
        EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), "BasicDiffuseLight");
        // Left: texel x (1, 0.5, 0) gives red 0.502, green 0.753 x 0.5 ≈ 0.376 and blue 0; the
        // right column swaps the red and blue factors.
        ExpectNear(Pixel(kMaterialTargetSize / 4, kMaterialTargetSize / 2), {kTexelRgb.r * 1.0f, kTexelRgb.g * 0.5f, 0}, "light map left");
        ExpectNear(Pixel(3 * kMaterialTargetSize / 4, kMaterialTargetSize / 2), {0, kTexelRgb.g * 0.5f, kTexelRgb.b * 1.0f}, "light map right");
    }

    // The material diffuse from record, passed as a, the first operand of each blend.
    const Rgb base = {0.6f, 0.3f, 0.8f};
    // Indexed like modes; each takes a base channel a and a texel channel b. COLOR has no
    // per-channel form, so its entry is null and the else branch below computes it.
    const std::function<float(float, float)> blend[5] = {
        [](float a, float b) { return a * b; },
        [](float a, float b) { return a < 0.5f ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); },
        [](float a, float b) { return std::min(a + b, 1.0f); },
        nullptr,
        [](float a, float b) { return 1 - (1 - a) * (1 - b); },
    };
    const char* modes[5] = {"MULTIPLY", "OVERLAY", "ADD", "COLOR", "SCREEN"};
    for (int mode = 0; mode < 5; ++mode) {
        // The metadata JSON names the blend as diffuseMixMode.
        ScenePack::Material r = record(modes[mode], std::string("{\"diffuseMixMode\": \"") + modes[mode] + "\"}");
        // The light map was added last; with only the diffuse map left, the material gets
        // MatDiffMix_Diffuse.
        r.mutable_texturemap()->RemoveLast();  // the plain MatDiffMix_Diffuse
        Material material(r, images, table);
        Draw(material);
        EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), "MatDiffMix_Diffuse");
        Rgb want;
        if (blend[mode]) {
            // Per channel, e.g. MULTIPLY red 0.6 x 0.502 ≈ 0.301, OVERLAY red with a = 0.6 ≥ 0.5
            // gives 1 - 2 x 0.4 x 0.498 ≈ 0.602, ADD blue 0.8 + 0.251 clamps to 1.
            want = {blend[mode](base.r, kTexelRgb.r), blend[mode](base.g, kTexelRgb.g), blend[mode](base.b, kTexelRgb.b)};
        } else {
            // COLOR moves the texel's colour by the luminance gap to the base, weighted 0.3, 0.59,
            // 0.11: ≈ 0.029 - 0.267 + 0.060 ≈ -0.177, so want ≈ (0.325, 0.576, 0.074).
            const float shift = 0.3f * (base.r - kTexelRgb.r) + 0.59f * (base.g - kTexelRgb.g) + 0.11f * (base.b - kTexelRgb.b);
            // Each shifted channel is clamped to [0, 1].
            auto sat = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
            want = {sat(kTexelRgb.r + shift), sat(kTexelRgb.g + shift), sat(kTexelRgb.b + shift)};
        }
        ExpectNear(Centre(), want, modes[mode]);
    }
}

TEST_F(MaterialPixels, TwoPointLightsAddUp)
{
    ScenePack::Scene pack;
    AddImage(pack, "tex.dds", texture_files::MakeDds(2, 2, 1, nullptr, kTexel));
    PackWriter::PackBuilder b;
    b.AddMaterial({.name = "Two", .twoSided = true, .maps = {{.type = "Diffuse", .textures = {"tex.dds"}}}});
    // No attenuation is given for A; its expected term uses divisor 1 (a0 = 1).
    b.AddLight({.object = {.name = "A", .keys = {{0, PackWriter::Translation(0, 0, -1)}}}, .diffuse = {0.5f, 0, 0, 1},
                .range = 50});
    // B fades with distance squared only: divisor 0.1 x d squared.
    b.AddLight({.object = {.name = "B", .keys = {{0, PackWriter::Translation(0, 0, -3)}}}, .diffuse = {0, 0, 1, 1},
                .range = 50, .attenConst = 0, .attenQuad = 0.1f});
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    Material material(b.Pack().material(0), images, table);
    material.SetEffectNameTemplate("PointLightDiffuse");
    Light a(b.Pack().light(0)), c(b.Pack().light(1));
    LightSystem lights;
    // Both lights are enabled and placed before being added, then applied together.
    for (Light* l : {&a, &c}) {
        l->enabled = true;
        l->UpdateWorldMatrix(&kIdentity);
        lights.AddLight(l);
    }
    lights.ApplyLights();
    Draw(material);
    // The material draws three passes with both lights applied.
    EXPECT_EQ(material.GetPassCount(), 3);
    // ta = 0.816 / 1 ≈ 0.816.
    const float ta = PointLightTerm({0, 0, -1}, {1, 1, 1}, 50, 1, 0, 0);
    // Light at (0, 0, -3): d = sqrt 18 ≈ 4.243, lambert = 4 / 4.243 ≈ 0.943, divisor 0.1 x 18 =
    // 1.8, so tb ≈ 0.524.
    const float tb = PointLightTerm({0, 0, -3}, {1, 1, 1}, 50, 0, 0, 0.1f);
    // Red comes from A only and blue from B only, so each channel shows a single light's term;
    // green stays 0 because neither light has any.
    ExpectNear(Centre(), {kTexelRgb.r * 0.5f * ta, 0, kTexelRgb.b * tb}, "two lights");
}

// A camera looking along +z (identity view) or along world +x, Z up.
class FixedCamera : public ICameraView {
public:
    // Keeps its own copy of the view matrix.
    explicit FixedCamera(const D3DXMATRIX& view) : m_View(view) {}
    D3DXVECTOR3 GetEyePosition() const override { return {0, 0, 0}; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return m_View; }

private:
    // The one matrix that both GetViewMatrix and GetProjectionMatrix return.
    D3DXMATRIX m_View;
};

TEST_F(MaterialPixels, CubeEnvironmentAddsTheFaceTheReflectionPointsTo)
{
    using texture_files::MakeDds;
    // A distinct colour per face; the scene is Z up, so world -Z (down) is the cube's -Y face and
    // world -X its -X face.
    const char* faces[6] = {"px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"};
    // Each face differs from the others in one channel, 0x10 or 0x30 in red, green or blue, so the
    // colour added shows which face the reflection sampled.
    const uint32_t colours[6] = {0xFF100000u, 0xFF300000u, 0xFF001000u, 0xFF003000u, 0xFF000010u, 0xFF000030u};
    ScenePack::Scene pack;
    AddImage(pack, "tex.dds", MakeDds(2, 2, 1, nullptr, 0xFF404040u));
    for (int i = 0; i < 6; ++i)
        AddImage(pack, faces[i], texture_files::MakeBmp(4, 4, colours[i] & 0xFFFFFF));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    b.AddMaterial({.name = "Plain", .twoSided = true, .maps = {{.type = "Diffuse", .textures = {"tex.dds"}}}});
    b.AddMaterial({.name = "Shiny", .twoSided = true,
                   .maps = {{.type = "Diffuse", .textures = {"tex.dds"}},
                            {.type = "Environment", .textures = {faces, faces + 6}}}});
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    Material plain(b.Pack().material(0), images, table);
    // The same quad without a reflection gives the base that each case adds its face colour to.
    Draw(plain);
    const Rgb base = Centre();

    struct Case {
        const char* name;
        D3DXVECTOR3 forward;
        uint32_t face;
        float factor;  // "EnvironmentFactor": the reflection's share
    } const cases[] = {{"looking along +z", {0, 0, 1}, colours[3], 1},
                       {"looking along +x", {1, 0, 0}, colours[1], 1},
                       {"no reflection", {1, 0, 0}, colours[1], 0}};
    for (const Case& c : cases) {
        D3DXMATRIX view, world;
        // The up vector for LookAtLH must not be parallel to forward: Y when looking along z, the
        // scene's up Z otherwise.
        const D3DXVECTOR3 eye(0, 0, 0), up = c.forward.z != 0 ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &c.forward, &up);
        // Using the view's inverse as world carries the quad, laid out in view space at z = 1, to
        // the spot in front of the camera, so it fills the target whatever the view.
        D3DXMatrixInverse(&world, nullptr, &view);  // the quad stays in front of the camera
        FixedCamera camera(view);
        // The effect reads the camera through this view; it is cleared right after the draw so no
        // later draw sees a camera on the stack.
        SetCurrentCameraView(&camera);
        helper->SetTransform(D3DTS_VIEW, &view);
        helper->SetTransform(D3DTS_WORLD, &world);
        // A fresh material per case, so the EnvironmentFactor set on its technique applies to this
        // draw only.
        Material shiny(b.Pack().material(1), images, table);
        ASSERT_NE(shiny.GetTechnique(), nullptr);
        shiny.GetTechnique()->SetVector("EnvironmentFactor", c.factor, c.factor, c.factor, c.factor);
        Draw(shiny);
        SetCurrentCameraView(nullptr);
        EXPECT_EQ(shiny.GetEffectState().GetEffect().GetName(), "BasicDiffuseEnvironment");
        // Unpacks the face's 0x00RRGGBB, e.g. colours[3] 0xFF003000 gives (0, 0.188, 0).
        const Rgb face = {((c.face >> 16) & 0xFF) / 255.0f, ((c.face >> 8) & 0xFF) / 255.0f, (c.face & 0xFF) / 255.0f};
        // The reflection adds: base + factor x face, so factor 0 leaves the plain colour.
        ExpectNear(Centre(), {base.r + c.factor * face.r, base.g + c.factor * face.g, base.b + c.factor * face.b}, c.name);
    }
}

// The shader form of the shiny effect glows with the material's own colour as the fixed-function
// lighting of the plain effect does (the lighthouse lamp takes it when it becomes shiny): no light,
// no ambient, no reflection, and both show the emissive colour over the white texture.
TEST_F(MaterialPixels, TheShinyShaderFormGlowsWithTheEmissiveColourAsFixedFunctionLightingDoes)
{
    using texture_files::MakeDds;
    const char* faces[6] = {"px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"};
    ScenePack::Scene pack;
    // With a white texture the drawn colour is the lighting colour alone.
    AddImage(pack, "white.dds", MakeDds(2, 2, 1, nullptr, 0xFFFFFFFFu));
    for (const char* face : faces)
        AddImage(pack, face, texture_files::MakeBmp(4, 4, 0x808080));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    const PackWriter::Rgba glow{0.6f, 0.4f, 0.2f, 1};
    b.AddMaterial({.name = "Lamp", .emissive = glow, .twoSided = true, .maps = {{.type = "Diffuse", .textures = {"white.dds"}}}});
    b.AddMaterial({.name = "Lamp_shiny", .emissive = glow, .twoSided = true,
                   .maps = {{.type = "Diffuse", .textures = {"white.dds"}},
                            {.type = "Environment", .textures = {faces, faces + 6}}}});
    Material plain(b.Pack().material(0), images, table);
    Draw(plain);
    EXPECT_EQ(plain.GetEffectState().GetEffect().GetName(), "BasicDiffuse");
    // SetUp left ambient 0 and no lights, so the quad shows only the emissive glow.
    ExpectNear(Centre(), {0.6f, 0.4f, 0.2f}, "fixed-function lighting");
    Material shiny(b.Pack().material(1), images, table);
    ASSERT_NE(shiny.GetTechnique(), nullptr);
    // Zeroing the reflection and specular factors leaves the shader with only the emissive term.
    shiny.GetTechnique()->SetVector("EnvironmentFactor", 0, 0, 0, 0);
    shiny.GetTechnique()->SetVector("SpecularFactor", 0, 0, 0, 0);
    Draw(shiny);
    EXPECT_EQ(shiny.GetEffectState().GetEffect().GetName(), "BasicDiffuseEnvironment");
    ExpectNear(Centre(), {0.6f, 0.4f, 0.2f}, "the shiny shader form");
}

// The alpha-masked multimaterial mixes its first map (red) over its second (green) by the mask
// (0x80, about a half), clamped to the colour ramp [Min, Max] and stretched to [0, 1]; an empty or
// inverted ramp is a step at Min, never a division by zero.
TEST_F(MaterialPixels, MultiMaterialMixesItsMapsByTheRampedMask)
{
    using texture_files::MakeDds;
    ScenePack::Scene pack;
    AddImage(pack, "red.dds", MakeDds(2, 2, 1, nullptr, 0xFFFF0000u));
    AddImage(pack, "green.dds", MakeDds(2, 2, 1, nullptr, 0xFF00FF00u));
    // White with alpha 0x80: the mask is carried in the alpha channel.
    AddImage(pack, "mask.dds", MakeDds(2, 2, 1, nullptr, 0x80FFFFFFu));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    b.AddMaterial({.name = "Mixed", .twoSided = true,
                   .maps = {{.type = "Diffuse", .textures = {"red.dds"}},
                            {.type = "Diffuse2", .textures = {"green.dds"}},
                            {.type = "Alpha", .textures = {"mask.dds"}}}});
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);  // lit colour 1: the maps as they are
    // 0x80 / 255 ≈ 0.502.
    const float mask = 0x80 / 255.0f;
    const struct {
        float min, max, first;  // first: the share of the first map
    } cases[] = {{0, 1, mask}, {0.6f, 0.8f, 0}, {0.4f, 0.6f, (mask - 0.4f) / 0.2f}, {0.5f, 0.5f, 1}, {0.6f, 0.4f, 0}};
    for (const auto& c : cases) {
        // A fresh material each case, so the ColorRamp set below is the only one its technique
        // holds.
        Material mixed(b.Pack().material(0), images, table);
        mixed.SetEffectNameTemplate("MultiMaterial.*");
        ASSERT_NE(mixed.GetTechnique(), nullptr);
        EXPECT_EQ(mixed.GetEffectState().GetEffect().GetName(), "MultiMaterial");
        // x is the ramp's Min and y its Max; z and w are set to 1.
        mixed.GetTechnique()->SetVector("ColorRamp", c.min, c.max, 1, 1);
        Draw(mixed);
        // Red carries the first map's share and green the rest; blue is 0 in both maps.
        ExpectNear(Centre(), {c.first, 1 - c.first, 0}, "ramp " + std::to_string(c.min) + " " + std::to_string(c.max));
    }
}

TEST_F(MaterialPixels, FlatBumpMapLightsLikeBasicDiffuse)
{
    using texture_files::MakeDds;
    ScenePack::Scene pack;
    AddImage(pack, "tex.dds", MakeDds(2, 2, 1, nullptr, kTexel));
    AddImage(pack, "flat.dds", MakeDds(2, 2, 1, nullptr, 0xFF8080FFu));  // tangent-space (0, 0, 1)
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    const PackWriter::Rgba diffuse{0.9f, 0.7f, 0.5f, 1}, ambient{0.4f, 0.5f, 0.6f, 1};
    b.AddMaterial({.name = "Plain", .diffuse = diffuse, .ambient = ambient, .twoSided = true,
                   .maps = {{.type = "Diffuse", .textures = {"tex.dds"}}}});
    b.AddMaterial({.name = "Bumpy", .diffuse = diffuse, .ambient = ambient, .twoSided = true,
                   .maps = {{.type = "Diffuse", .textures = {"tex.dds"}}, {.type = "Bump", .textures = {"flat.dds"}}}});
    // Directional sun; its direction is set after UpdateWorldMatrix and before ApplyLights.
    b.AddLight({.object = {.name = "Sun"}, .type = ScenePack::Light::DIRECTIONAL, .diffuse = {0.8f, 0.6f, 0.4f, 1}});
    Light sun(b.Pack().light(0));
    sun.enabled = true;
    sun.UpdateWorldMatrix(&kIdentity);
    // The light travels along (0.6, 0, 0.8); against normal (0, 0, -1) the lit side gets N.L =
    // 0.8.
    sun.d3dLight.Direction = {0.6f, 0.0f, 0.8f};  // onto the quad at about 37 degrees
    LightSystem lights;
    lights.AddLight(&sun);
    lights.ApplyLights();
    // Global ambient 0x40 / 255 ≈ 0.251 per channel.
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);

    Material plain(b.Pack().material(0), images, table);
    Draw(plain);
    EXPECT_EQ(plain.GetEffectState().GetEffect().GetName(), "BasicDiffuse");
    const Rgb lit = Centre();
    // The fixed-function formula: texel x (material ambient x global ambient + diffuse x light x N.L).
    const float ga = 0x40 / 255.0f, nl = 0.8f;
    // Red: 0.502 x (0.4 x 0.251 + 0.9 x 0.8 x 0.8) ≈ 0.502 x 0.677 ≈ 0.340.
    ExpectNear(lit,
               {kTexelRgb.r * (0.4f * ga + 0.9f * 0.8f * nl), kTexelRgb.g * (0.5f * ga + 0.7f * 0.6f * nl),
                kTexelRgb.b * (0.6f * ga + 0.5f * 0.4f * nl)},
               "BasicDiffuse under the sun");

    Material bumpy(b.Pack().material(1), images, table);
    // Tangents are bound because the bump effect reads stream 1.
    Draw(bumpy, true);
    EXPECT_EQ(bumpy.GetEffectState().GetEffect().GetName(), "BasicDiffuseBump");
    // The flat bump normal matches the quad's own, so the bump effect must give BasicDiffuse's
    // pixel.
    ExpectNear(Centre(), lit, "flat bump");
}

TEST_F(MaterialPixels, TwoDiffuseMapsMixByHowMuchTheSurfaceFacesUp)
{
    using texture_files::MakeDds;
    ScenePack::Scene pack;
    AddImage(pack, "grass.dds", MakeDds(2, 2, 1, nullptr, kTexel));
    AddImage(pack, "sand.dds", MakeDds(2, 2, 1, nullptr, 0xFFE0C080u));
    // The sand texel as floats: (0.878, 0.753, 0.502).
    const Rgb sand = {0xE0 / 255.0f, 0xC0 / 255.0f, 0x80 / 255.0f};
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    b.AddMaterial({.name = "Ground", .diffuse = {0.9f, 0.7f, 0.5f, 1}, .ambient = {0.4f, 0.5f, 0.6f, 1},
                   .twoSided = true,
                   .maps = {{.type = "Diffuse", .textures = {"grass.dds"}},
                            {.type = "Diffuse2", .textures = {"sand.dds"}}}});
    b.AddLight({.object = {.name = "Sun"}, .type = ScenePack::Light::DIRECTIONAL, .diffuse = {0.8f, 0.6f, 0.4f, 1}});
    Light sun(b.Pack().light(0));
    sun.enabled = true;
    sun.UpdateWorldMatrix(&kIdentity);
    // Towards the sun: upward (+y) and towards the camera (-z); the light's direction is the
    // opposite.
    const D3DXVECTOR3 toSun(0, 0.6f, -0.8f);
    sun.d3dLight.Direction = -toSun;
    LightSystem lights;
    lights.AddLight(&sun);
    lights.ApplyLights();
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
    const float ga = 0x40 / 255.0f;

    // The quad (normal (0, 0, -1)) turned about X around its centre: its normal becomes
    // (0, sin a, -cos a); its up component weighs the first map against the second.
    struct Case {
        const char* what;
        float degrees;
        float up;
    } const cases[] = {{"facing the camera", 0, 0}, {"slope", 120, 0.5f}, {"level", 180, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float a = c.degrees * 3.14159265f / 180.0f;
        D3DXMATRIX toOrigin, turn, back, world;
        D3DXMatrixTranslation(&toOrigin, 0, 0, -1);
        D3DXMatrixRotationX(&turn, a);
        D3DXMatrixTranslation(&back, 0, 0, 1);
        // D3DX applies row-vector matrices left to right: move the quad's centre at z = 1 to the
        // origin, turn about X, move back, so the quad turns about its own centre.
        world = toOrigin * turn * back;
        helper->SetTransform(D3DTS_WORLD, &world);
        // A fresh material per case, drawn under this case's world matrix.
        Material ground(b.Pack().material(0), images, table);
        Draw(ground);
        EXPECT_EQ(ground.GetEffectState().GetEffect().GetName(), "BasicDiffuseDiffuse2");
        const D3DXVECTOR3 normal(0, std::sin(a), -std::cos(a));
        // 0 degrees: 0.8; 120 degrees: normal (0, 0.866, 0.5) gives 0.52 - 0.4 = 0.12; 180
        // degrees: -0.8 clamps to 0, leaving ambient only.
        const float nl = std::max(D3DXVec3Dot(&normal, &toSun), 0.0f);
        // A straight blend from the second map at up 0 to the first at up 1.
        auto mix = [&](float first, float second) { return second + (first - second) * c.up; };
        ExpectNear(Centre(),
                   {mix(kTexelRgb.r, sand.r) * std::min(0.4f * ga + 0.9f * 0.8f * nl, 1.0f),
                    mix(kTexelRgb.g, sand.g) * std::min(0.5f * ga + 0.7f * 0.6f * nl, 1.0f),
                    mix(kTexelRgb.b, sand.b) * std::min(0.6f * ga + 0.5f * 0.4f * nl, 1.0f)},
                   c.what);
    }
    // Puts back the identity world this test changed.
    helper->SetTransform(D3DTS_WORLD, &kIdentity);
}

// The shader effects work out Direct3D's vertex fog themselves, by the fog mode: the ground at
// depth 1 in each mode against the same draw without fog.
TEST_F(MaterialPixels, ShaderEffectsFogByTheFogMode)
{
    using texture_files::MakeDds;
    ScenePack::Scene pack;
    AddImage(pack, "grass.dds", MakeDds(2, 2, 1, nullptr, kTexel));
    AddImage(pack, "sand.dds", MakeDds(2, 2, 1, nullptr, 0xFFE0C080u));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    // White diffuse and ambient under white global ambient, so the unfogged colour is the maps'
    // mix with no light factor.
    b.AddMaterial({.name = "Ground", .diffuse = {1, 1, 1, 1}, .ambient = {1, 1, 1, 1},
                   .maps = {{.type = "Diffuse", .textures = {"grass.dds"}},
                            {.type = "Diffuse2", .textures = {"sand.dds"}}}});
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    // Fog colour (0x20, 0x40, 0xC0) in ARGB, given as floats just below.
    helper->SetRenderState(D3DRS_FOGCOLOR, 0xFF2040C0u);
    const Rgb fog = {0x20 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
    // Render states carry these floats as their raw bits in a DWORD, hence bit_cast; fog is
    // enabled for every mode but D3DFOG_NONE.
    auto fogStates = [&](DWORD mode, float density, float start, float end) {
        helper->SetRenderState(D3DRS_FOGENABLE, mode != D3DFOG_NONE);
        helper->SetRenderState(D3DRS_FOGVERTEXMODE, mode);
        helper->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(density));
        helper->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
        helper->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    };
    Material ground(b.Pack().material(0), images, table);
    fogStates(D3DFOG_NONE, 0, 0, 1);
    Draw(ground);
    ASSERT_EQ(ground.GetEffectState().GetEffect().GetName(), "BasicDiffuseDiffuse2");
    // The fog-free pixel that each fogged case is measured against.
    const Rgb clear = Centre();
    struct Case {
        const char* what;
        DWORD mode;
        float density, start, end;
        float factor;  // of the surface's own colour, at depth 1
    } const cases[] = {
        {"exponential", D3DFOG_EXP, 0.7f, 0, 1, std::exp(-0.7f)},
        {"squared exponential", D3DFOG_EXP2, 0.7f, 0, 1, std::exp(-0.49f)},
        {"linear", D3DFOG_LINEAR, 0.7f, 0.5f, 2.5f, 0.75f},
    };
    // Factors are vertex fog at depth 1: exp(-0.7) ≈ 0.497, exp(-(0.7 x 1)^2) ≈ 0.613, linear (2.5
    // - 1) / (2.5 - 0.5) = 0.75.
    for (const Case& c : cases) {
        fogStates(c.mode, c.density, c.start, c.end);
        Draw(ground);
        // The pixel keeps factor of its own colour and takes the rest from the fog colour.
        auto mix = [&](float own, float fogged) { return fogged + (own - fogged) * c.factor; };
        ExpectNear(Centre(), {mix(clear.r, fog.r), mix(clear.g, fog.g), mix(clear.b, fog.b)}, c.what);
    }
    // SetUp sets no fog state, so the test switches fog off and puts ambient back to 0 itself.
    fogStates(D3DFOG_NONE, 0, 0, 1);
    helper->SetRenderState(D3DRS_AMBIENT, 0);
}

}  // namespace

namespace {

// The vehicles' and the railway's effects under the sun of the flat-bump test: a flat bump map and
// uniform light and environment maps reduce each to a formula of its maps.
TEST_F(MaterialPixels, VehicleAndRailEffectsDrawLitAndTextured)
{
    using texture_files::MakeDds;
    ScenePack::Scene pack;
    AddImage(pack, "tex.dds", MakeDds(2, 2, 1, nullptr, kTexel));
    AddImage(pack, "flat.dds", MakeDds(2, 2, 1, nullptr, 0xFF8080FFu));
    // Light map (0xFF, 0x80, 0x40), the light values used below.
    AddImage(pack, "light.dds", MakeDds(2, 2, 1, nullptr, 0xFFFF8040u));
    AddImage(pack, "mask.dds", MakeDds(2, 2, 1, nullptr, 0x80FFFFFFu));  // lets half the reflection through
    const char* faces[6] = {"px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"};
    for (const char* face : faces)
        AddImage(pack, face, texture_files::MakeBmp(4, 4, 0x204060));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;

    using PackWriter::MapDesc;
    // Map descriptions shared by the cases, each case listing the ones its material carries.
    const MapDesc diffuseMap{.type = "Diffuse", .textures = {"tex.dds"}}, bump{.type = "Bump", .textures = {"flat.dds"}},
                  lightMap{.type = "Light", .textures = {"light.dds"}, .texCoordChannel = 1},
                  environment{.type = "Environment", .textures = {faces, faces + 6}},
                  mask{.type = "EnvAlpha", .textures = {"mask.dds"}};
    PackWriter::PackBuilder b;
    const PackWriter::Rgba diffuse{0.9f, 0.7f, 0.5f, 1}, ambient{0.4f, 0.5f, 0.6f, 1};
    b.AddLight({.object = {.name = "Sun"}, .type = ScenePack::Light::DIRECTIONAL, .diffuse = {0.8f, 0.6f, 0.4f, 1}});
    Light sun(b.Pack().light(0));
    sun.enabled = true;
    sun.UpdateWorldMatrix(&kIdentity);
    // The flat-bump test's sun: N.L = 0.8 on the quad.
    sun.d3dLight.Direction = {0.6f, 0.0f, 0.8f};
    LightSystem lights;
    lights.AddLight(&sun);
    lights.ApplyLights();
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);

    const float ga = 0x40 / 255.0f, nl = 0.8f;
    // The lit colour worked out for the flat-bump test, e.g. red ≈ 0.340.
    const Rgb lit = {kTexelRgb.r * (0.4f * ga + 0.9f * 0.8f * nl), kTexelRgb.g * (0.5f * ga + 0.7f * 0.6f * nl),
                     kTexelRgb.b * (0.6f * ga + 0.5f * 0.4f * nl)};
    const Rgb light = {1.0f, 0x80 / 255.0f, 0x40 / 255.0f};
    const float through = 0x80 / 255.0f;
    // The face colour scaled by the mask's 0x80 share, e.g. blue ≈ 0.502 x 0.376 ≈ 0.189.
    const Rgb reflected = {through * 0x20 / 255.0f, through * 0x40 / 255.0f, through * 0x60 / 255.0f};
    // want: with all maps the railway multiplies the lit colour by the light map, then adds the
    // reflection; without a light map it adds the reflection alone; vehicles equal lit, as a flat
    // bump changes nothing.
    struct Case {
        const char* what;
        const char* templateName;
        std::vector<MapDesc> maps;
        bool tangents;
        Rgb want;
    } const cases[] = {
        {"railway with all maps", "Rails", {diffuseMap, bump, lightMap, environment, mask}, true,
         {lit.r * light.r + reflected.r, lit.g * light.g + reflected.g, lit.b * light.b + reflected.b}},
        {"railway of diffuse and mask", "Rails", {diffuseMap, environment, mask}, false,
         {lit.r + reflected.r, lit.g + reflected.g, lit.b + reflected.b}},
        {"bumped vehicle", "DiffuseBump", {diffuseMap, bump}, true, lit},
        {"vehicle without bump map", "DiffuseBump", {diffuseMap}, false, lit},
    };
    for (const Case& c : cases) {
        PackWriter::PackBuilder materials;
        // A fresh builder per case, so the pack holds only this case's material and its maps.
        materials.AddMaterial({.name = c.what, .diffuse = diffuse, .ambient = ambient, .twoSided = true, .maps = c.maps});
        Material material(materials.Pack().material(0), images, table);
        // The template also names the effect the case expects the material to pick.
        material.SetEffectNameTemplate(c.templateName);
        Draw(material, c.tangents);
        EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), c.templateName) << c.what;
        ExpectNear(Centre(), c.want, c.what);
    }
}

// The cars' road overlays over a grey road: the blob shadow multiplies the road towards the tuned
// shadow colour by the blob's alpha, the head-light beam adds its glow; the glass picks its effect.
TEST_F(MaterialPixels, CarShadowDarkensTheRoadAndTheBeamLightsIt)
{
    using texture_files::MakeDds;
    ScenePack::Scene pack;
    // Black, half alpha.
    AddImage(pack, "blob.dds", MakeDds(2, 2, 1, nullptr, 0x80000000u));  // black, half alpha
    AddImage(pack, "glow.dds", MakeDds(2, 2, 1, nullptr, kTexel));
    const char* faces[6] = {"px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"};
    for (const char* face : faces)
        AddImage(pack, face, texture_files::MakeBmp(4, 4, 0x204060));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    TuningControl tuning;
    // Get returns a stored value by reference, so assigning sets the tuned value for that key.
    tuning.Get("Car.Shadows.r", 0) = 0.4509804f;
    tuning.Get("Car.Shadows.g", 0) = 0.4117647f;
    tuning.Get("Car.Shadows.b", 0) = 0.5098040f;
    tuning.Get("Car.Glass.Color.r", 0) = 0.3647059f;
    tuning.Get("Car.Glass.Color.g", 0) = 0.2313726f;
    tuning.Get("Car.Glass.Color.b", 0) = 0.3568628f;
    tuning.Get("Car.Glass.Color.a", 0) = 0.5f;

    using PackWriter::MapDesc;
    const MapDesc blob{.type = "Diffuse", .textures = {"blob.dds"}}, glow{.type = "Diffuse", .textures = {"glow.dds"}},
                  environment{.type = "Environment", .textures = {faces, faces + 6}};
    constexpr D3DCOLOR kRoad = 0xFF999999u;
    // road = 0x99 / 255 = 0.6, blobAlpha ≈ 0.502, and the beam material's alpha is 0.5.
    const float road = 0x99 / 255.0f, blobAlpha = 0x80 / 255.0f, beamAlpha = 0.5f;
    // Moves the road towards road x shadow by the blob's alpha; red: 0.6 x (1 - 0.549 x 0.502) ≈
    // 0.435.
    auto shaded = [&](float shadow) { return road * (1 + (shadow - 1) * blobAlpha); };
    struct Case {
        const char* what;
        const char* templateName;
        const char* tuning;
        std::vector<MapDesc> maps;
        float alpha;
        Rgb want;
    } const cases[] = {
        {"blob shadow", "BlobShadow", "Car.Shadows.", {blob}, 1, {shaded(0.4509804f), shaded(0.4117647f), shaded(0.5098040f)}},
        {"head-light beam", "CarBeam", "Car.Beam.", {glow}, beamAlpha,
         {road + kTexelRgb.r * beamAlpha, road + kTexelRgb.g * beamAlpha, road + kTexelRgb.b * beamAlpha}},
        {"window", "SpecularGlass", "Car.Glass.", {glow, environment}, 1, {}},
    };
    for (const Case& c : cases) {
        PackWriter::PackBuilder materials;
        // Material alpha per case: 0.5 for the beam, 1 otherwise.
        materials.AddMaterial({.name = c.what, .diffuse = {1, 1, 1, c.alpha}, .twoSided = true, .maps = c.maps});
        Material material(materials.Pack().material(0), images, table);
        material.SetEffectNameTemplate(c.templateName);
        // Hands the material the tuning values under this case's prefix before it draws.
        material.RegisterTuning(tuning, c.tuning);
        // Cleared to the road grey so each overlay blends over it.
        Draw(material, false, kRoad);
        EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), c.templateName) << c.what;
        if (std::string(c.templateName) != "SpecularGlass") {
            ExpectNear(Centre(), c.want, c.what);
        } else {
            // The tinted window is drawn over the road (its shaders compiled and ran).
            const Rgb got = Centre();
            // The channels together must differ from the road by more than 6 / 255.
            EXPECT_GT(std::abs(got.r - road) + std::abs(got.g - road) + std::abs(got.b - road), 6.0f / 255.0f) << c.what;
        }
    }
}

// The bumped per-light pass takes the light's direction per pixel: at the centre of the quad, right
// below the lamp, a flat bump map faces it fully, while the plain pass interpolates the corners' angle.
TEST_F(MaterialPixels, BumpedPointLightPassLightsPerPixel)
{
    ScenePack::Scene pack;
    AddImage(pack, "tex.dds", texture_files::MakeDds(2, 2, 1, nullptr, kTexel));
    AddImage(pack, "flat.dds", texture_files::MakeDds(2, 2, 1, nullptr, 0xFF8080FFu));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    b.AddMaterial({.name = "Plain", .twoSided = true, .maps = {{.type = "Diffuse", .textures = {"tex.dds"}}}});
    b.AddMaterial({.name = "Bumpy", .twoSided = true,
                   .maps = {{.type = "Diffuse", .textures = {"tex.dds"}}, {.type = "Bump", .textures = {"flat.dds"}}}});
    // Only a constant divisor of 2, at every distance.
    b.AddLight({.object = {.name = "Lamp", .keys = {{0, PackWriter::Translation(0, 0, -1)}}}, .diffuse = {1, 0.5f, 0.25f, 1},
                .range = 50, .attenConst = 2});
    Light lamp(b.Pack().light(0));
    lamp.enabled = true;
    lamp.UpdateWorldMatrix(&kIdentity);
    LightSystem lights;
    lights.AddLight(&lamp);
    lights.ApplyLights();

    Material plain(b.Pack().material(0), images, table);
    // Lets the material pick from the point-light effects according to its maps.
    plain.SetEffectNameTemplate("PointLight.*");
    Draw(plain);
    EXPECT_EQ(plain.GetEffectState().GetEffect().GetName(), "PointLightDiffuse");
    // 0.816 / 2 ≈ 0.408.
    const float term = PointLightTerm({0, 0, -1}, {1, 1, 1}, 50, 2, 0, 0);
    ExpectNear(Centre(), {kTexelRgb.r * term, kTexelRgb.g * 0.5f * term, kTexelRgb.b * 0.25f * term}, "plain");

    Material bumpy(b.Pack().material(1), images, table);
    bumpy.SetEffectNameTemplate("PointLight.*");
    // Tangents are bound because the bumped pass reads stream 1.
    Draw(bumpy, true);
    EXPECT_TRUE(bumpy.GetEffectState().IsOmniPass());
    EXPECT_EQ(bumpy.GetEffectState().GetEffect().GetName(), "PointLightDiffuseBump");
    // The centre (0, 0, 1) lies straight below the lamp at (0, 0, -1), so per-pixel N.L is 1 and
    // only the divisor 2 remains.
    const float facing = 1 / 2.0f;  // attenuation alone
    ExpectNear(Centre(), {kTexelRgb.r * facing, kTexelRgb.g * 0.5f * facing, kTexelRgb.b * 0.25f * facing}, "bumped");
}

}  // namespace
