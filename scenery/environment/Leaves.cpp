/*
 * Draws wind-swayed leaf objects and manages the vertex shaders they share. Each Leaves draws one
 * geometry object that the manager took out of the scene's list. It draws either through its
 * materials' effects, with the wave values set as technique vectors, or through a vertex shader
 * assembled from a storage file, with the values in fixed constant registers. Wind strength comes
 * from Perlin noise over the leaves' timer and scales the three distortion vectors at each draw.
 * The manager creates shaders per fog variant in SetFogMode and shares them across leaves. It
 * draws the leaves in distance order through RenderSorted, and puts the objects back into the
 * scene's registry when destroyed.
 */
#include "scenery/environment/Leaves.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Foundation/StorageRead.h"
#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Noise.h"
#include "platform/d3dx9/D3DX9Shader.h"

#include <algorithm>
#include <numbers>

namespace {

// Indices into the manager's three-entry shader arrays, one per fog mode.
constexpr int kFogLinear = 0, kFogExp = 1, kFogExp2 = 2;
constexpr float kWavePi = std::numbers::pi_v<float>;

// POSITION float3, NORMAL float3, TEXCOORD0 float2, TEXCOORD1 float2, one stream.
const D3DVERTEXELEMENT9 kLeavesDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END(),
};

// Releases both interfaces and clears the pair, so releasing it again does nothing. The manager's
// arrays hold the references; leaves only copy the pointers.
void Release(LeavesShader& pair)
{
    if (pair.shader)
        pair.shader->Release();
    if (pair.declaration)
        pair.declaration->Release();
    pair = {};
}

// Matrices are sent to the shader constants transposed.
D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

D3DXVECTOR4 Scaled(const D3DXVECTOR4& v, float s) { return D3DXVECTOR4(v.x * s, v.y * s, v.z * s, v.w * s); }

}  // namespace

// ---- Leaves ---------------------------------------------------------------------------------------

Leaves::Leaves(LeavesManager& manager, CTimer* clock)
    : m_pManager(&manager), m_Timer(clock ? clock : GetGlobalTimer())
{
    m_Priority = m_SortPriority;
    // The wind noise and the shader's time register both read this timer, which starts here at 0.
    m_Timer.SetTime(0.0f);
    // Identity until a projection shadow matrix is set.
    D3DXMatrixIdentity(&m_ProjShadowMatrix);
}

// Stores the negated distance from the active camera, so 10 units away gives -10; without a camera
// or an object, the last value stays.
void Leaves::UpdateSortDistance()
{
    const Camera* camera = m_pScene ? m_pScene->m_pActiveCamera : nullptr;
    if (!camera || !m_pObject)
        return;
    const D3DXVECTOR3* eye = camera->GetPosition();
    const D3DXVECTOR3* at = m_pObject->GetPosition();
    const D3DXVECTOR3 d(at->x - eye->x, at->y - eye->y, at->z - eye->z);
    m_SortDistance = -D3DXVec3Length(&d);
    m_SortKey = m_SortDistance;
}

float Leaves::WindFactor()
{
    // With min 0.5, max 1.5 and a noise value of 0.5, the factor is 1.0.
    const float s = static_cast<float>(m_Timer.GetTime()) * m_WindChangeFrequency;
    return m_WindMinScale + PerlinNoise3D(s, s, s) * (m_WindMaxScale - m_WindMinScale);
}

void Leaves::UpdateDistortion()
{
    // Only the distortion vectors follow the wind; the directions and the speed stay as tuned.
    const float g = WindFactor();
    m_CurrentDistortX = Scaled(m_WaveDistortX, g);
    m_CurrentDistortY = Scaled(m_WaveDistortY, g);
    m_CurrentDistortZ = Scaled(m_WaveDistortZ, g);
}

void Leaves::SetEffectVariables()
{
    // The effect path gets the directions already multiplied by the wave frequency, while the
    // shader path sends them raw and puts the frequency in register 25.
    const D3DXVECTOR4 dirX = Scaled(m_WaveDirX, m_WaveFrequency), dirY = Scaled(m_WaveDirY, m_WaveFrequency);
    for (Mesh* mesh : m_pObject->m_Meshes) {
        Material* material = mesh->GetMaterial();
        if (!material)
            continue;
        // A material without a technique gets no wave values.
        if (material->NeedsRefresh())
            material->Refresh();
        Technique* technique = material->GetTechnique();
        if (!technique)
            continue;
        auto set = [technique](const char* name, const D3DXVECTOR4& v) { technique->SetVector(name, v.x, v.y, v.z, v.w); };
        set("waveDistortx", m_CurrentDistortX);
        set("waveDistorty", m_CurrentDistortY);
        set("waveDistortz", m_CurrentDistortZ);
        set("waveDirx", dirX);
        set("waveDiry", dirY);
        set("waveSpeed", m_WaveSpeed);
    }
}

