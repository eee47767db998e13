/*
 * Drives the pond's water effect. Prepare makes the depth targets and the froth material, relinks
 * the tuning keys and compiles the effect file with defines taken from the options and the current
 * values. Each compile finds every parameter by semantic and is given all cached values, textures
 * and projection settings, so the setters work before or after it. A frame calls RenderDepth, or
 * lets Render call it, to fill the depth textures; Render then sets the matrices and animation
 * values and draws the world-space surface once per effect pass.
 */
#include "scenery/environment/WaterfallPond.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Foundation/StorageRead.h"
#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Shader.h"
#include "platform/d3dx9/DXErr.h"

#include <cstdio>

namespace {

// The semantic of each cached value, in the order the effect is given them.
constexpr const char* kValueSemantics[CWaterfallPond::kValueCount] = {
    "BumpTexCoordTile", "BumpCorrection", "RefractExpansionVertex", "RefractDisplVertex", "RefractIntensityPixel",
    "RefractDepth", "RefractFogColor", "RefractShadeColor", "RefractAttenuation", "ReflectIntensityVertex",
    "ReflectIntensityPixel", "ReflectShadeColor", "FresnelPow", "BumpAttenuationMin", "BumpAttenuationMax",
    "FogDensity", "FogColor", "SpecularPower", "SpecularLevel", "SpecularIntensityPixel", "ReflectionContrast",
    "ReflectionBrightness", "PlanarVsCubemapFactor"};

// Indexed by the Texture enum, so its order must match that enum's order, as the value semantics
// match Value.
constexpr const char* kTextureSemantics[CWaterfallPond::kTextureCount] = {
    "TextureDiffuse", "TextureBump", "TextureBump1", "TextureBump2", "TextureSpecular", "TextureEnvironment",
    "TextureReflection", "TextureRefraction", "TextureDepth", "TextureReflectionDepth"};

}  // namespace

// Every value not set here starts at zero; BumpAttenuationMax starts far out so attenuation does
// not cut in at the start.
CWaterfallPond::CWaterfallPond(CTimer* timer) : m_Timer(timer ? timer : GetGlobalTimer())
{
    m_Values[BumpCorrection] = D3DXVECTOR4(0.5f, 0.5f, 0, 0);
    m_Values[BumpAttenuationMax] = D3DXVECTOR4(1000000.0f, 0, 0, 0);
    D3DXMatrixIdentity(&m_WorldMatrix);
    m_WorldViewMatrix = m_ViewProjection = m_WorldMatrix;
}

CWaterfallPond::~CWaterfallPond() { ReleaseEffect(); }

// Nulling the pointer lets the destructor, OnLostDevice and each compile call this in any order
// without a second Release.
void CWaterfallPond::ReleaseEffect()
{
    if (m_Effect)
        m_Effect->Release();
    m_Effect = nullptr;
}

void CWaterfallPond::OnLostDevice()
{
    ReleaseEffect();
    // The next RenderDepth or Render sees the flag and runs Prepare, which compiles a new effect
    // and gives it every cached value.
    needsPrepare = true;
}

// The order matters: EffectDefines' result is compared with m_CompiledDefines as a whole vector,
// so a reordering would force a recompile.
std::vector<std::string> CWaterfallPond::Defines() const
{
    std::vector<std::string> defines;
    if (specularPlanar)
        defines.emplace_back("USE_SPECULAR_PLANAR_TEXTURE");
    if (specularLightSource)
        defines.emplace_back("USE_SPECULAR_LIGHTSOURCE");
    if (refractionEnabled)
        defines.emplace_back("USE_REFRACTION_TEXTURE");
    if (reflectionDepthEnabled)
        defines.emplace_back("USE_REFLECTION_DEPTH_TEXTURE");
    return defines;
}

std::vector<std::string> CWaterfallPond::EffectDefines() const
{
    std::vector<std::string> defines = Defines();
    // The reflection mix lerp(planar, cube, factor) reads one of its two textures at either end.
    const float planarVsCubemap = m_Values[PlanarVsCubemapFactor].x;
    // The comparison is exact: 0.999 gets neither define, and both textures stay read.
    if (planarVsCubemap == 0.0f)
        defines.emplace_back("USE_PLANAR_REFLECTION_ONLY");
    else if (planarVsCubemap == 1.0f)
        defines.emplace_back("USE_CUBEMAP_REFLECTION_ONLY");
    if (lowQuality)
        defines.emplace_back("USE_TWO_BUMP_LAYERS");
    return defines;
}

