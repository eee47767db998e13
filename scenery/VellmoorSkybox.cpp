// Set-up of the city's skybox: its system is not built yet, so it only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitSkybox() { LogNotBuilt("skybox"); }
void Vellmoor::RenderSkybox() {}
void Vellmoor::RenderMoonGlow() {}
