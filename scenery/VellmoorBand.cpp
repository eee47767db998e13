// Set-up of the city's band: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitBand() { LogNotBuilt("band"); }
