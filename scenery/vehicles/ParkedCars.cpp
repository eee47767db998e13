// Parked cars: every few camera shots all of them are taken away and a random number, in random
// order, is put on randomly chosen parking positions, while no camera sees the change.

#include "scenery/vehicles/CarSystem.h"

#include "Scene/Object.h"
#include "Utils/Noise.h"
#include "scenery/vehicles/Car.h"

#include <algorithm>
#include <random>

namespace {

// The range is inclusive, so high 0 always yields 0; draws come from the shared g_CarSystemRandom.
uint64_t UniformUpTo(uint64_t high)
{
    return std::uniform_int_distribution<uint64_t>(0, high)(g_CarSystemRandom);
}

template <class T>
void Shuffle(std::vector<T>& items)
{
    // Each item swaps with a random index from 0 to its own, so every order is equally likely;
    // fewer than two items draw nothing.
    for (std::size_t i = 1; i < items.size(); ++i)
        std::swap(items[i], items[static_cast<std::size_t>(UniformUpTo(i))]);
}

}  // namespace

void CarSystem::AddStaticKind(const CarKind& kind) { m_Kinds.push_back(kind); }

void CarSystem::SetStaticVisibleRange(const std::string& kind, const std::string& group, uint64_t min, uint64_t max)
{
    // An unknown kind or group changes nothing.
    for (CarKind& candidate : m_Kinds) {
        if (candidate.m_Name != kind)
            continue;
        for (auto& [key, positions] : candidate.m_Groups) {
            if (group != "*" && key != group)
                continue;
            positions.m_nMinVisible = min;
            positions.m_nMaxVisible = max;
        }
    }
}

void CarSystem::PlaceStaticCars()
{
    for (CarKind& kind : m_Kinds) {
        for (const auto& car : kind.m_ParkedCars)
            car->Park();
        Shuffle(kind.m_ParkedCars);
        std::size_t next = 0;
        // Groups run in key order and each takes the next n cars of the shuffled list, so earlier
        // groups can use up the cars. For example, 5 cars and a group with range 2..4 over 6
        // positions give n from 2 to 4; after 4, the next group gets at most 1.
        for (auto& [key, group] : kind.m_Groups) {
            const uint64_t available = kind.m_ParkedCars.size() - next;
            const uint64_t high = std::min({group.m_nMaxVisible, static_cast<uint64_t>(group.m_Positions.size()), available});
            // A minimum above the cap is lowered to it, so low never exceeds high.
            const uint64_t low = std::min(group.m_nMinVisible, high);
            const uint64_t n = low + UniformUpTo(high - low);
            if (n == 0)
                continue;
            Shuffle(group.m_Positions);
            for (std::size_t j = 0; j < n; ++j)
                if (Object* position = group.m_Positions[j])
                    kind.m_ParkedCars[next + j]->PlaceAt(position->m_WorldMatrix);
            next += n;
        }
    }
}
