// Set-up of the city's depth shadows: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitDepthShadows() { LogNotBuilt("depth shadows"); }
void Vellmoor::RenderDepthShadows() {}
