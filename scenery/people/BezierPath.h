#pragma once
// Smooth paths in two stages: a chain of cubic Bezier segments through control points, each new
// segment starting where the previous one is halved (so the curve is continuous in position and
// tangent), then resampled at equal distances into a Catmull-Rom spline that gives positions by
// arc length.

#include <vector>

#include "Utils/Spline.h"
#include "platform/d3dx9/D3DX9Math.h"

struct BezierSegment {
    float start = 0.0f;  // the distance range along the path it covers
    float end = 0.0f;
    D3DXVECTOR3 a, b, c, d;
};

class BezierPath {
public:
    void AddPoint(const D3DXVECTOR3& point);
    void Clear();

    // The cubic Bezier point at t, computed in double precision.
    static D3DXVECTOR3 Evaluate(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                const D3DXVECTOR3& p3, float t);
    // Length by 20 chords.
    static float SegmentLength(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                               const D3DXVECTOR3& p3);

    std::vector<D3DXVECTOR3> m_ControlPoints;
    std::vector<BezierSegment> m_Segments;
    float m_TotalLength = 0.0f;
    int m_SamplesPerSegment = 20;
};

class SmoothPath {
public:
    // Extends the Bezier chain; the resampling waits for the next position or length query.
    void AddPoint(const D3DXVECTOR3& point);
    void Clear();
    // Resamples the Bezier segments into the spline.
    void Rebuild();
    // Position and tangent at a distance on the resampled spline; false outside it.
    bool GetPositionAt(float distance, D3DXVECTOR3& position);
    float GetLength();

    BezierPath m_Bezier;
    CSpline m_Spline;
    bool m_bBuilt = false;
    int m_ResamplingFactor = 3;
    D3DXVECTOR3 m_Direction{0.0f, 0.0f, 0.0f};
};