// The depth effect is loaded only when a depth target exists and its option is on. LoadParameters
// runs only when a prefix and a tuning tree were given.
HRESULT CWaterfallPond::Prepare()
{
    if (!m_GraphicsDevice)
        m_GraphicsDevice = CGraphicsDevice::Instance();
    if (!m_DepthTargetCreated)
        CreateDepthTarget();
    if (reflectionDepthEnabled && !m_ReflectionDepthTargetCreated)
        CreateReflectionDepthTarget();
    if ((m_DepthTargetCreated && depthEnabled) || (m_ReflectionDepthTargetCreated && reflectionDepthEnabled))
        LoadDepthEffect();
    CreateFrothMaterial();
    // Cleared before the compile: a failed one waits for something to ask again.
    if (!m_TuningPrefix.empty() && m_Tuning)
        LoadParameters(m_TuningPrefix, m_Tuning, m_WaterFogParameters);
    needsPrepare = false;
    return CompileEffect();
}

// Each Prepare with both inputs set makes a new material and drops the previous one held here.
void CWaterfallPond::CreateFrothMaterial()
{
    if (!frothTexture || !frothTarget)
        return;
    frothMaterial = std::make_shared<Material>(Material(), "FrothProjectionMaterial");
    D3DMATERIAL9& colors = frothMaterial->GetD3DMaterial();
    colors.Diffuse = colors.Ambient = {1, 1, 1, 1};
    colors.Specular = colors.Emissive = {0, 0, 0, 0};
    colors.Power = 0;
    MaterialEffect& state = frothMaterial->GetEffectState();
    state.GetProjectionMap().AddFrame(frothTexture);
    state.GetSlot(MaterialEffect::kProjection).present = true;
    frothMaterial->MarkForRefresh();
}

