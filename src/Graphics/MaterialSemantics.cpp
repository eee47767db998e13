// Semantic variables, map variables and pass application of materials, OmniPass light passes and
// the shared normalization cube map.

#include "Graphics/Material.h"

#include "Engine/SceneView.h"
#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/DXErr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// The values equal the numbers in SemanticNames and select the case in WriteSemantic; 19 is not
// assigned.
enum Semantic {
    kWorldViewProjection = 0,
    kViewProjection = 1,
    kWorldView = 2,
    kWorld = 3,
    kInverseWorld = 4,
    kEyePosition = 5,
    kTextureFactor = 6,
    kInverseTransposeWorld = 7,
    kNormalizationCubeMap = 8,
    kLightPosition = 9,
    kLightRangeValues = 10,
    kLightMaterialAmbient = 11,
    kLightMaterialDiffuse = 12,
    kLightMaterialSpecular = 13,
    kMaterialDiffuse = 14,
    kEnvironmentType = 15,
    kInverseTransposeWorldView = 16,
    kSpecularType = 17,
    kInverseTransposeView = 18,
    kFogColor = 20,
    kFogDensity = 21,
    kFogLinearParameters = 22,
    kAmbient = 23,
    kAmbientColor = 24,
    kLightRange = 25,
    kLightDirection = 26,
    kShaderLightParameters = 27,
    kTime = 28,
    kProjectionMatrix = 29,
    kView = 30,
    kDepthBias = 31,
    kClipPlane = 32,
    kFogParams = 33,
    kTextureFactorColor = 34,  // the device's texture factor (an object's override), as a colour
    kMaterialEmissive = 35,    // the material's own glow, which fixed-function lighting adds
};

// Semantics whose values can differ from one draw of a pass to the next within a frame: the
// object's world matrix, the lights left on for it, the clock, and the clip plane the device
// converts at a draw. The others read the view and states that stay as they are between objects.
bool ChangesPerDraw(int semantic)
{
    // ApplyObjectValues rewrites only the semantics for which this returns true; the rest are
    // written by UpdateSemanticVariables when a pass is applied.
    switch (semantic) {
    case kWorldViewProjection:
    case kWorldView:
    case kWorld:
    case kInverseWorld:
    case kInverseTransposeWorld:
    case kInverseTransposeWorldView:
    case kLightPosition:
    case kLightRangeValues:
    case kLightMaterialAmbient:
    case kLightMaterialDiffuse:
    case kLightMaterialSpecular:
    case kLightRange:
    case kLightDirection:
    case kShaderLightParameters:
    case kTime:
    case kClipPlane: return true;
    default: return false;
    }
}

const std::map<std::string, int>& SemanticNames()
{
    // The numbers must match the Semantic enum. Iteration follows std::map's alphabetical key
    // order, so BindSemanticVariables appends bindings alphabetically, not by number.
    static const std::map<std::string, int> names = {
        {"WorldViewProjectionMatrix", 0},   {"ViewProjectionMatrix", 1},
        {"WorldViewMatrix", 2},             {"WorldMatrix", 3},
        {"InverseWorldMatrix", 4},          {"EyePosition", 5},
        {"TextureFactor", 6},               {"InverseTransposeWorldMatrix", 7},
        {"NormalizationCubeMap", 8},        {"LightPosition", 9},
        {"LightRangeValues", 10},           {"LightMaterialAmbient", 11},
        {"LightMaterialDiffuse", 12},       {"LightMaterialSpecular", 13},
        {"MaterialDiffuse", 14},            {"EnvironmentType", 15},
        {"InverseTransposeWorldViewMatrix", 16}, {"SpecularType", 17},
        {"InverseTransposeViewMatrix", 18}, {"FogColor", 20},
        {"FogDensity", 21},                 {"FogLinearParameters", 22},
        {"Ambient", 23},                    {"AmbientColor", 24},
        {"LightRange", 25},                 {"LightDirection", 26},
        {"ShaderLightParameters", 27},      {"Time", 28},
        {"ProjectionMatrix", 29},           {"ViewMatrix", 30},
        {"DepthBias", 31},                  {"ClipPlane", 32},
        {"FogParams", 33},                  {"TextureFactorColor", 34},
        {"MaterialEmissive", 35},
    };
    return names;
}

