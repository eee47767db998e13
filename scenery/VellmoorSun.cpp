// Set-up of the city's sun: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitSun() { LogNotBuilt("sun"); }
