#pragma once
// A sliding door that opens for the people of one walk surface: near when a person of the group's
// list stands within the check radius of the door's centre.

#include "scenery/AutomaticDoors.h"

#include <memory>
#include <vector>

class CUnit;

class AutomaticDoorsForUnits : public AutomaticDoors {
public:
    // people: the group manager's person list, which outlives the door.
    AutomaticDoorsForUnits(const Scene& scene, const std::string& pattern,
                           const std::vector<std::shared_ptr<CUnit>>& people);

    bool ShouldOpen() override;

private:
    const std::vector<std::shared_ptr<CUnit>>& m_People;
};