float StateFloat(CGraphicsDevice* helper, D3DRENDERSTATETYPE state)
{
    // Float render states keep the float's bits in the DWORD; memcpy reinterprets them without a
    // numeric conversion.
    const DWORD bits = helper->GetRenderState(state);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void ColorToFloats(DWORD color, float out[4])
{
    // Splits a packed ARGB colour into r, g, b, a order. For example, 0x80FF4000 gives 1.0, 0.251,
    // 0.0, 0.502.
    out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(color & 0xFF) / 255.0f;
    out[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
}

void SetTransposed(EffectVariable& variable, const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    variable.SetMatrix(t);
}

// A singular matrix yields identity rather than an undefined result.
D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX out;
    if (!D3DXMatrixInverse(&out, nullptr, &m))
        D3DXMatrixIdentity(&out);
    return out;
}

// The k-th enabled device light slot, or -1.
int EnabledSlot(const CGraphicsDevice* helper, int k)
{
    // Only enabled slots are counted, because the post-decrement runs only after the enabled test
    // passes. For example, with slots 1 and 4 enabled, k 0 gives 1, k 1 gives 4 and k 2 gives -1.
    if (k < 0)
        return -1;
    for (DWORD slot = 0; slot < CGraphicsDevice::kLights; ++slot)
        if (helper->GetLightRecord(slot).enabled && k-- == 0)
            return static_cast<int>(slot);
    return -1;
}

// Packs -1/range, -1/smooth, range/smooth + 1 and its reciprocal. The sum is formed in double and
// clamped to FLT_MAX before the float cast, so a huge ratio cannot become infinity in out[2]. For
// example, range 10 and smooth 2 give -0.1, -0.5, 6 and about 0.1667 when FiniteQuotient returns
// the plain quotient.
void ShaderLightParameters(float range, float smooth, float out[4])
{
    const double rs = static_cast<double>(FiniteQuotient(range, smooth)) + 1.0;
    out[0] = FiniteQuotient(-1.0, range);
    out[1] = FiniteQuotient(-1.0, smooth);
    out[2] = static_cast<float>(std::min<double>(rs, FLT_MAX));
    out[3] = FiniteQuotient(1.0, rs);
}

// One cube texture is shared by every material and created on first request. The failure flag
// stops further creation attempts until ReleaseNormalizationCubeMap clears it.
IDirect3DCubeTexture9* g_pNormalizationCube = nullptr;
bool g_bNormalizationCubeFailed = false;

// Each texel stores the unit direction through u = i/128 - 1, v = j/128 - 1 on its face, with each
// component mapped from -1..1 to 0..255 in red, green and blue; the top byte stays 0. Faces follow
// the D3DCUBEMAP_FACES order +X, -X, +Y, -Y, +Z, -Z. For example, on face 0 i = j = 128 gives
// direction (1, 0, 0) and texel 0x00FF8080.
bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube)
{
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        const HRESULT hr = cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0);
        // A lock failure stops the fill with false; faces filled before it stay filled.
        if (FAILED(hr)) {
            LogPrintf(g_Log, "Failed to lock normalization cube map: %s\n", DXGetErrorString(hr));
            return false;
        }
        for (int j = 0; j < 256; ++j) {
            // Rows are addressed through Pitch because a locked row may be longer than 256 texels
            // of 4 bytes.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + j * locked.Pitch);
            for (int i = 0; i < 256; ++i) {
                const float u = static_cast<float>(i) / 128.0f - 1.0f;
                const float v = static_cast<float>(j) / 128.0f - 1.0f;
                D3DXVECTOR3 d;
                switch (face) {
                case 0: d = D3DXVECTOR3(1, -v, -u); break;
                case 1: d = D3DXVECTOR3(-1, -v, u); break;
                case 2: d = D3DXVECTOR3(u, 1, v); break;
                case 3: d = D3DXVECTOR3(u, -1, -v); break;
                case 4: d = D3DXVECTOR3(u, -v, 1); break;
                default: d = D3DXVECTOR3(-u, -v, -1); break;
                }
                D3DXVec3Normalize(&d, &d);
                // Clamps to 0..255 with rounding: 1 maps to 255, 0 to 128 and -1 to 0.
                auto toByte = [](float c) -> uint32_t {
                    const float m = (c + 1.0f) * 0.5f;
                    if (m >= 1.0f)
                        return 255;
                    return m > 0.0f ? static_cast<uint32_t>(m * 255.0f + 0.5f) : 0;
                };
                row[i] = (toByte(d.x) << 16) | (toByte(d.y) << 8) | toByte(d.z);
            }
        }
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    return true;
}