// Every path that opened the file closes it. A negative size leaves the text empty and returns
// false, as does a failed Read.
bool CWaterfallPond::ReadEffectFile(std::string& text) const
{
    Storage::IStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage ? storage->OpenFile(effectFileName) : nullptr;
    if (!file)
        return false;
    if (StorageFileTooLarge(file, effectFileName, platform::d3dx9::kMaxShaderTextBytes)) {
        storage->CloseFile(file);
        return false;
    }
    const int size = file->GetSize();
    text.assign(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    const bool read = size >= 0 && file->Read(text.data(), size) != 0;
    storage->CloseFile(file);
    return read;
}

HRESULT CWaterfallPond::CompileEffect()
{
    // Releasing first means a failed compile leaves no effect, and Render then stops after the
    // frame parameters.
    ReleaseEffect();
    std::string text;
    if (!ReadEffectFile(text)) {
        // An effect that cannot be read is a failed compile: no surface, the rest goes on.
        m_EffectErrors = "the file cannot be read";
        LogPrintf(g_Log, "FAILED to compile effect %s (%s): %s\n", effectFileName.c_str(), DXGetErrorString(E_FAIL),
                  m_EffectErrors.c_str());
        return E_FAIL;
    }
    const std::vector<std::string> names = EffectDefines();
    std::vector<D3DXMACRO> defines;
    for (const std::string& name : names)
        defines.push_back({name.c_str(), ""});
    defines.push_back({nullptr, nullptr});
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(m_GraphicsDevice->GetDevice(), text.data(), static_cast<UINT>(text.size()),
                                        defines.data(), nullptr, 0, nullptr, &m_Effect, &errors);
    if (SUCCEEDED(hr)) {
        m_EffectErrors.clear();
        // Only a successful compile records its defines, so SetValue compares against the effect
        // that exists.
        m_CompiledDefines = names;
        AcquireParameterHandles();
    } else {
        m_EffectErrors = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        LogPrintf(g_Log, "FAILED to compile effect %s (%s): %s\n", effectFileName.c_str(), DXGetErrorString(hr),
                  m_EffectErrors.c_str());
    }
    if (errors)
        errors->Release();
    return hr;
}

// A semantic the effect lacks yields a null handle, and every setter skips null handles. The
// specular and reflection-depth texture handles stay null while their options are off, so those
// textures are never bound.
void CWaterfallPond::AcquireParameterHandles()
{
    if (!m_Effect)
        return;
    auto find = [this](const char* semantic) { return m_Effect->GetParameterBySemantic(nullptr, semantic); };
    for (int t = 0; t < kTextureCount; ++t) {
        const bool unused =
            (t == TextureSpecular && !specularPlanar) || (t == TextureReflectionDepth && !reflectionDepthEnabled);
        m_TextureHandles[t] = unused ? nullptr : find(kTextureSemantics[t]);
    }
    m_World = find("MatrixWorld");
    m_WorldView = find("MatrixWorldView");
    m_WorldViewProjection = find("MatrixWorldViewProjection");
    for (int k = 0; k < 3; ++k) {
        char name[32];
        // This gives the semantics BumpTexCoordDispl1, BumpTexCoordDispl2 and BumpTexCoordDispl3.
        std::snprintf(name, sizeof name, "BumpTexCoordDispl%i", k + 1);
        m_BumpHandles[k] = find(name);
    }
    for (int v = 0; v < kValueCount; ++v)
        m_ValueHandles[v] = find(kValueSemantics[v]);
    m_FogDensity2 = find("FogDensity2");
    m_ProjectionScaleHandle = find("ProjectionScale");
    m_ProjectionShiftHandle = find("ProjectionShift");
    m_EyePosition = find("EyePosition");
    m_LightPosition = find("LightPosition");
    m_LightColor = find("LightColor");

    for (int t = 0; t < kTextureCount; ++t)
        if (m_TextureHandles[t])
            m_Effect->SetTexture(m_TextureHandles[t], m_Textures[t]);
    GiveDepthTextures();
    for (int v = 0; v < kValueCount; ++v)
        GiveValue(static_cast<Value>(v));
    // Sent through the setters so the new effect gets the same halved scale and negated shift as
    // before.
    SetProjectionScale(m_ProjectionScale.x, m_ProjectionScale.y, m_ProjectionScale.z, m_ProjectionScale.w);
    SetProjectionShift(m_ProjectionShift.x, m_ProjectionShift.y);
}

// Called after each compile and on every frame, both times only with an effect present, so a
// target made later is bound on the next frame.
void CWaterfallPond::GiveDepthTextures()
{
    if (m_TextureHandles[TextureDepth] && depthEnabled && m_DepthTargetCreated)
        m_Effect->SetTexture(m_TextureHandles[TextureDepth], m_DepthTarget.GetTexture());
    if (m_TextureHandles[TextureReflectionDepth] && reflectionDepthEnabled && m_ReflectionDepthTargetCreated)
        m_Effect->SetTexture(m_TextureHandles[TextureReflectionDepth], m_ReflectionDepthTarget.GetTexture());
}

// FogDensity2 is given even when the effect has no FogDensity handle; for example, a density of
// 0.2 gives 0.04. BumpCorrection (0.3, 0.7, 9, 9) reaches the effect as (0.3, 0.7, 0.5, 0).
void CWaterfallPond::GiveValue(Value value)
{
    if (!m_Effect)
        return;
    const D3DXVECTOR4& v = m_Values[value];
    if (value == FogDensity && m_FogDensity2)
        m_Effect->SetFloat(m_FogDensity2, v.x * v.x);
    if (!m_ValueHandles[value])
        return;
    if (value == BumpCorrection) {
        const D3DXVECTOR4 correction(v.x, v.y, 0.5f, 0);
        m_Effect->SetVector(m_ValueHandles[value], &correction);
    } else {
        m_Effect->SetVector(m_ValueHandles[value], &v);
    }
}

// An out-of-range value is ignored. Without an effect the value is only stored, and the next
// compile gives it. Moving the factor from 0.5 to 1 adds USE_CUBEMAP_REFLECTION_ONLY, so the
// define lists differ.
void CWaterfallPond::SetValue(Value value, const D3DXVECTOR4& v)
{
    if (value < 0 || value >= kValueCount)
        return;
    m_Values[value] = v;
    GiveValue(value);
    // A value that moves into or out of an end of the reflection mix changes which lookups the
    // effect needs: compiled again on the next frame.
    if (value == PlanarVsCubemapFactor && m_Effect && EffectDefines() != m_CompiledDefines)
        needsPrepare = true;
}

// With no effect, or a handle left null for an unused option, the texture is only stored for the
// next compile.
void CWaterfallPond::SetTexture(Texture texture, IDirect3DBaseTexture9* t)
{
    if (texture < 0 || texture >= kTextureCount)
        return;
    m_Textures[texture] = t;
    if (m_Effect && m_TextureHandles[texture])
        m_Effect->SetTexture(m_TextureHandles[texture], t);
}

void CWaterfallPond::SetProjectionScale(float x, float y, float z, float w)
{
    // The full scale is kept because RenderDepth scales by it unhalved. For example, (2, 4, 1, 1)
    // is stored, and the effect gets (1, 2, 1, 1).
    m_ProjectionScale = D3DXVECTOR4(x, y, z, w);
    if (m_Effect && m_ProjectionScaleHandle) {
        const D3DXVECTOR4 scale(x * 0.5f, y * 0.5f, 1, 1);  // the effect's lookups take the half
        m_Effect->SetVector(m_ProjectionScaleHandle, &scale);
    }
}

void CWaterfallPond::SetProjectionShift(float x, float y)
{
    m_ProjectionShift = D3DXVECTOR4(x, y, 0, 0);
    if (m_Effect && m_ProjectionShiftHandle) {
        // The effect gets y negated: (0.1, 0.2) is given as (0.1, -0.2).
        const D3DXVECTOR4 shift(x, -y, 0, 0);
        m_Effect->SetVector(m_ProjectionShiftHandle, &shift);
    }
}

// Without a light the effect is compiled again without its light pass.
void CWaterfallPond::CheckLight()
{
    // Four cases drop the light pass: no light system, or no lights while the effect reads them
    // (both logged); and, silently, no lights while nothing reads them, or an effect without light
    // handles. Clearing the option and setting needsPrepare recompiles without
    // USE_SPECULAR_LIGHTSOURCE on the next frame.
    if (!specularLightSource)
        return;
    const bool readsLight = m_LightPosition || m_LightColor;
    const char* message = nullptr;
    if (!lightSystem)
        message = "Error: WaterfallPond need to set light system.\n";
    else if (lightSystem->GetAppliedLights().empty() && readsLight)
        message = "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) hasn't light "
                  "sources.\n";
    if (message || !readsLight || lightSystem->GetAppliedLights().empty()) {
        specularLightSource = false;
        needsPrepare = true;
        if (message)
            LogPrintf(g_Log, "%s", message);
        return;
    }
    // Only the first applied light is used: its position with w 0 and its specular colour.
    const D3DLIGHT9& light = lightSystem->GetAppliedLight(0);
    const D3DXVECTOR4 position(light.Position.x, light.Position.y, light.Position.z, 0);
    const D3DXVECTOR4 color(light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a);
    if (m_LightPosition)
        m_Effect->SetVector(m_LightPosition, &position);
    if (m_LightColor)
        m_Effect->SetVector(m_LightColor, &color);
}

void CWaterfallPond::SetFrameParameters()
{
    if (!m_Effect)
        return;
    if (m_World)
        m_Effect->SetMatrix(m_World, &m_WorldMatrix);
    if (m_WorldView)
        m_Effect->SetMatrix(m_WorldView, &m_WorldViewMatrix);
    if (m_WorldViewProjection)
        m_Effect->SetMatrix(m_WorldViewProjection, &m_ViewProjection);
    GiveDepthTextures();
    // Each layer moves by its speed times the time elapsed; for example, speed (0.1, 0) over 0.5 s
    // adds 0.05 to x, and the offset keeps growing.
    const float dt = m_Timer.GetElapsedTime();
    for (size_t k = 0; k < 3; ++k) {
        if (!m_BumpHandles[k])
            continue;  // a layer the effect does not read stays where it is
        m_BumpOffset[k].x += dt * bumpSpeed[k].x;
        m_BumpOffset[k].y += dt * bumpSpeed[k].y;
        m_Effect->SetVector(m_BumpHandles[k], &m_BumpOffset[k]);
    }
    if (camera && m_EyePosition) {
        const D3DXVECTOR3& eye = *camera->GetPosition();
        const D3DXVECTOR4 position(eye.x, eye.y, eye.z, 0);
        m_Effect->SetVector(m_EyePosition, &position);
    }
    CheckLight();
}

// Without a device or a camera it returns with m_DepthRendered still false, so Render tries again.
void CWaterfallPond::RenderDepth()
{
    if (!m_GraphicsDevice)
        m_GraphicsDevice = CGraphicsDevice::Instance();
    if (needsPrepare)
        Prepare();
    if (!m_GraphicsDevice->GetDevice() || !camera)
        return;
    // The depth textures cover the water's screen rectangle that the texture-space transform picks.
    D3DXMATRIX scale, shift;
    // The stored, unhalved scale applies after the shift, because the matrices multiply in
    // row-vector order.
    D3DXMatrixScaling(&scale, m_ProjectionScale.x, m_ProjectionScale.y, m_ProjectionScale.z);
    if (reflectionDepthEnabled) {
        // Through the camera mirrored in the water, with the shift the reflection texture is drawn
        // with: the mirrored picture is upside down, so its shift keeps its sign.
        const D3DXMATRIX ownReflection = camera->m_ReflectMatrix;
        const bool ownReflect = camera->m_bReflect;
        const D3DXPLANE water(0, 0, 1, -waterPosition.z);
        // The mirror plane is z = waterPosition.z. The camera's own reflect flag and matrix are
        // restored afterwards, and its frustum is updated again, so the main pass and the rest of
        // the frame see the unmirrored camera.
        D3DXMatrixReflect(&camera->m_ReflectMatrix, &water);
        camera->m_bReflect = true;
        camera->UpdateFrustum();
        D3DXMatrixTranslation(&shift, m_ProjectionShift.x, m_ProjectionShift.y, m_ProjectionShift.z);
        m_ViewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix() * shift * scale;
        RenderReflectionDepthTexture();
        camera->m_bReflect = ownReflect;
        camera->m_ReflectMatrix = ownReflection;
        camera->UpdateFrustum();
    }
    const D3DXMATRIX viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    // The main depth pass negates y in the shift, matching what SetProjectionShift gives the
    // effect.
    D3DXMatrixTranslation(&shift, m_ProjectionShift.x, -m_ProjectionShift.y, m_ProjectionShift.z);
    m_ViewProjection = viewProjection * shift * scale;
    RenderDepthTexture();
    // The unscaled view-projection is restored so later users of m_ViewProjection see no
    // texture-space transform.
    m_ViewProjection = viewProjection;
    m_DepthRendered = true;
}

void CWaterfallPond::Render()
{
    if (!m_GraphicsDevice)
        m_GraphicsDevice = CGraphicsDevice::Instance();
    if (needsPrepare)
        Prepare();
    IDirect3DDevice9* device = m_GraphicsDevice->GetDevice();
    if (!device || !camera)
        return;
    if (!m_DepthRendered)
        RenderDepth();
    // Reset here so the next frame must fill the depth textures again.
    m_DepthRendered = false;
    // The world matrix is the identity because Build already moved the surface's vertices to world
    // space, so the view-projection also serves as the world-view-projection.
    D3DXMatrixIdentity(&m_WorldMatrix);
    device->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    const D3DXMATRIX& view = camera->GetViewMatrix();
    m_WorldViewMatrix = m_WorldMatrix * view;
    m_ViewProjection = view * camera->GetProjectionMatrix();
    SetFrameParameters();
    if (!m_Effect)
        return;
    // With the stencil test on, the surface is drawn only where the stencil is still 0.
    if (m_GraphicsDevice->GetRenderState(D3DRS_STENCILENABLE)) {
        // These states are set only when the stencil test is already enabled; otherwise the
        // stencil state is left unchanged.
        m_GraphicsDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATER);
        m_GraphicsDevice->SetRenderState(D3DRS_STENCILREF, 1);
        m_GraphicsDevice->SetRenderState(D3DRS_STENCILMASK, 255);
        m_GraphicsDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    }
    UINT passes = 0;
    // If Begin fails, nothing is drawn, and End is not called.
    if (FAILED(m_Effect->Begin(&passes, 0)))
        return;
    for (UINT pass = 0; pass < passes; ++pass) {
        // The surface's vertex format is set with no vertex shader before each pass begins, and
        // the surface is drawn once for every pass the effect reports.
        device->SetFVF(surface.GetFVF());
        device->SetVertexShader(nullptr);
        m_Effect->BeginPass(pass);
        surface.Draw();
        m_Effect->EndPass();
    }
    m_Effect->End();
}
