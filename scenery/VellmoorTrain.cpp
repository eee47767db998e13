// Set-ups of the city's train and railway: their systems are not built yet, so each only says so.
#include "scenery/Vellmoor.h"

void Vellmoor::InitTrain() { LogNotBuilt("train"); }
void Vellmoor::InitRailway() { LogNotBuilt("railway"); }