IDirect3DCubeTexture9* GetNormalizationCubeMap(IDirect3DDevice9* device)
{
    // A cached cube is returned even if its fill failed; null comes back after a failed creation
    // or without a device.
    if (g_pNormalizationCube || g_bNormalizationCubeFailed || !device)
        return g_pNormalizationCube;
    const HRESULT hr = device->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &g_pNormalizationCube,
                                                 nullptr);
    if (FAILED(hr)) {
        g_pNormalizationCube = nullptr;
        g_bNormalizationCubeFailed = true;
        LogPrintf(g_Log, "Failed to create normalization cube map: %s\n", DXGetErrorString(hr));
        return nullptr;
    }
    // Six faces of 256 by 256 four-byte texels come to 1,572,864 bytes.
    CGraphicsDevice::Instance()->TrackCreatedTextureMemory(6 * 256 * 256 * 4);
    // A failed fill keeps the partly filled texture but marks the failure.
    if (!FillNormalizationCubeMap(g_pNormalizationCube))
        g_bNormalizationCubeFailed = true;
    return g_pNormalizationCube;
}

}  // namespace

// Releases the shared cube and clears the failure flag, so the next request tries to create it
// again.
void ReleaseNormalizationCubeMap()
{
    if (g_pNormalizationCube)
        g_pNormalizationCube->Release();
    g_pNormalizationCube = nullptr;
    g_bNormalizationCubeFailed = false;
}

// ---- Map bindings -------------------------------------------------------------------------------

void MapVariableBinding::Bind(Technique& technique, const std::string& mapName)
{
    // Suffix i sets presence bit i. For map name Bump, the variables Bump, BumpTexCoordIndex,
    // BumpTransformMatrix, BumpTransformFlags, BumpAddressU and BumpAddressV are checked; if only
    // the first two are used, m_Presence is 3. The stored pointers come from the technique, so a
    // binding is rebuilt whenever the technique changes.
    static const char* const kSuffixes[6] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU",
                                             "AddressV"};
    m_Presence = 0;
    for (int i = 0; i < 6; ++i) {
        const std::string name = mapName + kSuffixes[i];
        if (technique.IsVariableUsed(name)) {
            m_Presence |= static_cast<uint8_t>(1u << i);
            m_Variables[static_cast<size_t>(i)] = technique.GetVariable(name).get();
        } else {
            m_Variables[static_cast<size_t>(i)] = nullptr;
        }
    }
}

void MapVariableBinding::Apply(Map& map, bool force)
{
    // A map counts as animated when it has frames and either a positive frame rate or a fixed
    // frame of 0 or more.
    const bool animated = map.HasFrames() && (map.GetFrameRate() > 0.0f || map.GetFixedFrame() >= 0);
    // Animated maps are written every time. TakeChanged is evaluated only for maps that are not
    // animated, but then even when force is set, so a forced write also consumes the change flag.
    if (!animated && !map.TakeChanged() && !force)
        return;
    // With no variable bound nothing is written, though the change flag has already been taken.
    if (!m_Presence)
        return;
    if (m_Presence & 1)
        m_Variables[0]->SetTexture(map.GetCurrentTexture());
    if (m_Presence & 2)
        m_Variables[1]->SetInt(static_cast<uint32_t>(map.GetTexCoordIndex()));
    if (m_Presence & 4)
        m_Variables[2]->SetMatrix(map.GetTransform());
    if (m_Presence & 8)
        m_Variables[3]->SetInt(map.GetTextureTransformFlags());
    if (m_Presence & 16)
        m_Variables[4]->SetInt(static_cast<uint32_t>(map.GetAddressU()));
    if (m_Presence & 32)
        m_Variables[5]->SetInt(static_cast<uint32_t>(map.GetAddressV()));
}

