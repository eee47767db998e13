/*
 * Builds the city's doors in a fixed order: the barrier first, then up to 99 store doors and up to
 * 99 station doors, each found by probing its first part. Every door is initialised, tuned under
 * its base name and owned by the returned vector.
 */
#include "scenery/SceneDoors.h"

#include "Scene/Scene.h"
#include "scenery/AutomaticDoorsForUnits.h"
#include "scenery/CarBarrier.h"

#include <cstdio>

namespace {

void AddDoor(std::vector<std::unique_ptr<AutomaticDoors>>& doors, std::unique_ptr<AutomaticDoors> door,
             TuningControl& tuning, const std::string& name)
{
    // Init runs before RegisterTuning. A door is tuned under its base name, e.g.
    // AutomaticDoors.Store_slide_door_03.
    door->Init();
    door->RegisterTuning(tuning, "AutomaticDoors." + name);
    doors.push_back(std::move(door));
}

// Doors numbered from 01 up; the first missing number ends the group.
void AddNumberedDoors(std::vector<std::unique_ptr<AutomaticDoors>>& doors, const Scene& scene, TuningControl& tuning,
                      const char* format, const PersonList& people)
{
    for (unsigned long n = 1; n < 100; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, format, n);
        // A door is probed through its part Store_slide_door_01_01. The door itself then takes
        // every part matching Store_slide_door_01_[0-9]+.
        if (!scene.GetGeomObject(std::string(name) + "_01"))
            return;
        AddDoor(doors, std::make_unique<AutomaticDoorsForUnits>(scene, std::string(name) + "_[0-9]+", people), tuning,
                name);
    }
}

}  // namespace

std::vector<std::unique_ptr<AutomaticDoors>> CreateSceneDoors(const Scene& scene, TuningControl& tuning,
                                                               const PersonList* storePeople,
                                                               const PersonList* stationPeople)
{
    std::vector<std::unique_ptr<AutomaticDoors>> doors;
    AddDoor(doors, std::make_unique<CarBarrier>(scene, "Lift_Barrier_01"), tuning, "Lift_Barrier_01");
    if (storePeople)
        AddNumberedDoors(doors, scene, tuning, "Store_slide_door_%02lu", *storePeople);
    if (stationPeople)
        AddNumberedDoors(doors, scene, tuning, "Railwaystation_slide_door_%02lu", *stationPeople);
    return doors;
}
