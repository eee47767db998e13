#pragma once
// What materials read from the scene while they draw, without knowing the scene graph: the lights
// the frame applied to the device and the camera that looks at the frame. The scene's light system
// and camera implement these; the graphics device helper keeps the light list that applied last.

#include "Engine/CameraView.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

// The lights the frame applied, in device slot order (at most eight).
class ILightList {
public:
    virtual int GetAppliedLightCount() const = 0;
    // index lies in [0, GetAppliedLightCount()).
    virtual const D3DLIGHT9& GetAppliedLight(int index) const = 0;
    // The range and attenuation smoothness that shaders use (tuned apart from the device light).
    virtual float GetAppliedShaderRange(int index) const = 0;
    virtual float GetAppliedShaderSmoothness(int index) const = 0;

protected:
    ~ILightList() = default;
};

// The camera the frame is drawn from: the engine core's camera view.
// The current camera (not owned), null while there is none.
ICameraView* GetCurrentCameraView();
void SetCurrentCameraView(ICameraView* camera);