void MaterialEffect::BindMapVariables()
{
    // Every slot gets a binding, present or not; only present maps get a refreshed transform and a
    // forced first write.
    m_MapBindings = {};
    for (int i = 0; i < kSlotCount; ++i) {
        MapSlot& slot = m_Slots[static_cast<size_t>(i)];
        m_MapBindings[static_cast<size_t>(i)].Bind(*m_pCurrentTechnique, slot.name);
        if (slot.present) {
            slot.map->UpdateTransform();
            m_MapBindings[static_cast<size_t>(i)].Apply(*slot.map, true);
        }
    }
}

// Writes only present maps, and of those only what changed or is animated, then refreshes every
// semantic variable for the given light slot.
void MaterialEffect::UpdateMapVariables(int lightIndex)
{
    for (int i = 0; i < kSlotCount; ++i) {
        MapSlot& slot = m_Slots[static_cast<size_t>(i)];
        if (!slot.present)
            continue;
        slot.map->UpdateTransform();
        m_MapBindings[static_cast<size_t>(i)].Apply(*slot.map, false);
    }
    UpdateSemanticVariables(lightIndex);
}

// ---- Semantics ----------------------------------------------------------------------------------

void MaterialEffect::BindSemanticVariables(Technique& technique, std::vector<SemanticBinding>& bindings)
{
    // Appends without clearing, so the caller clears first. A semantic used by both the main and
    // the ambient technique gets one binding for each.
    for (const auto& [name, semantic] : SemanticNames())
        if (technique.IsVariableUsed(name))
            bindings.push_back({technique.GetVariable(name), semantic});
}

void MaterialEffect::UpdateSemanticVariables(int lightIndex)
{
    for (const SemanticBinding& binding : m_SemanticBindings)
        WriteSemantic(binding, lightIndex);
}

