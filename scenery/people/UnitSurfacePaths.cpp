// The wave search over a walk surface's nodes, the trace-back and the two ways of smoothing a
// found chain.

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "scenery/people/PathFindingSwitch.h"
#include "scenery/people/UnitSurface.h"

namespace Units {
float g_UseAltPathFindingAlgorithm = 0.0f;
}

namespace {

float Distance(const WalkNode* a, const WalkNode* b)
{
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->height - b->height;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

bool UnitSurface::FindPath(WalkNode* start, WalkNode* goal, std::vector<WalkNode*>& result, bool smooth)
{
    if (!start || !goal || start == goal)
        return false;
    m_bPathFound = false;
    // A new stamp leaves every node unreached; when the stamps run out they start again from 1.
    if (++m_SearchStamp == 0) {
        for (WalkNode& node : m_Nodes)
            node.searchStamp = 0;
        m_SearchStamp = 1;
    }
    m_CurrentWave.clear();
    m_NextWave.clear();
    m_CurrentWave.push_back(start);
    SetWaveMark(start, -1);
    for (int32_t wave = 0; !m_CurrentWave.empty();)
        ExpandWave(++wave, goal);
    if (!m_bPathFound)
        return false;
    TracePath(start, goal, result);
    if (!smooth)
        return true;
    if (Units::IsAltPathFindingOn())
        StraightenPath(result);
    else
        ThinPath(result);
    return true;
}

bool UnitSurface::FindPathFromPosition(const D3DXVECTOR3& position, WalkNode* goal, std::vector<WalkNode*>& result,
                                       bool smooth)
{
    WalkNode* start = FindStartNode(position, goal);
    if (!start)
        return false;
    if (start == goal) {
        result.push_back(goal);
        return true;
    }
    return FindPath(start, goal, result, smooth);
}

void UnitSurface::ExpandWave(int32_t wave, const WalkNode* goal)
{
    for (WalkNode* node : m_CurrentWave)
        for (const WalkLink link : node->Links()) {
            WalkNode* target = link.target;
            if (WaveMark(target) != INT_MAX)
                continue;
            SetWaveMark(target, wave);
            m_NextWave.push_back(target);
            if (target == goal) {
                m_CurrentWave.clear();
                m_NextWave.clear();
                m_bPathFound = true;
                return;
            }
        }
    std::swap(m_CurrentWave, m_NextWave);
    m_NextWave.clear();
}

void UnitSurface::TracePath(WalkNode* start, WalkNode* goal, std::vector<WalkNode*>& result) const
{
    const std::size_t first = result.size();
    result.push_back(goal);
    WalkNode* current = goal;
    // Each step lowers the mark by one, so the chain is never longer than the number of nodes.
    for (std::size_t steps = 0; steps <= m_Nodes.size(); ++steps) {
        WalkNode* previous = nullptr;
        float lowestCost = 0.0f;
        for (const WalkLink link : current->Links()) {
            if (link.target == start) {
                result.push_back(start);
                std::reverse(result.begin() + static_cast<std::ptrdiff_t>(first), result.end());
                return;
            }
            if (WaveMark(link.target) == WaveMark(current) - 1 && (!previous || link.cost < lowestCost)) {
                previous = link.target;
                lowestCost = link.cost;
            }
        }
        if (!previous)
            break;
        result.push_back(previous);
        current = previous;
    }
    // Marks that do not lead back to the start (not left by a search from it): no chain.
    result.resize(first);
}

void UnitSurface::ThinPath(std::vector<WalkNode*>& chain) const
{
    if (chain.size() < 3)
        return;
    const float tooClose = 1.5f * (m_CellWidth + m_CellHeight);
    std::vector<WalkNode*> kept{chain.front()};
    WalkNode* anchor = chain.front();
    for (std::size_t candidate = 1; candidate + 1 < chain.size(); ++candidate) {
        // The candidate goes when the node after it is still close to the anchor.
        if (Distance(chain[candidate + 1], anchor) < tooClose)
            continue;
        kept.push_back(chain[candidate]);
        anchor = chain[candidate];
    }
    kept.push_back(chain.back());
    chain = std::move(kept);
}

void UnitSurface::StraightenPath(std::vector<WalkNode*>& result) const
{
    const std::vector<WalkNode*> chain = result;
    const std::size_t n = chain.size();
    if (n < 3)
        return;
    constexpr float kSinFiveDegrees = 0.087155744f;
    result.clear();
    result.push_back(chain[0]);
    std::size_t lastKept = 0;
    const float diagonal = std::sqrt(m_CellWidth * m_CellWidth + m_CellHeight * m_CellHeight);
    // Appends chain[i] unless it is the last node, which is appended once at the end.
    auto keep = [&](std::size_t i) {
        if (i < n - 1)
            result.push_back(chain[i]);
    };
    for (std::size_t k = 2; k < n - 1;) {
        const WalkNode* from = result.back();
        D3DXVECTOR3 delta = chain[k]->Position() - from->Position();
        const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        if (length <= diagonal) {
            ++k;
            continue;
        }
        delta /= length;
        if (std::fabs(delta.z) > kSinFiveDegrees) {
            keep(k);
            lastKept = k++;
            continue;
        }
        const float steps = std::ceil(length / diagonal);
        const float step = length / steps;
        bool walkable = true;
        for (float m = 1.0f; m < steps && walkable; m += 1.0f) {
            const D3DXVECTOR3 point = from->Position() + delta * (step * m);
            walkable = IsCellWalkable(point.x, point.y);
        }
        if (walkable) {
            ++k;
            continue;
        }
        // The line leaves the walkable area: keep the nodes around k.
        if (k - 2 > lastKept)
            keep(k - 2);
        if (k - 1 > lastKept)
            keep(k - 1);
        keep(k);
        keep(k + 1);
        if (k + 2 < n)
            keep(k + 2);
        lastKept = k + 2;
        k += 3;
    }
    result.push_back(chain[n - 1]);
}
