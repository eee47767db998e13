// The pond's depth textures: underwater objects drawn with the "WaterDepth" technique into an R16F
// target, clipped at the water level, and the same for what stands above the water, seen mirrored.

#include "scenery/environment/WaterfallPond.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/StandInMaterial.h"
#include "Utils/GraphicsDevice.h"

// CreateDepthTarget returns E_FAIL at once when underwater depth is off and fetches the shared
// device on first use. A failed Create turns depthEnabled off, so RenderDepthTexture and the
// binding methods then skip this target.
HRESULT CWaterfallPond::CreateDepthTarget()
{
    if (!depthEnabled)
        return E_FAIL;
    if (!m_GraphicsDevice)
        m_GraphicsDevice = CGraphicsDevice::Instance();
    // The surface reads the depth pictures in the frame that draws them.
    m_DepthTarget.SetReadInFrameDrawn(true);
    const HRESULT hr =
        m_DepthTarget.Create(m_GraphicsDevice->GetDevice(), true, depthWidth, depthHeight, D3DFMT_R16F, nullptr);
    m_DepthTargetCreated = true;
    if (FAILED(hr))
        depthEnabled = false;
    return hr;
}

// This is the reflection twin of CreateDepthTarget, at the same depthWidth by depthHeight R16F
// size; a failed Create turns off only reflectionDepthEnabled.
HRESULT CWaterfallPond::CreateReflectionDepthTarget()
{
    if (!reflectionDepthEnabled)
        return E_FAIL;
    if (!m_GraphicsDevice)
        m_GraphicsDevice = CGraphicsDevice::Instance();
    m_ReflectionDepthTarget.SetReadInFrameDrawn(true);
    const HRESULT hr = m_ReflectionDepthTarget.Create(m_GraphicsDevice->GetDevice(), true, depthWidth, depthHeight,
                                                      D3DFMT_R16F, nullptr);
    m_ReflectionDepthTargetCreated = true;
    if (FAILED(hr))
        reflectionDepthEnabled = false;
    return hr;
}

// A missing "WaterDepth" effect, or one with no techniques, logs an error and turns off
// depthEnabled; otherwise the first technique becomes the depth technique and its bindings are
// rebuilt.
void CWaterfallPond::LoadDepthEffect()
{
    std::shared_ptr<const Effect> effect =
        EffectManager::GetInstance(Storage::CMainStorage::Get())->GetEffect("WaterDepth");
    if (!effect || effect->GetTechniques().empty()) {
        LogPrintf(g_Log, "ERROR: Can't find WaterDepth effect\n");
        depthEnabled = false;
        return;
    }
    m_DepthEffect = *effect;
    m_DepthTechnique = effect->GetTechniques()[0];
    m_HasDepthTechnique = true;
    BindDepthVariables();
}

// This handles a reload of the "WaterDepth" effect only; a null pointer or any other effect name
// is ignored.
void CWaterfallPond::OnEffectUpdated(const Effect* updated)
{
    if (updated && updated->GetName() == "WaterDepth")
        LoadDepthEffect();
}

// Each binding starts with a null variable and resolved false, so ApplyDepthBindings looks its
// name up once, on first use. WorldMatrix and Diffuse are fetched here instead, because
// RenderDepthPass sets them per object and per part. WaterPosition is written once per load, so it
// holds the water position as of that load.
void CWaterfallPond::BindDepthVariables()
{
    if (!depthEnabled && !reflectionDepthEnabled)
        return;
    // Every load makes the bindings anew for the new technique copy; the old ones would only
    // write the same values again.
    m_DepthBindings.clear();
    m_DepthBindings.push_back({"ViewProjectionMatrix", nullptr, false, [this](EffectVariable& v) {
                                   D3DXMATRIX transposed;
                                   // The matrix is uploaded transposed, the same way
                                   // RenderDepthPass uploads each world matrix.
                                   D3DXMatrixTranspose(&transposed, &m_ViewProjection);
                                   v.SetMatrix(transposed);
                               }});
    m_DepthBindings.push_back({"EyePosition", nullptr, false, [this](EffectVariable& v) {
                                   D3DXVECTOR3 eye = g_pCurrentCamera ? *g_pCurrentCamera->GetPosition()
                                                                      : D3DXVECTOR3(0, 0, 0);
                                   // During the reflection pass the eye is mirrored in the water
                                   // plane: with water z = 10 and eye z = 14, the shader gets z =
                                   // 2*10 - 14 = 6.
                                   if (m_MirroredEye && g_pCurrentCamera)
                                       eye.z = 2.0f * waterPosition.z - eye.z;
                                   v.SetVector(eye.x, eye.y, eye.z, 0);
                               }});
    m_DepthBindings.push_back(
        {"DepthFactor", nullptr, false, [this](EffectVariable& v) { v.SetVector(depthFactor, 0, 0, 0); }});
    m_DepthBindings.push_back({"ClipPlane", nullptr, false, [this](EffectVariable& v) {
                                   v.SetVector(m_ClipPlane.a, m_ClipPlane.b, m_ClipPlane.c, m_ClipPlane.d);
                               }});
    if (m_DepthTechnique.IsVariableUsed("WorldMatrix"))
        m_WorldMatrixVariable = m_DepthTechnique.GetVariable("WorldMatrix");
    if (m_DepthTechnique.IsVariableUsed("Diffuse"))
        m_DiffuseVariable = m_DepthTechnique.GetVariable("Diffuse");
    m_DepthTechnique.SetVector("WaterPosition", waterPosition.x, waterPosition.y, waterPosition.z, 0);
}

