/*
 * Opens for people: it finds the nearest non-null person in the shared list by straight-line
 * distance to the door's centre and lets IsNear compare that distance with the check radius.
 */
#include "scenery/AutomaticDoorsForUnits.h"

#include "scenery/people/Unit.h"

#include <algorithm>

AutomaticDoorsForUnits::AutomaticDoorsForUnits(const Scene& scene, const std::string& pattern,
                                               const std::vector<std::shared_ptr<CUnit>>& people)
    : AutomaticDoors(scene, pattern), m_People(people)
{
}

bool AutomaticDoorsForUnits::ShouldOpen()
{
    float nearest = kNoTriggerDistance;
    for (const std::shared_ptr<CUnit>& person : m_People) {
        // Null entries are skipped; an empty or all-null list leaves the distance at
        // kNoTriggerDistance.
        if (!person)
            continue;
        const D3DXVECTOR3 offset = person->m_vPosition - GetCentre();
        nearest = std::min(nearest, D3DXVec3Length(&offset));
    }
    return IsNear(nearest);
}
