// What a unit shows of itself when its debug output is on: its name and state as text beside it on
// screen, its heading, the heading a turn started from, its path, its destination and its box.

#include "Scene/Object.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/people/Unit.h"

#include <cstdio>

namespace {

constexpr DebugColor kWhite{1, 1, 1, 1};
constexpr DebugColor kRed{1, 0, 0, 1};
constexpr DebugColor kBlue{0, 0, 1, 1};
constexpr int kLineSpacing = 10;  // pixels between text lines

// Copies the three components into the debug layer's vector type.
DebugVector3 ToDebug(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

// The triangle of a heading: position, position + direction x length, and a point length / 2 above.
void DrawHeading(CDebugInfo& debug, const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float length,
                 const DebugColor& color)
{
    const D3DXVECTOR3 ahead = position + direction * length;
    // The apex is raised along z, so z is the up axis for these shapes.
    const D3DXVECTOR3 above = position + D3DXVECTOR3(0.0f, 0.0f, length * 0.5f);
    debug.AddLine(ToDebug(position), ToDebug(ahead), color);
    debug.AddLine(ToDebug(ahead), ToDebug(above), color);
    debug.AddLine(ToDebug(above), ToDebug(position), color);
}

// Only x is tested; FLT_MAX there marks a vector as unset.
bool IsSet(const D3DXVECTOR3& v) { return v.x != FLT_MAX; }

}  // namespace

// Transforms the position by view, then projection. It returns false behind the camera or outside
// the -1..1 clip square; a NaN also fails, because every test is negated. Example: projected (0,
// 0) in an 800 by 600 viewport at the origin gives (400, 300).
bool CUnit::ScreenPoint(unsigned* x, unsigned* y) const
{
    CGraphicsDevice* graphics = CGraphicsDevice::Instance();
    D3DXVECTOR3 view, projected;
    D3DXVec3TransformCoord(&view, &m_vPosition, graphics->GetTransform(D3DTS_VIEW));
    D3DXVec3TransformCoord(&projected, &view, graphics->GetTransform(D3DTS_PROJECTION));
    if (!(view.z > 0.0f) || !(projected.x > -1.0f && projected.x < 1.0f) || !(projected.y > -1.0f && projected.y < 1.0f))
        return false;
    // With no device, the viewport stays zeroed, and any visible point maps to (0, 0).
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = graphics->GetDevice())
        device->GetViewport(&viewport);
    const float sx = (viewport.Width * 0.5f + viewport.X) * (projected.x + 1.0f);
    const float sy = viewport.Height - (viewport.Height * 0.5f + viewport.Y) * (projected.y + 1.0f);
    *x = sx > 0.0f ? static_cast<unsigned>(sx) : 0u;
    *y = sy > 0.0f ? static_cast<unsigned>(sy) : 0u;
    return true;
}

void CUnit::DrawDebugInfo()
{
    if (!m_bOutputDebugInfo)
        return;
    CDebugInfo* debug = CDebugInfo::Instance();
    unsigned x = 0, y = 0;
    // Text is drawn only when the unit is on screen; the shapes below are drawn either way.
    if (ScreenPoint(&x, &y)) {
        std::vector<std::string> lines{m_Name};
        char line[256];
        // 57.295776 converts radians to degrees.
        std::snprintf(line, sizeof line, "Angle: %f", m_fAngle * 57.295776f);
        lines.emplace_back(line);
        std::snprintf(line, sizeof line, "Speed: %f", m_fSpeed);
        lines.emplace_back(line);
        std::snprintf(line, sizeof line, "State: %s", GetStateName(m_iState));
        lines.emplace_back(line);
        std::snprintf(line, sizeof line, "Position: %.1f, %.1f, %.1f", m_vPosition.x, m_vPosition.y, m_vPosition.z);
        lines.emplace_back(line);
        // After the fixed lines come the unit's extra strings, then its variables, each line
        // kLineSpacing pixels below the last.
        lines.insert(lines.end(), m_DebugStrings.begin(), m_DebugStrings.end());
        for (const auto& [name, value] : m_Variables)
            lines.push_back(name + ": " + value);
        for (const std::string& text : lines) {
            debug->AddText(x, y, text.c_str(), kWhite, false);
            y += kLineSpacing;
        }
    }
    // The heading triangles scale with the radius: radius 2 gives 10, and a negative radius falls
    // back to 100.
    const float length = m_fRadius * 5.0f >= 0.0f ? m_fRadius * 5.0f : 100.0f;
    DrawHeading(*debug, m_vPosition, m_vDirection, length, kRed);
    if (IsSet(m_vTurnStartDirection))
        DrawHeading(*debug, m_vPosition, m_vTurnStartDirection, length, kBlue);
    m_Path.DrawDebug(*debug);
    // No destination, no box: an unset one lies at the end of the float range.
    if (IsSet(m_vDestination))
        debug->AddWireBox(ToDebug(m_vDestination), 10.0f, kWhite);
    if (!m_pModelDummy)
        return;
    // The box corners go from model space to world space through the dummy's world matrix.
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoundingBoxCorners[i], &m_pModelDummy->m_WorldMatrix);
    // Corners 0 to 3 and 4 to 7 each form a ring, and the last four pairs join the two rings.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges)
        debug->AddLine(ToDebug(corners[edge[0]]), ToDebug(corners[edge[1]]), kWhite);
}

// Draws regardless of the debug switch: red markers at both ends and a straight red line between
// them.
void CUnit::DrawFailedPath(const D3DXVECTOR3& target)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    DrawPathMarker(*debug, m_vPosition, 10.0f, kRed);
    DrawPathMarker(*debug, target, 10.0f, kRed);
    debug->AddLine(ToDebug(m_vPosition), ToDebug(target), kRed);
}