// Each binding resolves its variable once after a BindDepthVariables call. A name the technique
// does not use stays null, and its writer never runs. The writers run on every call, so the values
// reflect the matrix, clip plane and eye flag at the start of each pass.
void CWaterfallPond::ApplyDepthBindings()
{
    if (!depthEnabled && !reflectionDepthEnabled)
        return;
    for (DepthBinding& binding : m_DepthBindings) {
        if (!binding.resolved) {
            if (m_DepthTechnique.IsVariableUsed(binding.name))
                binding.variable = m_DepthTechnique.GetVariable(binding.name);
            binding.resolved = true;
        }
        if (binding.variable)
            binding.write(*binding.variable);
    }
}

// The plane runs horizontally through the water level, shifted by clipPlaneShift toward the side
// that is kept. Example: water z = 10, shift 0.5, m_ClipBelow true gives point z = 10.5 and normal
// (0,0,-1), so the plane is (0,0,-1,10.5), which is positive for z below 10.5. With m_ClipBelow
// false it is (0,0,1,-9.5).
void CWaterfallPond::UpdateClipPlane()
{
    const D3DXVECTOR3 point(waterPosition.x, waterPosition.y,
                            waterPosition.z + (m_ClipBelow ? clipPlaneShift : -clipPlaneShift));
    const D3DXVECTOR3 normal(0, 0, m_ClipBelow ? -1.0f : 1.0f);
    D3DXPlaneFromPointNormal(&m_ClipPlane, &point, &normal);
    D3DXPlaneNormalize(&m_ClipPlane, &m_ClipPlane);
}

namespace {

// What the depth technique's stage samples for a part: the first frame of its material's diffuse-alpha
// map, else of its alpha map, else of its diffuse map; none without such a frame.
IDirect3DBaseTexture9* DepthPassTexture(Material* material)
{
    if (!material)
        return nullptr;
    MaterialEffect& state = material->GetEffectState();
    // Each map is cast to Map* so that one braced list can hold all three.
    for (Map* map : {static_cast<Map*>(&state.GetDiffuseAlphaMap()), static_cast<Map*>(&state.GetAlphaMap()),
                     static_cast<Map*>(&state.GetDiffuseMap(MaterialEffect::kDiffuse))})
        if (map->HasFrames())
            return map->GetFrames().front();
    return nullptr;
}

}  // namespace

// Passing true keeps the geometry on the underwater side of the clip plane.
void CWaterfallPond::RenderDepthTexture()
{
    if (depthEnabled)
        RenderDepthPass(m_DepthTarget, depthObjects, true);
}

void CWaterfallPond::RenderReflectionDepthTexture()
{
    if (!reflectionDepthEnabled)
        return;
    // The mirrored eye is on only for this pass, because EyePosition's writer reads the flag
    // during ApplyDepthBindings inside RenderDepthPass.
    m_MirroredEye = true;
    RenderDepthPass(m_ReflectionDepthTarget, reflectionDepthObjects, false);
    m_MirroredEye = false;
}

void CWaterfallPond::RenderDepthPass(CRenderToTexture& target, const std::vector<GeomObject*>& objects,
                                     bool clipBelow)
{
    // If the technique is missing or BeginScene fails, the method returns before PushStates, so no
    // PopStates or EndScene is needed.
    if (!m_HasDepthTechnique || FAILED(target.BeginScene(false)))
        return;
    IDirect3DDevice9* device = m_GraphicsDevice->GetDevice();
    m_GraphicsDevice->PushStates();
    // Untouched pixels read as the farthest depth.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    // The clip side must be set before the plane is computed, and both before ApplyDepthBindings,
    // whose ClipPlane writer reads m_ClipPlane.
    m_ClipBelow = clipBelow;
    UpdateClipPlane();
    ApplyDepthBindings();
    for (GeomObject* object : objects) {
        // One world matrix is set per object and is shared by all its parts.
        if (m_WorldMatrixVariable) {
            D3DXMATRIX transposed;
            D3DXMatrixTranspose(&transposed, &object->GetWorldMatrix());
            m_WorldMatrixVariable->SetMatrix(transposed);
        }
        for (uint32_t part = 0; part < object->GetNumMeshes(); ++part) {
            Mesh* mesh = object->GetMesh(part);
            if (!mesh)
                continue;
            if (m_DiffuseVariable)
                m_DiffuseVariable->SetTexture(DepthPassTexture(mesh->m_pMaterial));
            // The depth technique stands in for the part's own material and vertex format.
            const CStandInMaterial standIn(*object, part, nullptr);
            for (int pass = 0; pass < m_DepthTechnique.GetPassCount(); ++pass) {
                m_DepthTechnique.BeginPass(pass);
                object->RenderMesh(device, part);
            }
        }
    }
    m_GraphicsDevice->PopStates();
    target.EndScene();
}
