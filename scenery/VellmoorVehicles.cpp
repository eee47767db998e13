// Set-ups of the city's vehicles, yachts, balloons and helicopter: their systems are not built yet, so each only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitVehicles() { LogNotBuilt("vehicles"); }
void Vellmoor::InitYachts() { LogNotBuilt("yachts"); }
void Vellmoor::InitBalloons() { LogNotBuilt("balloons"); }
void Vellmoor::InitHelicopter() { LogNotBuilt("helicopter"); }
