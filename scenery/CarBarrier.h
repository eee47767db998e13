#pragma once
// The car park's lift barrier: opens when the front axle of a car of the road traffic comes within
// the check radius. The axles are those of the cars cloned before the barrier was made.

#include "scenery/AutomaticDoors.h"

#include <vector>

class CarBarrier : public AutomaticDoors {
public:
    CarBarrier(const Scene& scene, const std::string& pattern);

    bool ShouldOpen() override;
    const std::vector<GeomObject*>& GetAxles() const { return m_Axles; }

private:
    std::vector<GeomObject*> m_Axles;
};
