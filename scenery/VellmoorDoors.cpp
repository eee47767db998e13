// Set-up and frame step of the city's automatic doors and the car park's barrier.
#include "scenery/Vellmoor.h"

#include "Scene/GeomObject.h"
#include "scenery/SceneDoors.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"

namespace {

const PersonList* PeopleOf(const UnitController* controller)
{
    return controller && controller->GetManager() ? &controller->GetManager()->GetUnits() : nullptr;
}

}  // namespace

void Vellmoor::InitDoors()
{
    if (!m_pMainScene)
        return;
    const PersonList* storePeople = nullptr;
    const PersonList* stationPeople = nullptr;
    // Without the main people there are no sliding doors; the barrier is made in every case.
    if (m_pUnitController) {
        storePeople = PeopleOf(m_pUnitController.get());
        // The station's surface by name: counting controllers would take another surface's people
        // when the park or helipad surface is missing.
        for (const auto& controller : m_EnclosedUnitControllers) {
            const GeomObject* surface = controller ? controller->GetSurfaceObject() : nullptr;
            if (surface && surface->GetName() == "Unit_walk_station_01") {
                stationPeople = PeopleOf(controller.get());
                break;
            }
        }
    }
    m_Doors = CreateSceneDoors(*m_pMainScene, m_TuningControl, storePeople, stationPeople);
}

void Vellmoor::UpdateDoors()
{
    for (const auto& door : m_Doors)
        door->Update();
}
