// The scene's sounds: positional sounds, chimes and ambient loops are not built yet; the
// application's own sound set-up runs, so the sound step of the start-up finds nothing left.
#include "scenery/Vellmoor.h"

void Vellmoor::InitSound()
{
    LogNotBuilt("sounds");
    CScreensaverApp::InitSound();
}

void Vellmoor::UpdateAmbientSounds() {}

void Vellmoor::UpdateSounds() {}
