// Set-up of the city's shadow volumes: cars and the train darken in tunnels, people indoors.
#include "scenery/Vellmoor.h"

#include "Scene/GeomObject.h"

namespace {

std::unique_ptr<CShadowVolumeController>& Made(std::unique_ptr<CShadowVolumeController>& controller,
                                               bool perVolumeLightFactor)
{
    if (!controller)
        controller = std::make_unique<CShadowVolumeController>(perVolumeLightFactor);
    return controller;
}

}  // namespace

void Vellmoor::AddUnitShadowVolume(GeomObject* object)
{
    // Each person's object comes on its own (the people's set-up visits the descendants); each gets
    // its own material copies, so one person indoors leaves the others lit.
    Made(m_pUnitShadowVolumes, false)->AddShadowedObject(m_pMainScene, object, true, false);
}

void Vellmoor::InitShadowVolumes()
{
    Scene* scene = m_pMainScene;
    CShadowVolumeController& cars = *Made(m_pCarShadowVolumes, false);
    cars.AddSphericalVolumes(scene, "Tunnel_shadow_car.*");
    cars.AddShadowedObjects(scene, ".*CarClone.*", false);
    cars.RegisterTuning(m_TuningControl, "ShadowVolumes.Cars");

    // Each tunnel of the railway has its own light factor.
    CShadowVolumeController& train = *Made(m_pTrainShadowVolumes, true);
    train.AddSphericalVolumes(scene, "Tunnel_shadow_train.*");
    if (m_pTrain) {
        std::vector<GeomObject*> roots;
        if (m_pTrain->m_pLocomotive)
            roots.push_back(m_pTrain->m_pLocomotive->m_pRoot);
        if (m_pTrain->m_pTender)
            roots.push_back(m_pTrain->m_pTender->m_pRoot);
        for (const auto& carriage : m_pTrain->m_Carriages)
            roots.push_back(carriage->m_pRoot);
        train.AddShadowedObjectList(scene, roots);
    }
    train.RegisterTuning(m_TuningControl, "ShadowVolumes.Train");

    CShadowVolumeController& units = *Made(m_pUnitShadowVolumes, false);
    units.AddSphericalVolumes(scene, "In_Dummy.*");
    units.RegisterTuning(m_TuningControl, "ShadowVolumes.Units");
}

void Vellmoor::UpdateShadowVolumes()
{
    for (const auto* controller : {&m_pCarShadowVolumes, &m_pTrainShadowVolumes, &m_pUnitShadowVolumes})
        if (*controller)
            (*controller)->Update();
}
