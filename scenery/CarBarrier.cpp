/*
 * Collects, once at construction, the scene objects whose names match the car-clone axle pattern,
 * and opens when the nearest of them is within the check radius of the barrier's centre.
 */
#include "scenery/CarBarrier.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

#include <algorithm>

CarBarrier::CarBarrier(const Scene& scene, const std::string& pattern) : AutomaticDoors(scene, pattern)
{
    scene.MatchGeomObjects(".*_FA_CarClone_.*", [this](GeomObject* axle) { m_Axles.push_back(axle); });
}

bool CarBarrier::ShouldOpen()
{
    float nearest = kNoTriggerDistance;
    for (const GeomObject* axle : m_Axles) {
        const D3DXVECTOR3 offset = *axle->GetPosition() - GetCentre();
        nearest = std::min(nearest, D3DXVec3Length(&offset));
    }
    return IsNear(nearest);
}
