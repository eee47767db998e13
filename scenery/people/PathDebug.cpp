// Debug lines of a path, drawn when the unit manager's debug output is on.

#include <algorithm>
#include <cmath>

#include "Utils/DebugInfo.h"
#include "scenery/people/Path.h"
#include "scenery/people/PathFindingSwitch.h"
#include "scenery/people/UnitSurface.h"

namespace {

constexpr DebugColor kRed{1, 0, 0, 1};
constexpr DebugColor kBlue{0, 0, 1, 1};
constexpr DebugColor kGreen{0, 1, 0, 1};
constexpr DebugColor kWhite{1, 1, 1, 1};

DebugVector3 ToDebug(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

}  // namespace

void DrawPathMarker(CDebugInfo& debug, const D3DXVECTOR3& point, float size, const DebugColor& color)
{
    // The base square is half a size wide about the point, with the apex a size above it: size 4
    // gives corners at ±1 and the apex 4 up.
    const float half = 0.25f * size;
    const D3DXVECTOR3 apex = point + D3DXVECTOR3(0.0f, 0.0f, size);
    const D3DXVECTOR3 corners[4] = {point + D3DXVECTOR3(-half, -half, 0.0f), point + D3DXVECTOR3(half, -half, 0.0f),
                                    point + D3DXVECTOR3(half, half, 0.0f), point + D3DXVECTOR3(-half, half, 0.0f)};
    for (int i = 0; i < 4; ++i) {
        debug.AddLine(ToDebug(corners[i]), ToDebug(corners[(i + 1) % 4]), color);
        debug.AddLine(ToDebug(corners[i]), ToDebug(apex), color);
    }
}

void CPath::DrawDebug(CDebugInfo& debug)
{
    // Markers scale with the larger cell side, or are 100 without a surface.
    const float size = m_pSurface ? std::max(m_pSurface->GetCellWidth(), m_pSurface->GetCellHeight()) : 100.0f;
    // Drawing asks positions of the path; the unit's current position and direction stay as they were.
    const bool loop = m_bLoop;
    const D3DXVECTOR3 position = m_CurrentPosition, direction = m_CurrentDirection;
    // With looping off, GetPoint neither wraps nor rewrites the sample distances.
    m_bLoop = false;
    switch (m_Kind) {
    case kPathPolyline:
        if (!m_Records.empty()) {
            DrawPathMarker(debug, m_Records.front().point, size, kRed);
            DrawPathMarker(debug, m_Records.back().point, size, kRed);
        }
        for (std::size_t k = 1; k < m_Records.size(); ++k)
            debug.AddLine(ToDebug(m_Records[k - 1].point), ToDebug(m_Records[k].point), k % 2 == 1 ? kBlue : kRed);
        break;
    case kPathLine:
        debug.AddLine(ToDebug(m_LineStart), ToDebug(m_LineEnd), kBlue);
        break;
    case kPathArc: {
        const float length = GetLength();
        // The arc is drawn as nine chords between samples at each tenth of the length, from 0 up
        // to nine tenths.
        D3DXVECTOR3 previous = m_CurrentPosition, point = m_CurrentPosition;
        float d = 0.0f;
        GetPoint(d, previous);
        for (int i = 1; i <= 9; ++i) {
            d = 0.1f * static_cast<float>(i) * length;
            // point starts as previous, so a sample that GetPoint refuses leaves a zero-length
            // chord rather than a stale point.
            point = previous;
            GetPoint(d, point);
            debug.AddLine(ToDebug(previous), ToDebug(point), kGreen);
            previous = point;
        }
        break;
    }
    case kPathSpline:
        if (!m_SmoothPath.m_Bezier.m_ControlPoints.empty()) {
            const float length = GetLength();
            m_SmoothPath.m_Spline.DrawDebug(kBlue);
            D3DXVECTOR3 point = m_CurrentPosition;
            float d = 0.0f;
            GetPoint(d, point);
            DrawPathMarker(debug, point, size, kRed);
            // The end marker is sampled 0.01 before the length.
            d = length - 0.01f;
            GetPoint(d, point);
            DrawPathMarker(debug, point, size, kRed);
        }
        break;
    default:
        break;
    }
    // Nodes from the last surface search are marked in white, only when the alternative path
    // finding is on.
    if (Units::IsAltPathFindingOn())
        for (const WalkNode* node : m_NodePath)
            DrawPathMarker(debug, node->Position(), size, kWhite);
    // Restores what GetPoint overwrote, so drawing leaves the walk's state unchanged.
    m_bLoop = loop;
    m_CurrentPosition = position;
    m_CurrentDirection = direction;
}
