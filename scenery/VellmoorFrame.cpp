// The scene's frame: the start-up fade, and RenderScene, the conductor that sets the scene-wide
// states, moves every element in a fixed order, draws the passes before the main scene, the scene
// itself and then the transparent and special passes. Elements that found nothing of theirs in the
// packs have nothing in their members, and their steps are skipped.
#include "scenery/Vellmoor.h"

#include "D3DApplication/Sound/MusicPlayer.h"
#include "Graphics/RenderToTexture.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Mesh.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Timer.h"
#include "platform/d3d9/FrameProfile.h"
#include "scenery/environment/LensFlares.h"
#include "scenery/environment/ShallowWater.h"

#include <algorithm>

HRESULT Vellmoor::UpdateFrame()
{
    const double t = m_AppTimer.GetTime();
    // From 3 s on the camera step owns the fade level.
    if (t < 3.0)
        m_fFadeLevel = StartupFadeLevel(t);
    UpdateMusicVolume();
    if (m_bUpdateSounds) {
        UpdateChimes();
        UpdateAmbientSounds();
    }
    if (m_pMusicPlayer)
        m_pMusicPlayer->Update();
    return S_OK;
}

void Vellmoor::ReadFrameValues()
{
    // Read once: later edits of these parameters leave the device states as they are.
    m_bFrameValuesRead = true;
    m_fMipMapLodBias = m_TuningControl.Get("MipMapLODBias", 0.0f);
    m_dwAmbient = PackColor(m_TuningControl.Get("Ambient.r", 0.0f), m_TuningControl.Get("Ambient.g", 0.0f),
                            m_TuningControl.Get("Ambient.b", 0.0f), 1.0f);
    m_Fog.mode = static_cast<int>(m_TuningControl.Get("Fog.Mode", 0.0f));
    m_Fog.density = m_TuningControl.Get("Fog.Density", 0.0f);
    m_Fog.linearStart = m_TuningControl.Get("Fog.LinearStart", 0.0f);
    m_Fog.linearEnd = m_TuningControl.Get("Fog.LinearEnd", 0.0f);
}

void Vellmoor::UpdateClockHands()
{
    if (m_HourHands.empty() && m_MinuteHands.empty())
        return;
    SystemTime now;
    TimerGetLocalTime(&now);
    const ClockAngles angles = ClockHandAngles(now.wHour, now.wMinute, now.wSecond);
    auto turn = [](std::vector<ClockHand>& hands, float angle) {
        D3DXMATRIX rotation;
        D3DXMatrixRotationX(&rotation, angle);
        for (ClockHand& hand : hands) {
            // The rotation first, in the hand's own space.
            D3DXMatrixMultiply(&hand.hand->m_LocalMatrix, &rotation, &hand.restMatrix);
            hand.hand->ReleaseExternalControl();
        }
    };
    turn(m_HourHands, angles.hour);
    turn(m_MinuteHands, angles.minute);
}

void Vellmoor::ApplyFog()
{
    // The fog takes the sky's colour where the camera looks.
    m_pFogCamera = m_pMainScene->m_pActiveCamera;
    m_FogController.m_pCamera = m_pFogCamera;
    float heading = 0.0f, pitch = 0.0f;
    m_FogController.GetCameraAngles(&heading, &pitch);
    m_FogController.Update(heading, pitch);
    const D3DXCOLOR& fog = m_FogController.m_ResultColor;
    m_FogColor[0] = fog.r;
    m_FogColor[1] = fog.g;
    m_FogColor[2] = fog.b;
    m_FogColor[3] = fog.a;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const D3DCOLOR color = PackColor(m_FogColor[0], m_FogColor[1], m_FogColor[2], m_FogColor[3]);
    for (const auto& [state, value] : FogRenderStates(m_Fog, color))
        helper->SetRenderState(state, value);
}

void Vellmoor::RenderSortedList(RenderQueue& list)
{
    // Ascending render order, then ascending distance.
    const platform::d3d9::profile::ScopedPhase phase(platform::d3d9::profile::kScene);
    SortAndRenderQueue(list);
}

