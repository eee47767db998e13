#pragma once
// Something with a place in the scene: what a sound needs of the scene object it follows.

#include "platform/d3dx9/D3DX9Math.h"

class IWorldPositioned {
public:
    // World position in scene coordinates (Z up).
    virtual D3DXVECTOR3 GetPosition() = 0;

protected:
    ~IWorldPositioned() = default;
};