void Leaves::SetShaderConstants(bool projectionShadows)
{
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const float t = static_cast<float>(m_Timer.GetTime());
    // Uses whatever world, view and projection transforms the device holds when this runs.
    const D3DXMATRIX worldView = *helper->GetTransform(D3DTS_WORLD) * *helper->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX wvp = Transposed(worldView * *helper->GetTransform(D3DTS_PROJECTION));
    const D3DXMATRIX wv = Transposed(worldView);
    const LeavesFogSettings& fog = m_pManager->GetFogSettings();
    const float range = fog.end - fog.start;
    auto set = [device](UINT reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        device->SetVertexShaderConstantF(reg, v, 1);
    };
    auto setVector = [device](UINT reg, const D3DXVECTOR4& v) { device->SetVertexShaderConstantF(reg, &v.x, 1); };
    set(0, 0.0f, 0.5f, 1.0f, 2.0f);
    set(1, t, 0, 0, 0);
    // Registers 4 to 7 hold the transposed world-view-projection; 21 to 24 hold the world-view.
    device->SetVertexShaderConstantF(4, &wvp._11, 4);
    // The sine series' coefficients and the fraction fix-up of the assembled code.
    set(8, -0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f);
    set(10, 1.07f, 0, 0, 0);
    setVector(11, m_CurrentDistortX);
    setVector(12, m_CurrentDistortY);
    setVector(13, m_CurrentDistortZ);
    setVector(14, m_WaveDirX);
    setVector(15, m_WaveDirY);
    setVector(16, m_WaveSpeed);
    set(17, 4.0f, kWavePi / 2, kWavePi, 2 * kWavePi);
    // Registers 18 and 19 are written only for lighting or projection shadows; otherwise they keep
    // whatever values they held before.
    if (m_bLighting || projectionShadows) {
        setVector(18, m_LightingWaveScale);
        setVector(19, m_LightingScaleBias);
    }
    // A zero fog range gives 0, not infinity.
    set(20, fog.start, fog.end, range != 0.0f ? 1.0f / range : 0.0f, fog.density);
    device->SetVertexShaderConstantF(21, &wv._11, 4);
    set(25, m_WaveFrequency, 0.01f, 0.001f, 0.0001f);
    // The shadow path puts its matrix in registers 26 to 29, where the plain path puts the ambient
    // colour, and returns before the texture-stage and blend states are set.
    if (projectionShadows) {
        const D3DXMATRIX shadow = Transposed(m_ProjShadowMatrix);
        device->SetVertexShaderConstantF(26, &shadow._11, 4);
        device->SetVertexDeclaration(m_ProjShadowShader.declaration);
        device->SetVertexShader(m_ProjShadowShader.shader);
        device->SetPixelShader(nullptr);
        return;
    }
    set(26, m_AmbientColor.r, m_AmbientColor.g, m_AmbientColor.b, m_AmbientColor.a);
    device->SetVertexDeclaration(m_Shader.declaration);
    device->SetVertexShader(m_Shader.shader);
    device->SetPixelShader(nullptr);
    // Texture stage n reads coordinate set n, for all eight stages.
    for (DWORD stage = 0; stage < 8; ++stage)
        helper->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    // Blends source alpha over inverse source alpha, with the alpha test on.
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void Leaves::DrawMeshWithShader(uint32_t meshIndex)
{
    Mesh* mesh = m_pObject->GetMesh(meshIndex);
    // A mesh missing either buffer, or with no triangles, is skipped.
    if (!mesh || !mesh->m_VertexBuffer || !mesh->m_IndexBuffer || mesh->m_NumTriangles == 0)
        return;
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    IDirect3DBaseTexture9* texture = nullptr;
    // A mesh without a material draws with stage 0's texture cleared, not with the previous mesh's
    // texture.
    if (Material* material = mesh->GetMaterial())
        texture = material->GetEffectState().GetDiffuseMap(0).GetCurrentTexture();
    device->SetTexture(0, texture);
    device->SetIndices(mesh->m_IndexBuffer->GetBuffer());
    device->SetStreamSource(0, mesh->m_VertexBuffer->GetBuffer(), 0, mesh->m_Stride);
    // The base vertex is the vertex buffer's byte offset counted in vertices: an offset of 4000
    // with a stride of 40 gives 100.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(mesh->m_VertexBuffer->GetOffset() / mesh->m_Stride),
                                 0, mesh->m_NumVertices, StartIndexOf(*mesh->m_IndexBuffer), mesh->m_NumTriangles);
}

