// Set-ups of the city's waterfall, water and water particles: their systems are not built yet, so each only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitWater() { LogNotBuilt("water"); }
