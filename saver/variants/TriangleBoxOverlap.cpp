/*
 * Tests whether a triangle and an axis-aligned box overlap. The box is mapped onto the cube from
 * -0.5 to 0.5 on each axis, and the triangle is tested against that cube.
 * IntersectTriangleUnitCube returns 0 for overlap and 1 for none, so IntersectsMappedBox negates
 * it into a bool. The cube test accepts first on any vertex inside the cube. It then rejects when
 * all three vertices lie beyond one face, edge or corner plane. Last, it looks for a triangle edge
 * crossing a face, or a cube diagonal crossing the triangle.
 */
#include "saver/variants/TriangleBoxOverlap.h"

#include <cmath>

namespace {

// The tolerance for the sign tests in PointInTriangle, for diagonals nearly parallel to the
// triangle's plane, and for the thinnest box extent.
constexpr float kEpsilon = 1e-4f;

struct Vec {
    float x, y, z;
};

Vec Load(const float v[3])
{
    return {v[0], v[1], v[2]};
}

Vec Sub(const Vec& a, const Vec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec Cross(const Vec& a, const Vec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Axis(const Vec& v, int k)
{
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}

// Bit set: the point lies beyond that face plane of the cube.
uint32_t FaceOutcode(const Vec& p)
{
    uint32_t code = 0;
    // Bits 0 to 5 stand for +x, -x, +y, -y, +z and -z, so face f lies on axis f / 2, at +0.5 when
    // f is even.
    if (p.x > 0.5f) code |= 0x01;
    if (p.x < -0.5f) code |= 0x02;
    if (p.y > 0.5f) code |= 0x04;
    if (p.y < -0.5f) code |= 0x08;
    if (p.z > 0.5f) code |= 0x10;
    if (p.z < -0.5f) code |= 0x20;
    return code;
}

// The twelve planes through the cube's edges.
uint32_t EdgeOutcode(const Vec& p)
{
    uint32_t code = 0;
    // A point is beyond x + y = 1 when it lies past the cube's +x +y edge: (0.6, 0.6, 0) is, (0.6,
    // 0.3, 0) is not.
    if (p.x + p.y > 1.0f) code |= 0x001;
    if (p.x - p.y > 1.0f) code |= 0x002;
    if (-p.x + p.y > 1.0f) code |= 0x004;
    if (-p.x - p.y > 1.0f) code |= 0x008;
    if (p.x + p.z > 1.0f) code |= 0x010;
    if (p.x - p.z > 1.0f) code |= 0x020;
    if (-p.x + p.z > 1.0f) code |= 0x040;
    if (-p.x - p.z > 1.0f) code |= 0x080;
    if (p.y + p.z > 1.0f) code |= 0x100;
    if (p.y - p.z > 1.0f) code |= 0x200;
    if (-p.y + p.z > 1.0f) code |= 0x400;
    if (-p.y - p.z > 1.0f) code |= 0x800;
    return code;
}

// The eight planes through the cube's corners.
uint32_t CornerOutcode(const Vec& p)
{
    uint32_t code = 0;
    // Each plane passes through one corner, as x + y + z = 1.5 does through (0.5, 0.5, 0.5).
    if (p.x + p.y + p.z > 1.5f) code |= 0x01;
    if (p.x + p.y - p.z > 1.5f) code |= 0x02;
    if (p.x - p.y + p.z > 1.5f) code |= 0x04;
    if (p.x - p.y - p.z > 1.5f) code |= 0x08;
    if (-p.x + p.y + p.z > 1.5f) code |= 0x10;
    if (-p.x + p.y - p.z > 1.5f) code |= 0x20;
    if (-p.x - p.y + p.z > 1.5f) code |= 0x40;
    if (-p.x - p.y - p.z > 1.5f) code |= 0x80;
    return code;
}

// Whether the edge p1-p2 meets a face of the cube inside that face.
bool EdgeMeetsFace(const Vec& p1, const Vec& p2, uint32_t faceBits)
{
    // Each mask holds every face bit except the face's own, so rounding cannot reject a hit
    // against the plane it was computed on.
    static constexpr uint32_t kOthers[6] = {0x3e, 0x3d, 0x3b, 0x37, 0x2f, 0x1f};
    for (int face = 0; face < 6; ++face) {
        if (!(faceBits & (1u << face))) {
            continue;
        }
        const int k = face / 2;
        const float plane = face % 2 == 0 ? 0.5f : -0.5f;
        // Called only for a bit set in exactly one endpoint's code, since the caller's shared-bit
        // test removes the rest. The endpoints therefore differ on this axis, and the divisor is
        // never zero.
        const float t = (plane - Axis(p1, k)) / (Axis(p2, k) - Axis(p1, k));
        const Vec d = Sub(p2, p1);
        const Vec hit{p1.x + t * d.x, p1.y + t * d.y, p1.z + t * d.z};
        // The edge meets the face when its point on the face plane lies within the other face
        // planes.
        if ((FaceOutcode(hit) & kOthers[face]) == 0) {
            return true;
        }
    }
    return false;
}

bool PointInTriangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c)
{
    // A bounding-box test on each axis comes before the cross products.
    for (int k = 0; k < 3; ++k) {
        const float v = Axis(p, k);
        const float va = Axis(a, k), vb = Axis(b, k), vc = Axis(c, k);
        const float hi = va > vb ? (va > vc ? va : vc) : (vb > vc ? vb : vc);
        const float lo = va < vb ? (va < vc ? va : vc) : (vb < vc ? vb : vc);
        if (v > hi || v < lo) {
            return false;
        }
    }
    // These are the cross products of each edge with the vector to p. The function returns true on
    // the first axis where all three components share one sign within kEpsilon.
    const Vec ab = Cross(Sub(a, b), Sub(a, p));
    const Vec bc = Cross(Sub(b, c), Sub(b, p));
    const Vec ca = Cross(Sub(c, a), Sub(c, p));
    for (int k = 0; k < 3; ++k) {
        const double u = Axis(ab, k), v = Axis(bc, k), w = Axis(ca, k);
        if ((u > -kEpsilon && v > -kEpsilon && w > -kEpsilon) || (u < kEpsilon && v < kEpsilon && w < kEpsilon)) {
            return true;
        }
    }
    return false;
}

// Maps the box (a, b per axis) onto the unit cube. A box thinner than the test's tolerance on an
// axis is widened to it there, so a flat box stays a finite, testable slab.
bool IntersectsMappedBox(const float a[3], const float b[3], const float* const vertices[3])
{
    float centre[3];
    float scale[3];
    for (int k = 0; k < 3; ++k) {
        float extent = a[k] - b[k];
        if (std::fabs(extent) < kEpsilon) {
            extent = extent < 0.0f ? -kEpsilon : kEpsilon;
        }
        // a maps to +0.5 and b to -0.5. With a 4 and b 2 the centre is 3 and the scale 0.5, so a
        // vertex at 3.5 maps to 0.25. A b above a gives a negative scale, which flips the axis but
        // still maps the box onto the cube.
        centre[k] = (a[k] + b[k]) / 2.0f;
        scale[k] = 1.0f / extent;
    }
    Vec mapped[3];
    for (int i = 0; i < 3; ++i) {
        mapped[i] = {(vertices[i][0] - centre[0]) * scale[0], (vertices[i][1] - centre[1]) * scale[1],
                     (vertices[i][2] - centre[2]) * scale[2]};
    }
    const float pa[3] = {mapped[0].x, mapped[0].y, mapped[0].z};
    const float pb[3] = {mapped[1].x, mapped[1].y, mapped[1].z};
    const float pc[3] = {mapped[2].x, mapped[2].y, mapped[2].z};
    // The cube test returns 0 for overlap, hence the negation.
    return !IntersectTriangleUnitCube(pa, pb, pc);
}

}  // namespace

int IntersectTriangleUnitCube(const float av[3], const float bv[3], const float cv[3])
{
    const Vec a = Load(av), b = Load(bv), c = Load(cv);
    // A vertex with no bits lies inside the cube, which means overlap at once.
    uint32_t codeA = FaceOutcode(a), codeB = FaceOutcode(b), codeC = FaceOutcode(c);
    if (codeA == 0 || codeB == 0 || codeC == 0) {
        return 0;
    }
    // A bit shared by all three vertices puts the whole triangle beyond one plane.
    if (codeA & codeB & codeC) {
        return 1;
    }
    // Edge codes take bits 8 to 19 and corner codes bits 24 to 31, above the six face bits, so one
    // AND tests every class of plane added so far.
    codeA |= EdgeOutcode(a) << 8;
    codeB |= EdgeOutcode(b) << 8;
    codeC |= EdgeOutcode(c) << 8;
    if (codeA & codeB & codeC) {
        return 1;
    }
    codeA |= CornerOutcode(a) << 24;
    codeB |= CornerOutcode(b) << 24;
    codeC |= CornerOutcode(c) << 24;
    if (codeA & codeB & codeC) {
        return 1;
    }

    // An edge whose endpoints share a bit lies wholly beyond that plane and is skipped. Otherwise
    // only the faces one endpoint is beyond (the low six bits) are tested.
    const struct {
        const Vec& p1;
        const Vec& p2;
        uint32_t code1, code2;
    } edges[3] = {{a, b, codeA, codeB}, {a, c, codeA, codeC}, {b, c, codeB, codeC}};
    for (const auto& edge : edges) {
        if ((edge.code1 & edge.code2) == 0 && EdgeMeetsFace(edge.p1, edge.p2, (edge.code1 | edge.code2) & 0x3f)) {
            return 0;
        }
    }

    // The triangle's interior: where its plane crosses one of the cube's four diagonals.
    const Vec n = Cross(Sub(a, b), Sub(a, c));
    // The plane is n·p = d. A diagonal's points are t times its direction, so it crosses the plane
    // at t = d / (n·direction).
    const float d = n.x * a.x + n.y * a.y + n.z * a.z;
    static constexpr float kDiagonals[4][3] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const auto& diagonal : kDiagonals) {
        const float denominator = n.x * diagonal[0] + n.y * diagonal[1] + n.z * diagonal[2];
        // Diagonals nearly parallel to the plane are skipped, which also keeps the division below
        // finite.
        if (std::fabs(denominator) <= kEpsilon) {
            continue;
        }
        const float t = d / denominator;
        const Vec hit{t * diagonal[0], t * diagonal[1], t * diagonal[2]};
        // With direction components of ±1, |t| ≤ 0.5 keeps the crossing inside the cube.
        if (std::fabs(t) <= 0.5f && PointInTriangle(hit, a, b, c)) {
            return 0;
        }
    }
    // No test found contact, so the triangle is reported outside.
    return 1;
}

bool TriangleIntersectsBox(const float box[6], const float triangle[3][3])
{
    const float* const vertices[3] = {triangle[0], triangle[1], triangle[2]};
    // box[3..5] is passed as a and box[0..2] as b; the mapping takes the two corners in either
    // order.
    return IntersectsMappedBox(box + 3, box, vertices);
}

bool TriangleIntersectsBoxCorners(const float cornerA[3], const float cornerB[3], const float a[3], const float b[3],
                                  const float c[3])
{
    const float* const vertices[3] = {a, b, c};
    return IntersectsMappedBox(cornerA, cornerB, vertices);
}
