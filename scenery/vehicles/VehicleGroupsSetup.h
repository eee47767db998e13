#pragma once
// The city's travelling vehicles as the scene builds them: the liner and the yachts on arcs about
// "Boats_center_01", the motorboat on its open marker path and the plane on its loop. Sounds are the
// scene's; this only hands them to the vehicles.

#include "scenery/vehicles/VehicleGroup.h"

#include <memory>
#include <vector>

class IVehicleSound;
class Scene;
class TuningControl;

struct VehicleGroupSounds {
    IVehicleSound* liner = nullptr;  // one-shot at the middle of a run
    IVehicleSound* boat = nullptr;   // looped engine
    IVehicleSound* plane = nullptr;  // looped engine
};

// The groups in the order "Liner", "Yachts", "Boat", "Plane"; a group whose vehicle is missing is
// skipped. Without the centre object there is none (logged).
std::vector<std::shared_ptr<CVehicleGroup>> BuildVehicleGroups(Scene& scene, TuningControl* tuning,
                                                               const VehicleGroupSounds& sounds);
