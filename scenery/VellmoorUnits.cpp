// Set-up of the city's units: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitUnits() { LogNotBuilt("units"); }
