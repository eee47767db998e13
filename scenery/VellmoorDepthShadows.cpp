// Set-ups of the city's depth shadows and shadow volumes: their systems are not built yet, so each only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitDepthShadows() { LogNotBuilt("depth shadows"); }
void Vellmoor::InitShadowVolumes() { LogNotBuilt("shadow volumes"); }
void Vellmoor::RenderDepthShadows() {}
