// The sun: a blended billboard drawn right after the sky, and lens flares at the sun's dummy.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "scenery/environment/ColorBytes.h"
#include "scenery/environment/FadedDiffuse.h"
#include "scenery/environment/LensFlares.h"

namespace {

// The billboard is looked up by this name in the main scene; if it is missing, the billboard
// set-up is skipped and only the flare part below can run.
constexpr const char* kSunBillboard = "Sun_billboard_01";
constexpr const char* kSunDummy = "Dummy_sun01";
constexpr const char* kFlareTexture = "Sun_halo01.dds";
// The flares' pixel size per back-buffer pixel of height, over the 768 lines they were drawn for.
constexpr float kFlarePixelScale = 0.5333333f / 768.0f;

}  // namespace

void Vellmoor::InitSun()
{
    m_pSunObject = m_pMainScene->GetGeomObject(kSunBillboard);
    // Only the first mesh's material is read. It feeds the SunAlpha link below, so a billboard
    // without one is dropped rather than left half set up.
    Material* sunMaterial = m_pSunObject && m_pSunObject->GetNumMeshes() ? m_pSunObject->GetMesh(0)->GetMaterial() : nullptr;
    if (m_pSunObject && !sunMaterial) {
        LogPrintf(g_Log, "Sun billboard \"%s\" has no mesh with a material: it is not drawn\n", kSunBillboard);
        m_pSunObject = nullptr;
    }
    if (GeomObject* sun = m_pSunObject) {
        // Without depth writes, additive blending (source alpha onto one) and fog, the sun only
        // brightens what is behind it, and distance fog does not veil it.
        sun->m_ZWriteEnable = FALSE;
        sun->m_bAlphaBlendOverride = true;
        sun->m_bAlphaBlendEnable = true;
        sun->m_bSrcBlendOverride = true;
        sun->m_SrcBlend = D3DBLEND_SRCALPHA;
        sun->m_bDestBlendOverride = true;
        sun->m_DestBlend = D3DBLEND_ONE;
        sun->m_bFogEnableOverride = true;
        sun->m_bFogEnable = false;
        // Null meshes and meshes without a material are skipped. The technique is requested right
        // away for each material moved to the faded-diffuse effect, and its result is not kept.
        for (Mesh* mesh : sun->m_Meshes)
            if (Material* material = mesh ? mesh->GetMaterial() : nullptr; material && UseFadedDiffuseEffect(*material, "Sun billboard"))
                material->GetTechnique();
        Scene& scene = *m_pMainScene;
        // This refers into the first material's effect state and is captured by reference in the
        // SunAlpha link, so the link must not outlive that material.
        DiffuseMap& diffuse = sunMaterial->GetEffectState().GetDiffuseMap(0);
        m_TuningControl.Get("SunAlpha", 0.3f);
        scene.KeepTuningLink(sun, m_TuningControl.AddParameterLink("SunAlpha", [&diffuse](float value) {
            diffuse.SetValue(TruncatedByte(value));
        }));
        // The loaded matrix is kept once, so each SunScale value scales from it instead of
        // compounding: a value of 2 followed by 1 returns the sun to its original size.
        m_SunLocalMatrix = sun->m_LocalMatrix;
        m_TuningControl.Get("SunScale", 1.0f);
        scene.KeepTuningLink(sun, m_TuningControl.AddParameterLink("SunScale", [this, sun](float value) {
            // In the billboard's own plane only.
            D3DXMATRIX scaling;
            // Z stays 1, so only the billboard plane's X and Y grow.
            D3DXMatrixScaling(&scaling, value, value, 1.0f);
            sun->m_LocalMatrix = scaling * m_SunLocalMatrix;
            sun->ReleaseExternalControl();
        }));
        // Drawn by the frame right after the sky, not by the scene's queue.
        RemoveObjectPartsFromList(scene.m_RenderQueue, *sun);
    }

    Object* dummy = m_pMainScene->GetObject(kSunDummy, Object::kAny);
    if (!dummy)
        return;
    // The flare system is centred at half the viewport, e.g. 1024x768 gives (512, 384). The
    // integer division drops the half pixel of an odd size.
    D3DVIEWPORT9 viewport{};
    m_pd3dDevice->GetViewport(&viewport);
    m_pLensFlares = std::make_unique<LensFlaresSystem>(m_pd3dDevice, dummy->m_WorldMatrix, viewport.Width / 2,
                                                       viewport.Height / 2);
    D3DXMATRIX origin;
    D3DXMatrixIdentity(&origin);
    // A single flare is added, using the halo texture at the identity origin and the system's own
    // alpha-from-colour setting.
    m_pLensFlares->AddFlare(std::make_unique<BillBoard>(m_pd3dDevice, kFlareTexture, origin, m_pLensFlares->m_bAlphaFromColor),
                            0.0f, 1.0f);
    // Flare size follows the back-buffer height: 768 lines give 0.5333333, and 1080 lines give
    // about 0.75.
    m_pLensFlares->Init("LensFlares.", m_TuningControl, static_cast<float>(m_d3dsdBackBuffer.Height) * kFlarePixelScale);
}
