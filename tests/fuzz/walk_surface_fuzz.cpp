// A walk-surface file ("<object>.bin") loaded as the unit controller loads it, then asked the
// questions people ask: where to stand, how high the ground is, how to get somewhere.

#include "Foundation/Storage.h"
#include "fuzz/FuzzSupport.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/Path.h"
#include "scenery/people/UnitSurface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    platform::system::CrtSrand(1);
    Storage::CMemoryFile file(data, static_cast<int>(size));
    UnitSurface surface;
    // The seeds carry the fingerprint of an object without meshes.
    if (!surface.LoadFrom(file, "fuzz.bin", UnitSurfaceFile::kEmptyFingerprint))
        return 0;
    surface.FinishLoad(nullptr);
    const float x = surface.GetOriginX() + 0.5f * surface.GetExtentX();
    const float y = surface.GetOriginY() + 0.5f * surface.GetExtentY();
    D3DXVECTOR3 position(x, y, 0.0f);
    surface.GetHeight(position, x, y);
    surface.IsValidPosition(position, x, y);
    surface.GetRandomNodeInRing(x, y, 0.0f, 3.0f * surface.GetCellWidth());
    WalkNode* from = surface.GetRandomNode();
    WalkNode* to = surface.FindNearestNode(position);
    std::vector<WalkNode*> chain;
    surface.FindPath(from, to, chain, true);
    CPath path(&surface);
    if (to && path.BuildPath(position, D3DXVECTOR3(to->x, to->y, 0.0f))) {
        float d = 0.5f * path.GetLength();
        path.GetPoint(d, position);
    }
    return 0;
}
