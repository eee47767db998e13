#pragma once
// The curve a unit walks along, measured by distance from its start: a smooth spline through
// control points, a polyline, a straight line or a circular arc. A value type: copies share only
// the walk surface.

#include <vector>

#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/people/BezierPath.h"

class CDebugInfo;
class UnitSurface;
struct DebugColor;
struct WalkNode;

enum PathKind { kPathNone = 0, kPathSpline = 1, kPathPolyline = 2, kPathLine = 3, kPathArc = 4 };

struct PathRecord {
    float distance = 0.0f;  // from the start of the path
    D3DXVECTOR3 point;
};

// A small pyramid of lines standing on the point: where a path starts and ends.
void DrawPathMarker(CDebugInfo& debug, const D3DXVECTOR3& point, float size, const DebugColor& color);

class CPath {
public:
    CPath() = default;
    explicit CPath(UnitSurface* surface) : m_pSurface(surface) {}

    void Clear();
    // A polyline for 2 or 3 points, a spline for more; fewer than 2 are refused with a log line.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    // A path over the walk surface from start to the node near target (x, y).
    bool BuildPath(const D3DXVECTOR3& start, const D3DXVECTOR3& target);
    bool SetLine(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
    // A spline swept around centre from `from` to `to`; false when either lies on the centre.
    bool BuildCornerArc(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, const D3DXVECTOR3& to);
    // Position and direction at a distance; false at or beyond the end. A looped path writes the
    // wrapped distance back.
    bool GetPoint(float& distance, D3DXVECTOR3& position);
    float GetLength();
    void DrawDebug(CDebugInfo& debug);

    UnitSurface* m_pSurface = nullptr;
    std::vector<WalkNode*> m_NodePath;
    SmoothPath m_SmoothPath;
    std::vector<PathRecord> m_Records;
    D3DXVECTOR3 m_LineEnd{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_LineStart{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_CurrentPosition{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_CurrentDirection{0.0f, 0.0f, 0.0f};
    int m_Kind = kPathNone;
    D3DXVECTOR3 m_ArcCentre{0.0f, 0.0f, 0.0f};
    float m_ArcRadius = 0.0f;
    float m_ArcStartAngle = 0.0f;  // radians, from +x toward +y
    float m_ArcSpan = 0.0f;
    int m_ArcDirection = 1;  // 1: the angle decreases with distance; 2: it increases
    bool m_bSnap = true;
    bool m_bLoop = false;
    bool m_bSmooth = true;

private:
    bool GetPolylinePoint(float distance, D3DXVECTOR3& position);
    bool GetArcPoint(float distance, D3DXVECTOR3& position);
};
