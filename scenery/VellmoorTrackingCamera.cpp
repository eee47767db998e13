// The tracking camera: "Camera_tracking" follows a car or the boat every few group shots.
#include "scenery/Vellmoor.h"

#include "Scene/Object.h"

void Vellmoor::InitTrackingCamera()
{
    m_pTrackingCamera = SetUpTrackingCamera(*m_pMainScene, m_TuningControl, m_CameraControl);
    // Car targets (every car but the buses) and boat targets (the "Boat" vehicle group) join here
    // with the traffic and the vehicles.
    if (m_pTrackingCamera)
        LogNotBuilt("tracking targets");
    m_pMusicStage = m_pMainScene->GetObject("Dummy_music_stage_01", Object::kGeomObject);
}

void Vellmoor::UpdateTrackingCamera()
{
    if (m_pTrackingCamera)
        m_pTrackingCamera->Update();
}