void Leaves::Render()
{
    // Nothing is drawn unless the leaves were set up, have an object, and that object reports
    // itself visible.
    if (!m_bReady || !m_pObject || !m_pObject->UpdateVisibility())
        return;
    // A pending activation turns the leaves on at their first visible draw.
    if (m_bActivateRequest) {
        m_bActive = true;
        m_bActivateRequest = false;
    }
    if (!m_bActive)
        return;
    UpdateDistortion();
    const bool projectionShadows = !m_bEffectMode && m_bProjShadowsEnabled;
    // The own-shader path needs the shader for the chosen mode. When that shader is absent (not
    // created yet, creation failed, or the device is below vertex shader 1.1), the object's own
    // mesh rendering is used instead.
    const bool ownShader = !m_bEffectMode && (projectionShadows ? m_ProjShadowShader.shader : m_Shader.shader);
    if (m_bEffectMode)
        SetEffectVariables();
    else if (ownShader)
        SetShaderConstants(projectionShadows);
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    for (uint32_t i = 0; i < m_pObject->GetNumMeshes(); ++i) {
        if (ownShader)
            DrawMeshWithShader(i);
        else
            m_pObject->RenderMesh(device, i);
    }
}

// ---- LeavesManager --------------------------------------------------------------------------------

int LeavesManager::VariantOf(int fogMode)
{
    // D3DFOG_NONE and any other mode map to the linear variant.
    return fogMode == D3DFOG_EXP ? kFogExp : fogMode == D3DFOG_EXP2 ? kFogExp2 : kFogLinear;
}

const char* LeavesManager::VariantName(int variant)
{
    return variant == kFogExp ? "FogExp.vsh" : variant == kFogExp2 ? "FogExp2.vsh" : "FogLinear.vsh";
}

std::string LeavesManager::ShaderFileName(bool lighting, bool projectionShadows, int variant)
{
    // Lighting with exponential fog gives "LeavesFogExp.vsh", and no lighting with linear fog
    // gives "LeavesNoLightingFogLinear.vsh"; the shadow file ignores the lighting flag.
    if (projectionShadows)
        return std::string("LeavesProjShadows") + VariantName(variant);
    return std::string("Leaves") + (lighting ? "" : "NoLighting") + VariantName(variant);
}

LeavesManager::LeavesManager(Scene* scene, CTimer* clock) : m_pScene(scene), m_pClock(clock) {}

LeavesManager::~LeavesManager()
{
    // The objects go back to the scene's registry, which deletes them with the scene.
    for (const auto& leaves : m_Leaves)
        if (leaves->m_pObject && m_pScene && !m_pScene->GetObject(leaves->m_Name, Object::kAny))
            m_pScene->m_Objects[leaves->m_Name] = leaves->m_pObject;
    // An object goes back only under a name the scene lacks. The leaves are destroyed before the
    // shaders they copy are released.
    m_Leaves.clear();
    for (int i = 0; i < 3; ++i) {
        Release(m_Plain[i]);
        Release(m_ProjShadow[i]);
    }
}

Leaves* LeavesManager::AddLeaves(const std::string& name)
{
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(g_Log, "Error while adding leaves. No object with name \"%s\"\n", name.c_str());
        return nullptr;
    }
    auto leaves = std::make_unique<Leaves>(*this, m_pClock);
    // On this failure the new leaves are dropped and the object stays in the scene.
    if (object->GetNumMeshes() == 0) {
        LogPrintf(g_Log, "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        LogPrintf(g_Log, "Error while adding leaves. Failed to init leaves based on object \"%s\"\n", name.c_str());
        return nullptr;
    }
    leaves->m_pObject = object;
    leaves->m_pScene = m_pScene;
    leaves->m_Name = object->GetName();
    // Starts with the linear-fog pair, which stays empty until SetFogMode creates it; until then
    // the object draws itself.
    leaves->m_Shader = m_Plain[kFogLinear];
    leaves->m_bReady = true;
    leaves->m_bActive = true;
    // Only the leaves draw it from now on; it stays in the hierarchy, which moves it.
    m_pScene->RemoveObject(object);
    leaves->m_ProjShadowShader = m_ProjShadow[kFogLinear];
    leaves->m_bLighting = m_bLighting;
    leaves->m_bEffectMode = m_bEffectMode;
    // The leaves are already active; the request only sets them active again at the first visible
    // draw.
    leaves->m_bActivateRequest = true;
    m_Leaves.push_back(std::move(leaves));
    return m_Leaves.back().get();
}