// Reads the current transforms, the light system (at most 8 applied lights) and the device
// material, which stays zeroed without a device. first is the light of the first enabled device
// slot, used by the single-vector light semantics outside OmniPass mode. indexed is the applied
// light at lightIndex, or null when lightIndex is outside 0 to lightCount - 1.
void MaterialEffect::WriteSemantic(const SemanticBinding& binding, int lightIndex)
{
    EffectVariable& v = *binding.variable;
    CGraphicsDevice* h = m_pHelper;
    const D3DXMATRIX& world = *h->GetTransform(D3DTS_WORLD);
    const D3DXMATRIX& view = *h->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX& projection = *h->GetTransform(D3DTS_PROJECTION);
    ILightList* lights = h->GetCurrentLightSystem();
    const int lightCount = lights ? std::min(lights->GetAppliedLightCount(), 8) : 0;
    const bool isArray = v.GetKind() == EffectVariable::Float4Array;
    const int capacity = static_cast<int>(v.GetCapacity());
    D3DMATERIAL9 material{};
    if (m_pDevice)
        m_pDevice->GetMaterial(&material);
    const int firstSlot = EnabledSlot(h, 0);
    const D3DLIGHT9* first = firstSlot >= 0 ? &h->GetLightRecord(static_cast<DWORD>(firstSlot)).light : nullptr;
    const D3DLIGHT9* indexed = lights && lightIndex >= 0 && lightIndex < lightCount ? &lights->GetAppliedLight(lightIndex)
                                                                                     : nullptr;
    float f[4] = {0, 0, 0, 0};
    // Each array semantic has its own scratch vector in m_Scratch, reused between calls. The
    // buffer is zeroed to count entries of four floats, so entries the callback skips are written
    // as zeros; without a light system nothing is written.
    auto writeArray = [&](int slot, int count, auto fill) {
        if (!lights)
            return;
        std::vector<float>& scratch = m_Scratch[static_cast<size_t>(slot)];
        scratch.assign(static_cast<size_t>(std::max(count, 0)) * 4, 0.0f);
        for (int i = 0; i < count; ++i)
            fill(i, &scratch[static_cast<size_t>(i) * 4]);
        v.SetFloat4Array(scratch.data(), static_cast<uint32_t>(count));
    };
    D3DXMATRIX m;
    switch (binding.semantic) {
    // World, view and projection are multiplied in D3DX row-vector order, then written transposed.
    case kWorldViewProjection:
        D3DXMatrixMultiply(&m, &world, &view);
        D3DXMatrixMultiply(&m, &m, &projection);
        SetTransposed(v, m);
        break;
    case kViewProjection:
        D3DXMatrixMultiply(&m, &view, &projection);
        SetTransposed(v, m);
        break;
    case kWorldView:
        D3DXMatrixMultiply(&m, &world, &view);
        SetTransposed(v, m);
        break;
    case kWorld: SetTransposed(v, world); break;
    case kInverseWorld: SetTransposed(v, Inverse(world)); break;
    case kEyePosition: {
        D3DXVECTOR3 eye(0, 0, 0);
        if (ICameraView* camera = GetCurrentCameraView())
            eye = camera->GetEyePosition();
        v.SetVector(eye.x, eye.y, eye.z, 0);
        break;
    }
    case kTextureFactor: {
        // Prefers m_Diffuse, then m_Projection, then m_DiffuseAlpha by presence. The value goes
        // into the top byte, so 128 gives 0x80000000.
        const DiffuseMap& map = m_Slots[kDiffuse].present ? static_cast<DiffuseMap&>(m_Diffuse)
                                : m_Slots[kProjection].present ? static_cast<DiffuseMap&>(m_Projection)
                                                               : static_cast<DiffuseMap&>(m_DiffuseAlpha);
        v.SetInt(static_cast<uint32_t>(map.GetValue()) << 24);
        break;
    }
    // Written with plain SetMatrix while the other matrices are transposed on write, so relative
    // to them this arrives as the transpose of the inverse; the same holds for the two cases
    // further down.
    case kInverseTransposeWorld: v.SetMatrix(Inverse(world)); break;
    case kNormalizationCubeMap:
        // Skipped only when creation has failed and no cube exists.
        if (!g_bNormalizationCubeFailed || g_pNormalizationCube)
            v.SetTexture(GetNormalizationCubeMap(m_pDevice));
        break;
    case kLightPosition:
        if (isArray) {
            // Entries past the applied lights get positions at FLT_MAX with w 0. For example,
            // capacity 4 with 2 lights puts entries 2 and 3 at FLT_MAX.
            writeArray(3, capacity, [&](int i, float* o) {
                if (i < lightCount) {
                    const D3DVECTOR& p = lights->GetAppliedLight(i).Position;
                    o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = 0;
                } else {
                    o[0] = o[1] = o[2] = FLT_MAX, o[3] = 0;
                }
            });
        } else if (!m_bOmniPass && first) {
            v.SetVector(first->Position.x, first->Position.y, first->Position.z, 0);
        }
        break;
    case kLightRangeValues: {
        // xyz are the three attenuation factors, and w is the same FiniteQuotient(0.04,
        // Attenuation1) that SetLightValues writes.
        auto values = [](const D3DLIGHT9& l, float* o) {
            o[0] = l.Attenuation0, o[1] = l.Attenuation1, o[2] = l.Attenuation2;
            o[3] = FiniteQuotient(0.04, l.Attenuation1);
        };
        if (isArray) {
            // The array is written only with at least one light, and it is sized by the light
            // count rather than the capacity.
            if (lightCount >= 1)
                writeArray(7, lightCount, [&](int i, float* o) { values(lights->GetAppliedLight(i), o); });
        } else if (!m_bOmniPass) {
            D3DLIGHT9 none{};
            values(first ? *first : none, f);
            v.SetVector(f[0], f[1], f[2], f[3]);
        }
        break;
    }
    case kLightMaterialAmbient: {
        float a[4];
        ColorToFloats(h->GetRenderState(D3DRS_AMBIENT), a);
        // Each colour is the global ambient plus the light's ambient, times the material ambient.
        // For example, ambient state 0x00404040 (0.251), light ambient 0.5 and material ambient 1
        // give 0.751.
        auto values = [&](const D3DCOLORVALUE& la, float* o) {
            o[0] = (a[0] + la.r) * material.Ambient.r;
            o[1] = (a[1] + la.g) * material.Ambient.g;
            o[2] = (a[2] + la.b) * material.Ambient.b;
            o[3] = 0;
        };
        if (isArray)
            writeArray(6, lightCount, [&](int i, float* o) { values(lights->GetAppliedLight(i).Ambient, o); });
        else if (!m_bOmniPass) {
            values(first ? first->Ambient : D3DCOLORVALUE{0, 0, 0, 0}, f);
            v.SetVector(f[0], f[1], f[2], f[3]);
        }
        break;
    }
    case kLightMaterialDiffuse: {
        auto values = [&](const D3DCOLORVALUE& ld, float* o) {
            o[0] = material.Diffuse.r * ld.r, o[1] = material.Diffuse.g * ld.g, o[2] = material.Diffuse.b * ld.b;
            o[3] = 1.0f;
        };
        if (isArray)
            writeArray(4, capacity, [&](int i, float* o) {
                if (i < std::min(capacity, lightCount))
                    values(lights->GetAppliedLight(i).Diffuse, o);
            });
        else if (!m_bOmniPass) {
            values(first ? first->Diffuse : D3DCOLORVALUE{0, 0, 0, 0}, f);
            v.SetVector(f[0], f[1], f[2], f[3]);
        }
        break;
    }
    case kLightMaterialSpecular: {
        auto values = [&](const D3DCOLORVALUE& ls, float scale, float* o) {
            o[0] = material.Specular.r * ls.r * scale, o[1] = material.Specular.g * ls.g * scale;
            o[2] = material.Specular.b * ls.b * scale, o[3] = material.Specular.a * ls.a * scale;
        };
        if (isArray)
            writeArray(5, std::min(capacity, lightCount),
                       [&](int i, float* o) { values(lights->GetAppliedLight(i).Specular, 1.0f, o); });
        else if (!m_bOmniPass) {
            values(first ? first->Specular : D3DCOLORVALUE{0, 0, 0, 0}, 3.3f, f);
            v.SetVector(f[0], f[1], f[2], f[3]);
        }
        break;
    }
    case kMaterialDiffuse:
        v.SetVector(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a);
        break;
    case kMaterialEmissive:
        v.SetVector(material.Emissive.r, material.Emissive.g, material.Emissive.b, material.Emissive.a);
        break;
    // 3 when the map has a cube texture, otherwise 2.
    case kEnvironmentType: v.SetInt(m_Environment.GetCubeTexture() ? 3 : 2); break;
    case kSpecularType: v.SetInt(m_Specular.GetCubeTexture() ? 3 : 2); break;
    case kInverseTransposeWorldView:
        D3DXMatrixMultiply(&m, &world, &view);
        v.SetMatrix(Inverse(m));
        break;
    case kInverseTransposeView: v.SetMatrix(Inverse(view)); break;
    case kFogColor:
        ColorToFloats(h->GetRenderState(D3DRS_FOGCOLOR), f);
        v.SetVector(f[0], f[1], f[2], f[3]);
        break;
    case kTextureFactorColor:
        ColorToFloats(h->GetRenderState(D3DRS_TEXTUREFACTOR), f);
        v.SetVector(f[0], f[1], f[2], f[3]);
        break;
    case kFogDensity: {
        const float d = StateFloat(h, D3DRS_FOGDENSITY);
        v.SetVector(d, d, d, d);
        break;
    }
    case kFogLinearParameters: {
        const float end = StateFloat(h, D3DRS_FOGEND);
        // Writes 1/(end - start) and end, with the difference taken in double. For example, start
        // 10 and end 50 give 0.025 and 50.
        v.SetVector(FiniteQuotient(1.0, static_cast<double>(end) - StateFloat(h, D3DRS_FOGSTART)), end, 0, 0);
        break;
    }
    // The packed ARGB value, unlike AmbientColor below, which is split into floats.
    case kAmbient: v.SetInt(h->GetRenderState(D3DRS_AMBIENT)); break;
    case kAmbientColor:
        ColorToFloats(h->GetRenderState(D3DRS_AMBIENT), f);
        v.SetVector(f[0], f[1], f[2], f[3]);
        break;
    case kLightRange:
        if (isArray)
            writeArray(0, capacity, [&](int i, float* o) {
                if (i < lightCount)
                    o[0] = o[1] = o[2] = lights->GetAppliedShaderRange(i);
            });
        else if (indexed) {
            // lightIndex is used as an applied-light index, and only when indexed was found for
            // it.
            const float r = lights->GetAppliedShaderRange(lightIndex);
            v.SetVector(r, r, r, r);
        }
        break;
    case kLightDirection:
        if (isArray)
            writeArray(1, capacity, [&](int i, float* o) {
                if (i < lightCount) {
                    const D3DVECTOR& d = lights->GetAppliedLight(i).Direction;
                    o[0] = d.x, o[1] = d.y, o[2] = d.z;
                }
            });
        else if (indexed)
            v.SetVector(indexed->Direction.x, indexed->Direction.y, indexed->Direction.z, 0);
        break;
    case kShaderLightParameters:
        if (isArray)
            writeArray(2, std::min(capacity, lightCount), [&](int i, float* o) {
                ShaderLightParameters(lights->GetAppliedShaderRange(i), lights->GetAppliedShaderSmoothness(i), o);
            });
        else if (indexed) {
            ShaderLightParameters(lights->GetAppliedShaderRange(lightIndex),
                                  lights->GetAppliedShaderSmoothness(lightIndex), f);
            v.SetVector(f[0], f[1], f[2], f[3]);
        }
        break;
    case kTime: {
        // The timer value goes to all four components.
        const float t = static_cast<float>(m_Timer.GetTime());
        v.SetVector(t, t, t, t);
        break;
    }
    case kProjectionMatrix: SetTransposed(v, projection); break;
    case kView: SetTransposed(v, view); break;
    case kDepthBias: v.SetVector(StateFloat(h, D3DRS_DEPTHBIAS), 0, 0, 0); break;
    case kClipPlane:
        // Only user clip plane 0 is considered. (0, 0, 0, 1) is used when it is disabled or no
        // device is set; its dot product with any position whose w is 1 is 1.
        if (h->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) {
            float plane[4] = {0, 0, 0, 1};
            if (m_pDevice)
                m_pDevice->GetClipPlane(0, plane);
            v.SetVector(plane[0], plane[1], plane[2], plane[3]);
        } else {
            v.SetVector(0, 0, 0, 1);
        }
        break;
    case kFogParams: {
        const float end = StateFloat(h, D3DRS_FOGEND);
        // Packs the vertex fog mode as a float, the density, 1/(end - start) and end.
        v.SetVector(static_cast<float>(h->GetRenderState(D3DRS_FOGVERTEXMODE)), StateFloat(h, D3DRS_FOGDENSITY),
                    FiniteQuotient(1.0, static_cast<double>(end) - StateFloat(h, D3DRS_FOGSTART)), end);
        break;
    }
    default: break;
    }
}

