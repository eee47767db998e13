// Set-ups of the city's impostors and rotation objects: their systems are not built yet, so each only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitImpostors() { LogNotBuilt("impostors"); }
void Vellmoor::InitRotationObjects() { LogNotBuilt("rotation objects"); }
