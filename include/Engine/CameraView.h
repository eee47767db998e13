#pragma once
// What engine-core code needs of the current camera, without the scene graph: its position and the
// view and projection it renders with. The scene's camera implements it.

#include "platform/d3dx9/D3DX9Math.h"

class ICameraView {
public:
    virtual ~ICameraView() = default;
    virtual D3DXVECTOR3 GetEyePosition() const = 0;
    virtual const D3DXMATRIX& GetViewMatrix() const = 0;
    virtual const D3DXMATRIX& GetProjectionMatrix() const = 0;
};