// ---- Passes -------------------------------------------------------------------------------------

int MaterialEffect::GetLightForPass(int pass) const
{
    // In pass order, the ambient technique's passes come first, then m passes for each enabled
    // light. For example, with a = 1 and m = 2, passes 1 and 2 give k 0 and passes 3 and 4 give k
    // 1; pass 0 also gives k 0, because (0 - 1) / 2 truncates to 0. The result is a device slot,
    // or -1 when there are too few enabled lights or no technique.
    const int m = m_pCurrentTechnique ? m_pCurrentTechnique->GetPassCount() : 0;
    if (m == 0)
        return -1;
    const int a = m_AmbientTechnique.GetPassCount();
    const int k = (pass - a) / m;
    return EnabledSlot(m_pHelper, k);
}

int MaterialEffect::GetPassCount()
{
    if (!m_pCurrentTechnique) {
        // Without a technique one pass is reported.
        m_PassCount = 1;
        return m_PassCount;
    }
    m_PassCount = m_pCurrentTechnique->GetPassCount();
    if (m_bOmniPass)
        m_PassCount = m_PassCount * m_pHelper->GetEnabledLightCount() + m_AmbientTechnique.GetPassCount();
    return m_PassCount;
}

void MaterialEffect::ApplyPass(int pass)
{
    // Each index bound by BindTexCoordIndexVariable is compared with its map's current index. A
    // difference updates the stored value and sets m_bTexCoordsChanged, which is not cleared here.
    for (auto& [slot, index] : m_TexCoordIndices) {
        const int current = m_Slots[static_cast<size_t>(slot)].map->GetTexCoordIndex();
        if (current != index) {
            m_bTexCoordsChanged = true;
            index = current;
        }
    }
    // Map and semantic variables are refreshed for this pass's light slot before the pass begins.
    UpdateMapVariables(GetLightForPass(pass));
    if (m_bOmniPass)
        ApplyOmniPass(pass);
    else if (m_pCurrentTechnique)
        m_pCurrentTechnique->BeginPass(pass);
}

