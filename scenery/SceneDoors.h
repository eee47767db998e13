#pragma once
// The city's doors: the car park's barrier, then the numbered store doors for the people of the main
// walk surface and the station doors for the people of the station's walk surface.

#include "scenery/AutomaticDoors.h"

#include <memory>
#include <vector>

class CUnit;

using PersonList = std::vector<std::shared_ptr<CUnit>>;

// The barrier always; the store and station doors for the person lists given (null: that group has
// no people). Each door is initialised and linked to "AutomaticDoors.<name>" in the tuning.
std::vector<std::unique_ptr<AutomaticDoors>> CreateSceneDoors(const Scene& scene, TuningControl& tuning,
                                                               const PersonList* storePeople,
                                                               const PersonList* stationPeople);
