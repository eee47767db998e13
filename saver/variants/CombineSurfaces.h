#pragma once
// Copies the colour of a diffuse texture into an alpha texture level by level, keeping the alpha
// texture's alpha bits: the two textures of a material's diffuse-alpha map become one.

#include "platform/d3d9/D3D9.h"

#include <string>

// The names only label the error lines. Stops at the first level whose sizes differ or whose
// format has no channel layout, and after the last level both textures have; a level that cannot
// be locked is skipped. A diffuse texture without colour channels (A8) combines nothing.
void CombineDiffuseAlphaSurfaces(const std::string& alphaName, const std::string& diffuseName,
                                 IDirect3DTexture9* alphaTexture, IDirect3DTexture9* diffuseTexture);
