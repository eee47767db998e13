// Set-up of the city's cars: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitCars() { LogNotBuilt("cars"); }
