// The tracking camera: "Camera_tracking" follows a car or the boat every few group shots.
#include "scenery/Vellmoor.h"

#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "scenery/TrackingCameraVehicleTarget.h"
#include "scenery/TrackingCameraCarTarget.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarSystem.h"

void Vellmoor::InitTrackingCamera()
{
    // This can return null. Both target loops check m_pTrackingCamera, so no targets are built
    // then.
    m_pTrackingCamera = SetUpTrackingCamera(*m_pMainScene, m_TuningControl, m_CameraControl);
    // Car targets: every car but the buses.
    if (m_pTrackingCamera && m_pCarSystem)
        for (const auto& car : m_pCarSystem->m_Cars) {
            // Only a car whose body name contains "Bus" (case-sensitive) is skipped. A car without
            // a body still becomes a target.
            if (car->m_pBody && car->m_pBody->GetName().find("Bus") != std::string::npos)
                continue;
            auto target = std::make_shared<CTrackingCameraCarTarget>(car);
            // Every car target registers under the same prefix.
            target->RegisterTuning(m_TuningControl, "TrackingCamera.Cars");
            m_pTrackingCamera->m_CarTargets.push_back(std::move(target));
        }
    // Boat targets: the "Boat" vehicle group.
    if (m_pTrackingCamera)
        if (const std::shared_ptr<CVehicleGroup> boats = FindVehicleGroup(m_VehicleGroups, "Boat"))
            for (const std::shared_ptr<CVehicle>& vehicle : boats->m_Vehicles) {
                // Each boat vehicle gets its own shared target, registered under the one
                // "TrackingCamera.Boat" prefix.
                auto target = std::make_shared<CTrackingCameraVehicleTarget>(vehicle);
                target->RegisterTuning(m_TuningControl, "TrackingCamera.Boat");
                m_pTrackingCamera->m_BoatTargets.push_back(std::move(target));
            }
    // This lookup runs whether or not the tracking camera was set up.
    m_pMusicStage = m_pMainScene->GetObject("Dummy_music_stage_01", Object::kGeomObject);
}

void Vellmoor::UpdateTrackingCamera()
{
    // Does nothing when no tracking camera was set up.
    if (m_pTrackingCamera)
        m_pTrackingCamera->Update();
}