void MaterialEffect::ApplyObjectValues(int pass)
{
    // Only the per-draw semantics are rewritten; then the technique applies its own object values.
    const int lightIndex = GetLightForPass(pass);
    for (const SemanticBinding& binding : m_SemanticBindings)
        if (ChangesPerDraw(binding.semantic))
            WriteSemantic(binding, lightIndex);
    if (m_pCurrentTechnique)
        m_pCurrentTechnique->ApplyObjectValues(pass);
}

void MaterialEffect::ApplyOmniPass(int pass)
{
    const int a = m_AmbientTechnique.GetPassCount();
    if (pass < a) {
        // Diffuse alpha wins over diffuse, and either one is written here only when it has frames.
        if (m_DiffuseAlpha.HasFrames())
            m_AmbientDiffuse.Apply(m_DiffuseAlpha, true);
        else if (m_Diffuse.HasFrames())
            m_AmbientDiffuse.Apply(m_Diffuse, true);
        if (m_Slots[kLight].present)
            m_AmbientLight.Apply(m_Light, true);
        if (m_Slots[kEnvironment].present) {
            m_AmbientEnvironment.Apply(m_Environment, true);
            if (m_Slots[kBump].present)
                m_AmbientBump.Apply(m_Bump, true);
            if (m_Slots[kEnvironmentAlpha].present)
                m_AmbientEnvironmentAlpha.Apply(m_EnvironmentAlpha, true);
        }
        // Set only when the ambient technique uses TextureFactor, which then receives the global
        // ambient colour.
        if (m_AmbientTextureFactor)
            m_AmbientTextureFactor->SetInt(m_pHelper->GetRenderState(D3DRS_AMBIENT));
        m_AmbientTechnique.BeginPass(pass);
        // Set after BeginPass, so these are the values in force for the ambient pass: stage 0
        // takes its second colour argument from the texture factor, and fixed-function lighting is
        // off.
        m_pHelper->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        m_pHelper->SetRenderState(D3DRS_LIGHTING, FALSE);
    } else {
        const int slot = GetLightForPass(pass);
        if (slot == -1)
            LogPrintf(g_Log,
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      OwnerName().c_str());
        else
            SetLightValues(slot);
        // For example, with a = 1 and m = 2, pass 3 begins technique pass (3 - 1) % 2 = 0.
        const int m = m_pCurrentTechnique->GetPassCount();
        if (m > 0)
            m_pCurrentTechnique->BeginPass((pass - a) % m);
    }
    // Only pass 0 writes depth and has no bias; later passes draw over it without writing depth
    // and with the multipass depth bias.
    m_pHelper->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    m_pHelper->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(pass == 0 ? 0.0f : GetMultipassDepthBias()));
}

