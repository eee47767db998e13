#pragma once
// The walkable points of a walk surface and their links.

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

struct WalkNode {
    float x = 0.0f;
    float y = 0.0f;
    float height = 0.0f;
    int32_t waveMark = 0;  // the path search's wave number (INT_MAX unreached, -1 start)
    std::vector<WalkLink> links;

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
