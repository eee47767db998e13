#pragma once
// Writes a walk surface as the "<object name>.bin" file the unit controller loads instead of casting
// a ray per grid point at start-up. The surface is the one the engine generates over the walk
// object (UnitSurface::Generate), so the file and a generation agree node for node; the fingerprint
// is the engine's own over the object's first mesh.

#include <cstdint>
#include <vector>

#include "scenery/people/UnitSurfaceFile.h"

class UnitSurface;

namespace WalkSurfaceWriter {

// The header of the surface's grid and one record per node, in row-major order; the file ends
// after its last record. Empty when the surface has no grid.
std::vector<uint8_t> Encode(UnitSurface& surface, const UnitSurfaceFile::Fingerprint& fingerprint);

}  // namespace WalkSurfaceWriter
