// The scene application's identity, members, notifications and teardown.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/EffectManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/CarSounds.h"
#include "Scene/ObjectList.h"
#include "scenery/environment/FarObject.h"
#include "scenery/environment/Leaves.h"
#include "scenery/environment/LensFlares.h"
#include "scenery/environment/ShallowWater.h"
#include "scenery/people/HeadRotation.h"
#include "scenery/people/UnitController.h"
#include "scenery/vehicles/CarSystem.h"

#include <algorithm>

void RenderAllMeshes(GeomObject* object)
{
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    for (uint32_t i = 0; i < object->GetNumMeshes(); ++i)
        object->RenderMesh(device, i);
}

Vellmoor::Vellmoor(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    // The effect-observer base registered itself with the effect manager before any member was built.
    m_pColorRampTuning = std::make_unique<TuningControl>();
    m_strAppName = "Vellmoor";
    m_strScreensaverName = m_strAppName + " 3D Screensaver";
    m_strWallpaperName = m_strAppName + " 3D Animated Wallpaper";
    m_strProductKey = "vellmoor";
    m_strVersion = "1.1";
    // The city's water and shadows need a stencil buffer and a fine depth buffer.
    m_dwMinDepthBits = 24;
    m_dwMinStencilBits = 8;
}

Vellmoor::~Vellmoor()
{
    m_TuningLinks.clear();
    if (m_TuningControl.GetChangeHandler() == this)
        m_TuningControl.SetChangeHandler(nullptr);
    if (g_pSoundLoadingProgress == this)
        g_pSoundLoadingProgress = nullptr;
    // Sounds made after this one must not take its curve.
    if (g_pDefaultFalloffCurve == &m_SoundCurve)
        g_pDefaultFalloffCurve = nullptr;
    m_pReflectionScene.reset();
    m_pSkyboxScene.reset();
    // A run that never cleaned up (an early return, a failed assertion) tears down here in the
    // clean-up's order: everything that reaches into the main scene (the tracking camera's boats,
    // the cars, doors, people, sound anchors) lets go of it first. After a clean-up this finds
    // nothing left to release.
    DeleteScene();
    delete m_pMainScene;
    m_pMainScene = nullptr;
}

HRESULT Vellmoor::DeleteResources()
{
    // The shell runs DeleteScene (vehicles first), then deletes the main scene.
    const HRESULT hr = CScreensaverApp::DeleteResources();
    // The scenes hold device resources: they go before the device does.
    m_pReflectionScene.reset();
    m_pSkyboxScene.reset();
    return hr;
}

void Vellmoor::ReleaseSceneUsers()
{
    // Doors read the people's lists and the scene's parts; the band's head rotations sit on scene
    // objects; the people's models are scene objects: all go before the scene does.
    m_Doors.clear();
    m_Band.Clear();
    DeleteUnits();
    ReleaseSkyAndLeaves();
}

void Vellmoor::OnTuningChanged(const std::string& name)
{
    if (name.rfind("Debug", 0) == 0) {
        const bool labels = m_TuningControl.Get("Debug.DrawLabels", 0.0f) > 0.0f;
        if (!m_pMainScene)
            return;
        constexpr uint32_t kLabelBits = GeomObject::kDebugAxes | GeomObject::kDebugName;
        m_pMainScene->MatchGeomObjects(".*", [&](GeomObject* object) {
            if (labels)
                object->m_DebugFlags |= kLabelBits;
            else
                object->m_DebugFlags &= ~kLabelBits;
        });
    } else if (name.rfind("CameraSelector", 0) == 0) {
        LinkCameraTuning();
    } else if (name.rfind("Sounds", 0) == 0) {
        ApplySoundTuning();
    }
}

void Vellmoor::OnEffectUpdated(const Effect* effect)
{
    if (!effect)
        return;  // the effect is gone already
    const std::string name = effect->GetName();
    if (name.compare(0, 9, "Waterfall") == 0 && name.size() >= 9) {
        m_bReloadWaterfall = true;
        return;
    }
    if (name == "BasicDiffuseBumpLightEnvironment2.0")
        m_TuningControl.CallAllParameterLinks();
}

void Vellmoor::OnLoadingProgress(uint32_t, int32_t)
{
    CScreensaverApp::OnLoadingProgress();
}

void Vellmoor::OnSoundLoadingProgress(int, int)
{
    CScreensaverApp::OnLoadingProgress();
}

void Vellmoor::OnSoundLoadingExpected(int reports)
{
    m_nLoadingTotal = static_cast<unsigned>(std::max(0, static_cast<int>(m_nLoadingTotal) + reports));
}

void Vellmoor::RenderDynamicEnvironment()
{
    if (!m_pMainScene || !m_pMainScene->m_pActiveCamera)
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_FOGDENSITY, 0);

    // A camera that renders from the device's present view, where the caller put it.
    CSimpleCamera camera(*m_pMainScene->m_pActiveCamera, "DynamicEnvironmentCamera");
    camera.m_Projection = *helper->GetTransform(D3DTS_PROJECTION);
    const D3DXMATRIX& view = *helper->GetTransform(D3DTS_VIEW);
    camera.m_FixedView = view;
    camera.m_FixedPosition = D3DXVECTOR3(-view._41, -view._42, -view._43);

    Camera* previous = m_pMainScene->m_pActiveCamera;
    Camera* previousCurrent = g_pCurrentCamera;
    Camera* previousBillboard = g_pBillboardCamera;
    Camera* previousEnvironment = g_pEnvironmentMapCamera;
    m_pMainScene->m_pActiveCamera = &camera;
    RenderSkybox();
    for (GeomObject* object : m_ObjectsBeforeScene)
        RenderAllMeshes(object);
    m_pMainScene->Render();
    if (m_pObjectAfterWater)
        RenderAllMeshes(m_pObjectAfterWater);
    m_pMainScene->m_pActiveCamera = previous;
    g_pCurrentCamera = previousCurrent;
    g_pBillboardCamera = previousBillboard;
    g_pEnvironmentMapCamera = previousEnvironment;
}
