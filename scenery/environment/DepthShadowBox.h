#pragma once
// The shadow box of a depth-shadow instance as its tuning describes it: a centre, a size, the six
// planes around it and whether it is drawn. The keys are linked and the values kept for tools; the
// depth passes do not read them (the shadow camera alone bounds what casts).

#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <string>
#include <vector>

class DepthShadowBox {
public:
    // Links "<prefix>.BBoxCenter.x/.y/.z", "<prefix>.BBoxDimensions.x/.y/.z" and "<prefix>.RenderBBox".
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);

    D3DXVECTOR3 m_Center{0, 0, 0};
    D3DXVECTOR3 m_Dimensions{0, 0, 0};
    // Facing inwards: a point inside the box lies on the positive side of all six (x low, x high,
    // y low, y high, z low, z high).
    std::array<D3DXPLANE, 6> m_Planes{};
    bool m_bRender = false;

private:
    void RebuildPlanes();

    std::vector<TuningControl::CScopedLink> m_Links;
};
