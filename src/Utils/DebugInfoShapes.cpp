// The debug overlay's shapes of the development build: screen lines, a grid, boxes, a cone and a
// cylinder.

#include "Utils/DebugInfo.h"
#include "Utils/DebugInfoMath.h"

#include <cmath>

using namespace debug_math;

// Screen vertices carry z 0 and rhw 1, so the point is placed directly in pixels; the colour is
// packed once into ARGB by DebugColorToArgb.
ScreenVertex CDebugInfo::MakeScreenVertex(const DebugPoint2& point, const DebugColor& color)
{
    return {point.x, point.y, 0.0f, 1.0f, DebugColorToArgb(color)};
}

void CDebugInfo::AddScreenLine(const DebugPoint2& from, const DebugPoint2& to, const DebugColor& color)
{
    // Each line adds two consecutive vertices to m_ScreenLines, start first and end second.
    m_ScreenLines.Add(MakeScreenVertex(from, color));
    m_ScreenLines.Add(MakeScreenVertex(to, color));
}

void CDebugInfo::AddGrid(const DebugVector3& centre, float width, float height, int columns, int rows,
                         const DebugColor& color)
{
    // A zero or negative count would divide by zero in the spacing below, so nothing is added.
    if (columns < 1 || rows < 1)
        return;
    // There are columns + 1 vertical lines, edges included, all in the plane z = centre.z. For
    // example, centre.x 0, width 10 and columns 2 give x = -5, 0 and 5.
    for (int c = 0; c <= columns; ++c) {
        const float x = centre.x + static_cast<float>(c) * width / static_cast<float>(columns) - width / 2.0f;
        AddLine({x, centre.y + height / 2.0f, centre.z}, {x, centre.y - height / 2.0f, centre.z}, color);
    }
    // There are rows + 1 horizontal lines spanning the full width, spaced the same way as the
    // columns.
    for (int r = 0; r <= rows; ++r) {
        const float y = centre.y + static_cast<float>(r) * height / static_cast<float>(rows) - height / 2.0f;
        AddLine({centre.x + width / 2.0f, y, centre.z}, {centre.x - width / 2.0f, y, centre.z}, color);
    }
}

void CDebugInfo::AddBoxCorners(const DebugVector3 (&c)[8], const DebugColor& color)
{
    // Corners 0–3 and 4–7 each form a closed ring of four edges, because (i + 1) % 4 wraps 3 back
    // to 0. The second loop then joins corner i + 4 to corner i, for twelve edges in all.
    for (int face = 0; face < 8; face += 4)
        for (int i = 0; i < 4; ++i)
            AddLine(c[face + i], c[face + (i + 1) % 4], color);
    for (int i = 0; i < 4; ++i)
        AddLine(c[i + 4], c[i], color);
}

void CDebugInfo::AddBox(const DebugVector3& centre, float sizeX, float sizeY, float sizeZ, const DebugColor& color)
{
    // The identity matrix leaves the local corners unturned, so the box is axis-aligned.
    AddOrientedBox(centre, {sizeX, sizeY, sizeZ}, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), color);
}

void CDebugInfo::AddOrientedBox(const DebugVector3& centre, const DebugVector3& size, const D3DXMATRIX& m,
                                const DebugColor& color)
{
    // These are the half extents. The first four corners lie on the +z face and the last four on
    // the -z face in the same x/y order, so AddBoxCorners pairs corner i with corner i + 4 across
    // the box.
    const DebugVector3 h = Scale(size, 0.5f);
    const DebugVector3 local[8] = {{-h.x, -h.y, h.z},  {-h.x, h.y, h.z},  {h.x, h.y, h.z},  {h.x, -h.y, h.z},
                                   {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, -h.y, -h.z}};
    DebugVector3 corners[8];
    // Each corner is multiplied as a row vector by the upper 3×3 of m. The translation row is
    // ignored, and centre alone positions the box.
    for (int i = 0; i < 8; ++i) {
        const DebugVector3& p = local[i];
        // As a direction: rotation and scale, no translation.
        const DebugVector3 turned{p.x * m._11 + p.y * m._21 + p.z * m._31, p.x * m._12 + p.y * m._22 + p.z * m._32,
                                  p.x * m._13 + p.y * m._23 + p.z * m._33};
        corners[i] = Add(centre, turned);
    }
    AddBoxCorners(corners, color);
}

void CDebugInfo::AddCone(const DebugVector3& base, const DebugVector3& d, float radius, float length,
                         const DebugColor& color)
{
    // d is used as given, so the cone's length is length times the magnitude of d.
    const DebugVector3 apex = Add(base, Scale(d, length));
    // The dot product of {-d.z, 0, d.x} with d is zero, so u is horizontal and perpendicular to d.
    // w = d × u is perpendicular to both, and u and w span the base circle's plane.
    const DebugVector3 u = Normalize({-d.z, 0.0f, d.x});
    const DebugVector3 w = Normalize(Cross(d, u));
    DebugVector3 previous;
    // Twenty-one rim points are produced for i = 0 to 20. Every point gets a line from the apex.
    for (int i = 0; i <= 20; ++i) {
        const float a = static_cast<float>(i) * 0.31415927f;
        const DebugVector3 p = Add(base, Add(Scale(u, std::cos(a) * radius), Scale(w, std::sin(a) * radius)));
        AddLine(apex, p, color);
        // previous holds nothing before the first point, so rim segments start at i = 1 and join
        // each point to the one before it.
        if (i >= 1)
            AddLine(previous, p, color);
        previous = p;
    }
}

void CDebugInfo::AddCylinder(const DebugVector3& centre, const DebugVector3& n, float radius, float height,
                             bool spokesToTop, bool spokesInBase, const DebugColor& color, float startAngle)
{
    // w = n × u is perpendicular to both n and u. The ring lies in the plane of u and w, and the
    // top ring is the same circle shifted by n * height.
    const DebugVector3 u = InPlaneAxis(n);
    const DebugVector3 w = Cross(n, u);
    const DebugVector3 up = Scale(n, height);
    // ring(a) is the base circle point at angle a, measured from u towards w, at distance radius
    // from centre.
    auto ring = [&](float a) { return Add(centre, Scale(Add(Scale(u, std::cos(a)), Scale(w, std::sin(a))), radius)); };
    const float step = 0.078539819f;
    // Each step adds a base rim segment, a top rim segment and the vertical side at A. Optional
    // spokes run from centre to the base point, and from centre (not the top centre) to the top
    // point. The first point sits at startAngle.
    for (int i = 0; i < 80; ++i) {
        const float a = startAngle + static_cast<float>(i) * step;
        const DebugVector3 A = ring(a), B = ring(a + step);
        const DebugVector3 topA = Add(A, up), topB = Add(B, up);
        AddLine(A, B, color);
        if (spokesInBase)
            AddLine(centre, A, color);
        AddLine(topA, topB, color);
        if (spokesToTop)
            AddLine(centre, topA, color);
        AddLine(A, topA, color);
    }
}