// Takes a device light slot, not an applied-light index, and ignores slots outside the device's
// range. Entries 0 to 5 of m_LightVariables are written, each only when the technique has it;
// entries 6 and 7 are written by WriteSemantic. Colours are material times light component by
// component, alpha included, with a zeroed material when there is no device.
void MaterialEffect::SetLightValues(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(CGraphicsDevice::kLights))
        return;
    D3DMATERIAL9 m{};
    if (m_pDevice)
        m_pDevice->GetMaterial(&m);
    const D3DLIGHT9& l = m_pHelper->GetLightRecord(static_cast<DWORD>(slot)).light;
    auto product = [](const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, EffectVariable& v) {
        v.SetVector(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
    };
    if (m_LightVariables[0])
        m_LightVariables[0]->SetVector(l.Position.x, l.Position.y, l.Position.z, 0);
    if (m_LightVariables[1])
        product(m.Diffuse, l.Diffuse, *m_LightVariables[1]);
    if (m_LightVariables[2])
        product(m.Ambient, l.Ambient, *m_LightVariables[2]);
    if (m_LightVariables[3])
        product(m.Specular, l.Specular, *m_LightVariables[3]);
    if (m_LightVariables[4])
        m_LightVariables[4]->SetVector(l.Attenuation0, l.Attenuation1, l.Attenuation2,
                                       FiniteQuotient(0.04, l.Attenuation1));
    if (m_LightVariables[5])
        m_LightVariables[5]->SetVector(l.Attenuation0, l.Attenuation1, l.Attenuation2, 0);
}