HRESULT Vellmoor::RenderScene()
{
    if (!m_pMainScene)
        return S_OK;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();

    CDebugInfo::Instance()->Clear();
    g_MeshDrawStatistics = {};
    if (!m_bFrameValuesRead)
        ReadFrameValues();
    for (DWORD sampler : {0u, 1u})
        helper->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, FloatBits(m_fMipMapLodBias));
    helper->SetRenderState(D3DRS_AMBIENT, m_dwAmbient);
    if (m_CameraUpdate.m_bCameraSwitched)
        RestartBand();
    {
        const platform::d3d9::profile::ScopedPhase phase(platform::d3d9::profile::kUpdate);
        UpdateCamera();
        UpdateClockHands();
        UpdateCars();
        UpdateUnits();
        UpdateDoors();
        UpdateRotationObjects();
        UpdateVehicles();
        // Keys, modifiers and world matrices, after everything that moves objects by hand and
        // before the tracking camera and the shadow volumes read where they are.
        if (m_pMainScene->m_pRoot)
            m_pMainScene->WalkFrame();
        UpdateTrackingCamera();
        UpdateShadowVolumes();
    }
    // The water's reflection is fogged as the scene is.
    ApplyFog();
    if (m_pWater) {
        std::copy_n(m_FogColor, 3, m_pWater->reflectionFogColor.begin());
        m_pWater->reflectionFogDensity = m_Fog.density;
    }
    // The scene's update before anything is drawn: it gives the active camera its place of this
    // frame (the tracking camera's aim, the flights' keys) and the device its view. The roads drawn
    // before the scene lie a few centimetres over the ground; drawn from last frame's view they
    // would sink under it wherever the camera moved. The water's passes film from that place too.
    m_pMainScene->Update();
    // The waterfall's pictures, from this frame's view too: the falls read them where they stand on
    // screen now.
    RenderWaterfallTextures();
    RenderWaterTextures();
    // The falls and the water read their pictures later in this frame. Copied now, while the queue
    // holds little more than the passes that drew them, a renderer on the processor need not wait
    // for the whole scene when the falls and the water read them.
    CRenderToTexture::CopyDrawnForSampling();
    // The sky from this frame's view too: after a camera cut last frame's view looks elsewhere.
    RenderSkybox();
    if (m_pSunObject)
        RenderAllMeshes(m_pSunObject);
    for (GeomObject* object : m_ObjectsBeforeScene)
        RenderAllMeshes(object);
    for (RenderQueueObjectPart* renderer : m_RenderersBeforeScene)
        renderer->Render();
    RenderSortedList(m_pMainScene->m_RenderQueue);
    RenderLeaves();
    m_Impostors.Render();
    m_ObjectGroups.Render();
    if (LightSystem* lights = m_pMainScene->GetLightSystem())
        lights->ApplyLights();
    RenderWater();
    if (m_pObjectAfterWater)
        RenderAllMeshes(m_pObjectAfterWater);
    DrawWaterfalls();
    // The transparent passes from here to the lens flares are fogged.
    helper->SetRenderState(D3DRS_FOGENABLE, TRUE);
    UpdateWaterParticles();
    // Depth shadows, read by the next frame's receivers: drawn here, their passes are done by then
    // on a renderer on the processor; drawn before the scene, every receiver would wait for them.
    if (m_bDepthShadows)
        RenderDepthShadows();
    RenderSortedList(m_GlassList);
    UpdateHaloFading();
    RenderHaloRenderers();
    m_InstancedHalos.Render();
    if (m_pTrain)
        m_pTrain->RenderSmoke(m_pMainScene->m_pActiveCamera);
    // Flares and the moon's glow stand in front of any haze.
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    if (m_pLensFlares)
        m_pLensFlares->Render(m_pMainScene->m_pActiveCamera);
    RenderMoonGlow();
    (void)device;
    return S_OK;
}
