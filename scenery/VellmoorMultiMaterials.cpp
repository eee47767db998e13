// Set-ups of the city's multimaterials and bump information: their systems are not built yet, so each only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitMultiMaterials() { LogNotBuilt("multimaterials"); }
void Vellmoor::InitBumpInformation() { LogNotBuilt("bump information"); }
