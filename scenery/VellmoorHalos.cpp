// Set-ups of the city's glass and halos: their systems are not built yet, so each only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitGlass() { LogNotBuilt("glass"); }
void Vellmoor::InitHalos() { LogNotBuilt("halos"); }
void Vellmoor::UpdateHaloFading() {}
