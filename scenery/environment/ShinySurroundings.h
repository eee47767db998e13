#pragma once
// Shiny materials reflect the glass surroundings (a cube of the city's glass light). A material
// that already has surroundings of its own keeps them.

#include "platform/d3d9/D3D9.h"

class Material;

namespace environment {

// The cube becomes the material's environment map; nothing else changes.
void GiveGlassSurroundings(Material& material, IDirect3DCubeTexture9* cube);

// The cube becomes the material's environment map and the material takes the reflecting member of
// its effect family: a depth-shadow receiver the shiny receiver, any other its own family's form
// with the reflection. When the family has no such member the material is left as it is, with a
// log line, and false is returned.
bool GiveShinySurroundings(Material& material, IDirect3DCubeTexture9* cube);

}  // namespace environment
