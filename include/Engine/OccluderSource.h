#pragma once
// An occluder as the occluder set reads it: the bounds of its first mesh's vertices in local space
// and its world matrix. The scene's geometry objects implement it.

#include "platform/d3dx9/D3DX9Math.h"

class IOccluderSource {
public:
    virtual ~IOccluderSource() = default;
    // False when the object has no mesh or no vertices.
    virtual bool GetFirstMeshBounds(D3DXVECTOR3& minimum, D3DXVECTOR3& maximum) const = 0;
    virtual const D3DXMATRIX& GetWorldMatrix() const = 0;
};
