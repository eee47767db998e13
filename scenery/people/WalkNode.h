#pragma once
// The walkable points of a walk surface and their links.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DX9Math.h"

struct WalkNode;

// A link is stored by the node it leaves.
struct WalkLink {
    float cost = 0.0f;
    WalkNode* target = nullptr;
};

// Room for the 8 neighbours of a grid point, kept inside the node so that a search reads a node and
// its links from one place. A ninth link is never made (a grid point has 8 neighbours).
class WalkLinks {
public:
    void push_back(const WalkLink& link)
    {
        if (m_Count < m_Links.size())
            m_Links[m_Count++] = link;
    }
    void clear() { m_Count = 0; }
    std::size_t size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    WalkLink& operator[](std::size_t i) { return m_Links[i]; }
    const WalkLink& operator[](std::size_t i) const { return m_Links[i]; }
    WalkLink* begin() { return m_Links.data(); }
    WalkLink* end() { return m_Links.data() + m_Count; }
    const WalkLink* begin() const { return m_Links.data(); }
    const WalkLink* end() const { return m_Links.data() + m_Count; }

private:
    std::array<WalkLink, 8> m_Links{};
    std::size_t m_Count = 0;
};

struct WalkNode {
    float x = 0.0f;
    float y = 0.0f;
    float height = 0.0f;
    // The path search's wave number (-1 start); it holds only while searchStamp is the surface's
    // current search, otherwise the node counts as unreached.
    int32_t waveMark = 0;
    uint32_t searchStamp = 0;
    WalkLinks links;

    D3DXVECTOR3 Position() const { return D3DXVECTOR3(x, y, height); }
};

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
