// The sky: the skybox of its own pack, drawn first with a projection no far plane cuts, and the moon
// glow, an object of the main scene drawn last over everything.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Graphics/TextureLoading.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/FrameRules.h"
#include "scenery/environment/ColorBytes.h"
#include "scenery/environment/FadedDiffuse.h"
#include "scenery/environment/FarProjection.h"

namespace {

constexpr const char* kMoonGlow = "Moon_glow_01";
// Address-mode bits of a map: U in bits 2-3, V in bits 4-5, each the mode minus 1.
constexpr uint16_t kClampUV = ((D3DTADDRESS_CLAMP - 1) << 2) | ((D3DTADDRESS_CLAMP - 1) << 4);

}  // namespace

void Vellmoor::InitSkybox()
{
    // The sky's textures at full size and a single level, whatever the other textures get.
    TextureLoadSettings& loading = GetTextureLoadSettings();
    const TextureLoadSettings saved = loading;
    loading.diffuseMipLevels = loading.lightMipLevels = loading.alphaMipLevels = loading.diffuseAlphaMipLevels = 1;
    loading.sizeModifier = nullptr;
    m_pSkyboxScene->LoadScenePack(kSkyboxPack, this);
    LogPrintf(g_Log, "Loading %s\n", kSkyboxPack);
    loading = saved;
    loading.sizeModifier = this;
    // Nothing walks the sky's tree each frame: its world matrices are made here, once.
    if (m_pSkyboxScene->m_pRoot)
        m_pSkyboxScene->m_pRoot->Update();

    m_SkyboxParts.clear();
    m_pSkyboxScene->MatchGeomObjects("Skybox.*", [this](GeomObject* sky) {
        const size_t first = m_SkyboxParts.size();
        AddObjectPartsToList(m_SkyboxParts, *sky);
        // Only RenderSkybox draws them.
        for (size_t i = first; i < m_SkyboxParts.size(); ++i)
            std::erase(m_pSkyboxScene->m_RenderQueue, m_SkyboxParts[i]);
        sky->m_ZWriteEnable = FALSE;
        for (Mesh* mesh : sky->m_Meshes) {
            Material* material = mesh ? mesh->GetMaterial() : nullptr;
            if (!material)
                continue;
            DiffuseMap& diffuse = material->GetEffectState().GetDiffuseMap(0);
            diffuse.SetAddressModes(static_cast<uint16_t>((diffuse.GetAddressModeFlags() & 3) | kClampUV));
            diffuse.SetChanged();
        }
    });

    GeomObject* glow = m_pMainScene->GetGeomObject(kMoonGlow);
    if (!glow)
        return;
    Material* glowMaterial = glow->GetNumMeshes() ? glow->GetMesh(0)->GetMaterial() : nullptr;
    if (!glowMaterial) {
        // Nothing to fade or draw.
        LogPrintf(g_Log, "Moon glow \"%s\" has no mesh with a material: it is not drawn\n", kMoonGlow);
        return;
    }
    glow->m_bSrcBlendOverride = true;
    glow->m_SrcBlend = D3DBLEND_SRCALPHA;
    glow->m_bDestBlendOverride = true;
    glow->m_DestBlend = D3DBLEND_ONE;
    for (Mesh* mesh : glow->m_Meshes) {
        if (Material* material = mesh->GetMaterial()) {
            // The Basic effect's diffuse variant would leave the tuned alpha out.
            if (!UseFadedDiffuseEffect(*material, "Moon glow"))
                material->SetEffectNameTemplate("Basic.*");
            material->GetTechnique();
        }
        mesh->SetEnableHardwareSkinning(false);
    }
    glow->m_bAlphaBlendOverride = true;
    glow->m_bAlphaBlendEnable = true;
    DiffuseAlphaMap& glowMap = glowMaterial->GetEffectState().GetDiffuseAlphaMap();
    glowMap.SetValue(255);

    Scene& scene = *m_pMainScene;
    m_TuningControl.Get("Moon.Glow.scale", 10.0f);
    scene.KeepTuningLink(glow, m_TuningControl.AddParameterLink("Moon.Glow.scale", [glow](float value) {
        // A plain scaling: the glow sits at its parent's origin.
        D3DXMatrixScaling(&glow->m_LocalMatrix, value, value, value);
        glow->ReleaseExternalControl();
    }));
    m_TuningControl.Get("Moon.Glow.alpha", 0.14f);
    scene.KeepTuningLink(glow, m_TuningControl.AddParameterLink("Moon.Glow.alpha", [&glowMap](float value) {
        glowMap.SetValue(TruncatedByte(value));
    }));
    scene.KeepTuningLink(glow, m_TuningControl.AddParameterLink3(
                                   "Moon.Glow.color.r", "Moon.Glow.color.g", "Moon.Glow.color.b",
                                   [glow](float r, float g, float b) {
                                       glow->m_bAmbientOverride = true;
                                       glow->m_AmbientColor = PackColor(r, g, b, 1.0f);
                                   }));
}

void Vellmoor::RenderSkybox()
{
    Camera* camera = m_pMainScene ? m_pMainScene->m_pActiveCamera : nullptr;
    if (!camera || m_SkyboxParts.empty())
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    camera->UpdateFrustum();
    {
        const ScopedFarProjection far;
        SortAndRenderQueue(m_SkyboxParts);
    }
    helper->PopStates();
}

void Vellmoor::RenderMoonGlow()
{
    GeomObject* glow = m_pMainScene ? m_pMainScene->GetGeomObject(kMoonGlow) : nullptr;
    // A glow without a mesh was skipped (and logged) by its set-up.
    if (!glow || glow->GetNumMeshes() == 0)
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    {
        const ScopedFarProjection far;
        // Shown for this draw only: the scene's own pass never draws it.
        glow->SetVisible(true, true);
        glow->RenderMesh(helper->GetDevice(), 0);
        glow->SetVisible(false, true);
    }
    helper->PopStates();
}
