// The scene's cameras: the groups file and every scene camera handed to the camera control at
// set-up, and every frame the control's choice filmed, with the hooks of a change of camera.
#include "scenery/Vellmoor.h"

#include "Foundation/StringsFile.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "platform/d3d9/FrameProfile.h"
#include "scenery/vehicles/CarSystem.h"

namespace {

// The hooks run through the scene and reach the people and the car system.
class VellmoorSwitchHooks : public CameraSwitchHooks {
public:
    explicit VellmoorSwitchHooks(Vellmoor& scene) : m_Scene(scene) {}
    void NotifyPeopleScripts() override { m_Scene.NotifyUnitsCameraChanged(); }
    void UpdateSceneMatrices() override
    {
        if (m_Scene.m_pMainScene && m_Scene.m_pMainScene->m_pRoot)
            m_Scene.m_pMainScene->m_pRoot->Update();
    }
    void JumpStaticVisibility(Camera* camera) override { m_Scene.JumpUnitsVisibility(camera); }
    void ResolvePendingCollisions() override
    {
        if (m_Scene.m_pCarSystem)
            m_Scene.m_pCarSystem->DissolveCollisions();
    }
    void PlaceStaticCars() override
    {
        if (m_Scene.m_pCarSystem)
            m_Scene.m_pCarSystem->PlaceStaticCars();
    }
    void ReshuffleStaticVehicleGroups() override { m_Scene.OnVehicleCameraSwitch(); }

private:
    Vellmoor& m_Scene;
};

}  // namespace

float Vellmoor::CameraAspectRatio() const
{
    if (m_d3dpp.BackBufferWidth != 0 && m_d3dpp.BackBufferHeight != 0)
        return static_cast<float>(m_d3dpp.BackBufferWidth) / static_cast<float>(m_d3dpp.BackBufferHeight);
    return m_fMonitorAspectRatio;
}

void Vellmoor::InitCameras()
{
    std::vector<std::string> lines;
    ReadStringsFile("CameraGroups.txt", lines);
    RegisterSceneCameras(*m_pMainScene, m_TuningControl, m_CameraControl, ParseCameraGroups(lines),
                         CameraAspectRatio(), m_CameraFovs);
    m_CameraControl.m_HeldGroup = platform::d3d9::profile::g_HeldGroup;
    m_3DSoundCameras.clear();
    ReadStringsFile("3DSoundCameras.txt", m_3DSoundCameras);
    m_pCameraSwitchHooks = std::make_unique<VellmoorSwitchHooks>(*this);
}

void Vellmoor::LinkCameraTuning()
{
    LinkSceneCameraTuning(m_TuningControl, m_CameraControl);
}

void Vellmoor::UpdateCamera()
{
    if (!m_pMainScene || !m_pCameraSwitchHooks)
        return;
    SceneCameraUpdate::Frame frame;
    frame.scene = m_pMainScene;
    frame.tuning = &m_TuningControl;
    frame.control = &m_CameraControl;
    frame.fovs = &m_CameraFovs;
    frame.applicationSeconds = m_AppTimer.GetTime();
    frame.setFadeLevel = [this](float level) { m_fFadeLevel = level; };
    frame.hooks = m_pCameraSwitchHooks.get();
    Camera* const before = m_CameraUpdate.m_pPreviousFrameCamera;
    m_CameraUpdate.Update(frame);
    if (platform::d3d9::profile::g_Enabled) {
        const std::shared_ptr<CameraInfo> shot = m_CameraControl.GetCurrentCamera();
        platform::d3d9::profile::g_Group = shot ? shot->group : 0;
    }
    // A cut (not the run's first shot: the loading screen's end stands for it): the heap goes back
    // now, before this frame draws the new shot, so that the faults that follow fall in its first frame.
    if (before && m_CameraUpdate.m_pPreviousFrameCamera != before) {
        m_HeapKeeper.NoteQuietMoment();
        m_HeapKeeper.BeforeDrawing();
    }
}
