#pragma once
// The walkable points of a walk surface and their links.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DX9Math.h"

struct WalkNode;

// One link as a search reads it: the node it leads to and the cost of stepping there.
struct WalkLink {
    float cost = 0.0f;
    WalkNode* target = nullptr;
};

// Which of a grid node's 8 neighbours it is linked to, in the fixed order up, right, down, left,
// then the diagonals up-left, up-right, down-left, down-right.
enum WalkDirection : uint8_t {
    kWalkUp = 1 << 0,
    kWalkRight = 1 << 1,
    kWalkDown = 1 << 2,
    kWalkLeft = 1 << 3,
    kWalkUpLeft = 1 << 4,
    kWalkUpRight = 1 << 5,
    kWalkDownLeft = 1 << 6,
    kWalkDownRight = 1 << 7,
};

// The links of a node, read from the node itself. The nodes of a surface lie in one array in
// row-major grid order, so a neighbour's place in it follows from the node's: left and right are
// the next ones, up and down lie a stored distance away, and each diagonal is beside one of those.
// A city's surfaces hold hundreds of thousands of nodes: a few bytes here instead of eight stored
// links keep them a fifth of the size. The cost of a link is 9 minus the target's link count.
class WalkLinkRange {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = WalkLink;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = WalkLink;

        Iterator(const WalkNode* node, uint8_t remaining) : m_Node(node), m_Remaining(remaining) {}
        WalkLink operator*() const;
        Iterator& operator++()
        {
            m_Remaining &= static_cast<uint8_t>(m_Remaining - 1);
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_Remaining == other.m_Remaining; }
        bool operator!=(const Iterator& other) const { return m_Remaining != other.m_Remaining; }

    private:
        const WalkNode* m_Node;
        uint8_t m_Remaining;  // directions not yet visited, lowest bit first
    };

    explicit WalkLinkRange(const WalkNode* node);
    Iterator begin() const;
    Iterator end() const { return Iterator(m_Node, 0); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    const WalkNode* m_Node;
};

struct WalkNode {
    float x = 0.0f;
    float y = 0.0f;
    float height = 0.0f;
    // The path search's wave number (-1 start); it holds only while searchStamp is the surface's
    // current search, otherwise the node counts as unreached.
    int32_t waveMark = 0;
    uint32_t searchStamp = 0;
    // Set by the surface when it links its nodes: distances in the node array to the nodes above
    // and below (0 without one), and the linked directions (WalkDirection bits).
    uint32_t upDistance = 0;
    uint32_t downDistance = 0;
    uint8_t linkDirections = 0;

    D3DXVECTOR3 Position() const { return D3DXVECTOR3(x, y, height); }
    // Valid while the node lies in its surface's node array (a copy has no neighbours beside it).
    WalkLinkRange Links() const { return WalkLinkRange(this); }
};

// A city's surfaces hold hundreds of thousands of nodes: keep each small.
static_assert(sizeof(WalkNode) <= 36, "a walk node keeps no stored links");

inline WalkLinkRange::WalkLinkRange(const WalkNode* node) : m_Node(node) {}

inline WalkLinkRange::Iterator WalkLinkRange::begin() const { return Iterator(m_Node, m_Node->linkDirections); }

inline std::size_t WalkLinkRange::size() const
{
    return static_cast<std::size_t>(__builtin_popcount(m_Node->linkDirections));
}

inline WalkLink WalkLinkRange::Iterator::operator*() const
{
    const uint8_t direction = m_Remaining & static_cast<uint8_t>(-m_Remaining);
    const std::ptrdiff_t up = -static_cast<std::ptrdiff_t>(m_Node->upDistance);
    const std::ptrdiff_t down = static_cast<std::ptrdiff_t>(m_Node->downDistance);
    std::ptrdiff_t step = 0;
    switch (direction) {
        case kWalkUp: step = up; break;
        case kWalkRight: step = 1; break;
        case kWalkDown: step = down; break;
        case kWalkLeft: step = -1; break;
        case kWalkUpLeft: step = up - 1; break;
        case kWalkUpRight: step = up + 1; break;
        case kWalkDownLeft: step = down - 1; break;
        default: step = down + 1; break;
    }
    WalkNode* target = const_cast<WalkNode*>(m_Node + step);
    return {9.0f - static_cast<float>(__builtin_popcount(target->linkDirections)), target};
}

class UnitSurface;

// A named list of nodes made by the unit manager; it owns none of them and may repeat one.
class NodeCollection {
public:
    NodeCollection(UnitSurface* surface, std::string name) : m_pSurface(surface), m_Name(std::move(name)) {}

    // Appends, in the surface's node-list order, every node within radius of point (3D distance).
    void AddNodes(const D3DXVECTOR3& point, float radius);

    const std::string& GetName() const { return m_Name; }
    const std::vector<WalkNode*>& GetNodes() const { return m_Nodes; }

private:
    UnitSurface* m_pSurface;
    std::string m_Name;
    std::vector<WalkNode*> m_Nodes;
};
