// Set-ups of the city's travelling vehicles, moored yachts, balloons and helicopter, their frame
// step and their part of a camera switch. Their sounds and material templates join with the scene's
// positional sounds and the vehicle effects.
#include "scenery/Vellmoor.h"

#include "Scene/Camera.h"
#include "Utils/Timer.h"
#include "scenery/vehicles/VehicleGroupsSetup.h"

void Vellmoor::InitVehicles()
{
    m_VehicleGroups = BuildVehicleGroups(*m_pMainScene, &m_TuningControl, {});
    WarmUpVehicleGroups(m_VehicleGroups, m_pMainScene->m_pActiveCamera);
}

namespace {

std::unique_ptr<CStaticVehicleGroup> MakeStaticGroup(Scene& scene, TuningControl& tuning, const char* prefix,
                                                     const char* positions, const char* models,
                                                     CStaticVehicleGroup::ModelShown shown = {})
{
    auto group = std::make_unique<CStaticVehicleGroup>();
    group->m_ModelShown = std::move(shown);
    group->Init(scene, &tuning, prefix, positions, models);
    return group;
}

}  // namespace

void Vellmoor::InitYachts()
{
    m_pYachts = MakeStaticGroup(*m_pMainScene, m_TuningControl, "Yacht", "Dummy_Yacht_static_\\d+_position",
                                "Dummy_Yacht_static_\\d+");
}

void Vellmoor::InitBalloons()
{
    m_pBalloons = MakeStaticGroup(*m_pMainScene, m_TuningControl, "Vehicles.Balloons", "Dummy_Balloon_position_\\d+",
                                  "Dummy_Balloon_\\d+");
}

void Vellmoor::InitHelicopter()
{
    m_pHelicopter = MakeStaticGroup(*m_pMainScene, m_TuningControl, "Vehicles.Helicopter",
                                    "Dummy_helicopter_position_\\d+", "Dummy_helicopter_\\d+", TurnToRandomHeading);
}

void Vellmoor::UpdateVehicles()
{
    const float step = GetGlobalTimer()->GetElapsedTime();
    for (const auto& group : m_VehicleGroups)
        group->Update(m_pMainScene->m_pActiveCamera, step);
    if (m_pTrain)
        m_pTrain->Update();
}

void Vellmoor::OnVehicleCameraSwitch()
{
    for (CStaticVehicleGroup* group : {m_pYachts.get(), m_pHelicopter.get(), m_pBalloons.get()})
        if (group)
            group->OnCameraSwitch();
}

void Vellmoor::DeleteVehicles()
{
    m_VehicleGroups.clear();
    m_pTrain.reset();
    m_pYachts.reset();
    m_pHelicopter.reset();
    m_pBalloons.reset();
}
