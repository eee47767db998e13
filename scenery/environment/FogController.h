#pragma once
// The fog colour that follows where the camera looks: about the horizon it interpolates eight
// colour-and-density points 45 degrees apart in heading; looking steeply down or up it blends
// towards a "low" or a "high" band. Angles are held in radians, the tuning keys are in degrees.
// The scene is Z up; heading 0 looks along +X, 90 degrees along -Y; the pitch is positive looking down.

#include "Utils/TuningControl.h"

#include "platform/d3dx9/D3DX9Math.h"

#include <string>
#include <vector>

class Camera;

class FogController {
public:
    struct FogPoint {
        float angle = 0.0f;  // heading in radians, in [0, 2 pi]
        D3DXCOLOR color{0, 0, 0, 0};
        float density = 0.0f;
    };
    struct FogHorizonBand {
        float maxAngle = 0.0f;
        D3DXCOLOR color{0, 0, 0, 0};
        float density = 0.0f;
    };

    // Eight points, then every key linked under the prefix; each link runs at once.
    void Init(TuningControl& tuning, const std::string& prefix);
    // Either output may be null. A camera direction that gives NaN gives 0.
    void GetCameraAngles(float* heading, float* pitch) const;
    void Update(float heading, float pitch);

    void SetStartAngle(float radians);
    void SetPoint(unsigned index, float offset, const D3DXCOLOR& color, float density);
    void SetHorizHiAngle(float minAngle, float maxAngle, const D3DXCOLOR& color);
    void SetHorizLowAngle(float minAngle, float maxAngle, const D3DXCOLOR& color);

    std::vector<FogPoint> m_Points;
    float m_LowMinAngle = 0.0f;
    float m_HighMinAngle = 0.0f;
    FogHorizonBand m_Low;
    FogHorizonBand m_High;
    Camera* m_pCamera = nullptr;  // the scene's current camera, written before each frame's angles
    D3DXCOLOR m_ResultColor{0, 0, 0, 0};
    float m_ResultDensity = 0.0f;
    float m_StartAngle = 0.0f;

private:
    std::vector<TuningControl::CScopedLink> m_Links;
};

// The angle in [0, 2 pi].
float WrapFogAngle(float radians);
// The counter-clockwise distance from one heading to another, in [0, 2 pi).
float FogAngleDistance(float from, float to);
