// Set-up of the city's doors: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitDoors() { LogNotBuilt("doors"); }
void Vellmoor::UpdateDoors() {}
