#pragma once
// A Catmull-Rom spline through control points, evaluated by distance along the curve. Each segment
// keeps an 11-entry arc-length table, so a point moves at an even speed along it.

#include <memory>
#include <vector>

#include "Utils/DebugInfo.h"

using SplineVector = DebugVector3;

// The standard uniform Catmull-Rom curve: v1 at s = 0, v2 at s = 1.
SplineVector CatmullRom(const SplineVector& v0, const SplineVector& v1, const SplineVector& v2,
                        const SplineVector& v3, float s);

class CSpline {
public:
    struct ControlPoint {
        float distance = 0.0f;  // arc length from the first point, set by Build
        SplineVector position;
    };

    struct TSplineSegment {
        float startDistance = 0.0f;
        float endDistance = 0.0f;
        int sampleCount = 10;
        SplineVector p0, p1, p2, p3;  // runs from p1 (t = 0) to p2 (t = 1)
        float length = 0.0f;
        std::vector<float> lengthTable;  // arc length to t = i / 10 over the length; the last is 1
        SplineVector tangent;

        // The position at a normalised distance u (0..1); sets the tangent.
        SplineVector GetPoint(float u);
    };

    void Build();
    void AddSegment(const ControlPoint& a, const ControlPoint& b, ControlPoint& c, const ControlPoint& d);
    // The position at a distance along the spline; false, out unchanged, outside every segment.
    bool GetPoint(float distance, SplineVector& out);
    void DrawDebug(const DebugColor& color);
    float GetLength() const { return m_ControlPoints.empty() ? 0.0f : m_ControlPoints.back().distance; }

    std::vector<ControlPoint> m_ControlPoints;
    SplineVector m_Tangent;
    std::vector<std::shared_ptr<TSplineSegment>> m_Segments;
    bool m_bRebuild = false;
};