void LeavesManager::SetFogMode(const LeavesFogSettings& settings)
{
    m_Fog = settings;
    for (const auto& leaves : m_Leaves) {
        if (leaves->m_bEffectMode) {
            GeomObject* object = leaves->m_pObject;
            // Effect-mode leaves get fog through their object's overrides instead of a shader
            // variant.
            object->m_bFogEnableOverride = true;
            object->m_bFogEnable = settings.mode != D3DFOG_NONE;
            object->m_bFogDensityOverride = true;
            object->m_FogDensity = settings.density;
            object->m_bFogColorOverride = true;
            object->m_FogColor = settings.color;
            continue;
        }
        const int variant = VariantOf(settings.mode);
        // Pairs are created once per variant and then shared. The file is chosen by the lighting
        // flag of the first leaves that need the variant, and later leaves with another flag share
        // that pair.
        if (!m_Plain[variant].shader)
            m_Plain[variant] = CreateShader(ShaderFileName(leaves->m_bLighting, false, variant), false);
        if (!m_ProjShadow[variant].shader)
            m_ProjShadow[variant] = CreateShader(ShaderFileName(leaves->m_bLighting, true, variant), true);
        leaves->m_Shader = m_Plain[variant];
        leaves->m_ProjShadowShader = m_ProjShadow[variant];
    }
}

LeavesShader LeavesManager::CreateShader(const std::string& fileName, bool projectionShadows)
{
    IDirect3DDevice9* device = m_pScene ? m_pScene->GetDevice() : nullptr;
    if (!device)
        return {};
    D3DCAPS9 caps{};
    // No device, or no vertex shader 1.1 support, gives an empty pair, and the leaves fall back to
    // the object's own drawing.
    if (FAILED(device->GetDeviceCaps(&caps)) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return {};
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file) {
        LogPrintf(g_Log, projectionShadows
                             ? "Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n"
                             : "Error while initializing leafs. No file with shader.\n");
        return {};
    }
    const bool tooLarge = StorageFileTooLarge(file, fileName, platform::d3dx9::kMaxShaderTextBytes);
    // A negative size reads as 0; a file that is too large leaves the text empty and counts as
    // unread.
    std::string text(tooLarge ? 0 : static_cast<size_t>(std::max(0, file->GetSize())), '\0');
    const bool read = !tooLarge && (text.empty() || file->Read(text.data(), static_cast<int>(text.size())));
    storage->CloseFile(file);
    LeavesShader pair;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    if (!read || FAILED(D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code,
                                           &messages))) {
        const char* what = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "unreadable file";
        LogPrintf(g_Log, "Error while initializing leafs. Failed to assemble shader from file '%s': %s.\n",
                  fileName.c_str(), what);
        if (messages)
            messages->Release();
        if (code)
            code->Release();
        return {};
    }
    if (messages)
        messages->Release();
    // The declaration is made even when creating the shader then fails, so the returned pair can
    // hold a declaration with a null shader.
    device->CreateVertexDeclaration(kLeavesDeclaration, &pair.declaration);
    if (FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &pair.shader))) {
        LogPrintf(g_Log, projectionShadows
                             ? "Error while initializing leafs. Failed to create vertex shader with projection shadows.\n"
                             : "Error while initializing leafs. Failed to create vertex shader.\n");
        pair.shader = nullptr;
    }
    code->Release();
    return pair;
}

void LeavesManager::RenderSorted()
{
    // Distances are refreshed before sorting, and the stable sort keeps the add order for equal
    // keys.
    m_DrawOrder.clear();
    for (const auto& leaves : m_Leaves) {
        leaves->UpdateSortDistance();
        m_DrawOrder.push_back(leaves.get());
    }
    std::stable_sort(m_DrawOrder.begin(), m_DrawOrder.end(), Leaves::CompareSortDistance);
    for (Leaves* leaves : m_DrawOrder)
        leaves->Render();
}
