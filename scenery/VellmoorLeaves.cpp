// Set-up of the city's leaves: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitLeaves() { LogNotBuilt("leaves"); }
