/*
 * Vector and 4×4 matrix helpers plus builders that emit low-poly meshes as vertex lists with
 * 16-bit triangle indices. Each shape starts from NewMesh and appends corners through AddQuad,
 * AddTriangle or its own index pattern; the quad and triangle adders reverse the counter-clockwise
 * corner order into the engine's front-face winding. Meshes can then be moved with Transformed,
 * joined with Append or MergeByMaterial, and wrapped by Geom into an object whose single key at
 * time 0 holds its matrix. Because indices are 16-bit, every mesh's vertex count must stay within
 * 65536.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace CityGen {

// Row-major product out = a × b; with row vectors the point is transformed by a first and then by
// b.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    return out;
}

Matrix4 Translate(const V3& t) { return PackWriter::Translation(t[0], t[1], t[2]); }

// Rows are the images of the x, y and z axes; here (0, 1, 0) maps to (0, c, s), so positive angles
// turn +y toward +z.
Matrix4 RotateX(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Matrix4 RotateY(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

// The x axis maps to (c, s, 0), so a positive yaw turns +x toward +y, counter-clockwise seen from
// above.
Matrix4 RotateZ(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4 Scale(float s) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }

// Rotation first, translation second, so the object spins about its own origin and is then moved;
// the reverse product would swing it round the world origin.
Matrix4 Place(const V3& position, float yaw) { return Multiply(RotateZ(yaw), Translate(position)); }

V3 Add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Mul(const V3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V3 Cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Length(const V3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
V3 Normalize(const V3& a)
{
    const float length = Length(a);
    // A zero vector gives +z instead of dividing by zero.
    return length > 0 ? Mul(a, 1 / length) : V3{0, 0, 1};
}

Matrix4 CameraLookAt(const V3& eye, const V3& target)
{
    const V3 forward = Normalize(Sub(target, eye));
    // right, up and the backward third row make a right-handed frame, as the engine's own cameras
    // do; a left-handed one would show the city mirrored, with every face turned round.
    V3 right = Cross(forward, {0, 0, 1});
    // When forward is parallel to z the cross product vanishes, so a fixed +x stands in for right.
    if (Length(right) < 1e-4f)
        right = {1, 0, 0};  // looking straight down or up
    right = Normalize(right);
    // right and forward are unit and perpendicular, so up needs no normalizing.
    const V3 up = Cross(right, forward);
    return {right[0],    right[1],    right[2],    0, up[0],  up[1],  up[2],  0,
            -forward[0], -forward[1], -forward[2], 0, eye[0], eye[1], eye[2], 1};
}

namespace {

// Both texture sets get the same coordinates, and all the weight goes to the first blend weight.
PackWriter::Vertex MakeVertex(const V3& p, const V3& n, float u, float v)
{
    PackWriter::Vertex vertex;
    vertex.position = p;
    vertex.normal = n;
    vertex.uv = {u, v};
    vertex.uv2 = {u, v};
    vertex.weights = {1, 0, 0};
    return vertex;
}

// The corners a, b, c, d of a quad given counter-clockwise from its front, as the engine's front
// faces: two triangles turning clockwise seen from the front.
constexpr uint16_t kQuadFrontFaces[6] = {0, 2, 1, 0, 3, 2};

// The normal comes from the corners as given (counter-clockwise from the front), while the indices
// are stored as 0, 2, 1 to turn the triangle into a front face. Each triangle gets three vertices
// of its own, so flat shading is kept.
void AddTriangle(MeshDesc& mesh, const V3& a, const V3& b, const V3& c, std::array<float, 6> uv)
{
    const V3 n = Normalize(Cross(Sub(b, a), Sub(c, a)));
    const auto base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(MakeVertex(a, n, uv[0], uv[1]));
    mesh.vertices.push_back(MakeVertex(b, n, uv[2], uv[3]));
    mesh.vertices.push_back(MakeVertex(c, n, uv[4], uv[5]));
    for (uint16_t i : {0, 2, 1})
        mesh.indices.push_back(uint16_t(base + i));
}

MeshDesc NewMesh(const std::string& material)
{
    return MeshDesc{.material = material, .vertexFormat = ScenePack::kFvfPositionNormalTex1};
}

}  // namespace

// Texture coordinates follow the edge lengths: an 8 m by 4 m wall with uvScale 4 gets u from 0 to
// 2 along a to b and v from 1 to 0 along a to d, so the picture repeats twice across and once up.
// The normal is taken from a, b and c only, so the quad is expected to be flat.
void AddQuad(MeshDesc& mesh, const V3& a, const V3& b, const V3& c, const V3& d, float uvScale)
{
    const V3 n = Normalize(Cross(Sub(b, a), Sub(c, a)));
    const float w = Length(Sub(b, a)) / uvScale, h = Length(Sub(d, a)) / uvScale;
    const auto base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(MakeVertex(a, n, 0, h));
    mesh.vertices.push_back(MakeVertex(b, n, w, h));
    mesh.vertices.push_back(MakeVertex(c, n, w, 0));
    mesh.vertices.push_back(MakeVertex(d, n, 0, 0));
    for (uint16_t i : kQuadFrontFaces)
        mesh.indices.push_back(uint16_t(base + i));
}

// Same corners and winding as AddQuad, but the texture rectangle is given directly; the d to c
// edge gets v0 and the a to b edge gets v1.
void AddPanel(MeshDesc& mesh, const V3& a, const V3& b, const V3& c, const V3& d, float u0, float v0, float u1, float v1)
{
    const V3 n = Normalize(Cross(Sub(b, a), Sub(c, a)));
    const auto base = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back(MakeVertex(a, n, u0, v1));
    mesh.vertices.push_back(MakeVertex(b, n, u1, v1));
    mesh.vertices.push_back(MakeVertex(c, n, u1, v0));
    mesh.vertices.push_back(MakeVertex(d, n, u0, v0));
    for (uint16_t i : kQuadFrontFaces)
        mesh.indices.push_back(uint16_t(base + i));
}

// Both texture sets collapse to the single point (u, v), so every face shows that one atlas texel.
MeshDesc Painted(MeshDesc mesh, float u, float v)
{
    for (PackWriter::Vertex& vertex : mesh.vertices)
        vertex.uv = vertex.uv2 = {u, v};
    return mesh;
}

// First-fit joining: each mesh goes into the first merged mesh that has the same material, vertex
// format and metadata, where neither has bones and the combined vertex count stays within 65535.
// Otherwise it starts a new entry. Meshes with bones never join anything. The order of first
// appearance is kept, and empty input gives an empty result.
std::vector<MeshDesc> MergeByMaterial(std::vector<MeshDesc> meshes)
{
    std::vector<MeshDesc> merged;
    for (MeshDesc& mesh : meshes) {
        auto joins = [&](const MeshDesc& into) {
            return into.material == mesh.material && into.vertexFormat == mesh.vertexFormat && into.bones.empty() &&
                   mesh.bones.empty() && into.metadata == mesh.metadata && into.vertices.size() + mesh.vertices.size() <= 65535;
        };
        const auto found = std::find_if(merged.begin(), merged.end(), joins);
        if (found == merged.end())
            merged.push_back(std::move(mesh));
        else
            Append(*found, mesh);
    }
    return merged;
}

MeshDesc Box(const std::string& material, const V3& center, const V3& half, float uvScale, unsigned faces)
{
    MeshDesc mesh = NewMesh(material);
    // Maps a corner's sign triple to the box: with center (0, 0, 1) and half (1, 2, 1), the signs
    // (-1, -1, 1) give (-1, -2, 2).
    auto p = [&](float sx, float sy, float sz) {
        return V3{center[0] + sx * half[0], center[1] + sy * half[1], center[2] + sz * half[2]};
    };
    const struct {
        unsigned face;
        V3 a, b, c, d;  // signs of the corners
    } quads[] = {
        {kMinusY, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {kPlusX, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {kPlusY, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},     {kMinusX, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},
        {kTop, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},        {kBottom, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
    };
    // Only the faces whose bit is set in faces are emitted, so kTop | kPlusX gives two quads. Each
    // face's corners are listed counter-clockwise seen from outside.
    for (const auto& q : quads)
        if (faces & q.face)
            AddQuad(mesh, p(q.a[0], q.a[1], q.a[2]), p(q.b[0], q.b[1], q.b[2]), p(q.c[0], q.c[1], q.c[2]), p(q.d[0], q.d[1], q.d[2]),
                    uvScale);
    return mesh;
}

MeshDesc Cylinder(const std::string& material, const V3& base, float radius, float height, int sides,
                  float uvScale, unsigned caps)
{
    MeshDesc mesh = NewMesh(material);
    // i % sides makes ring(sides) the very same point as ring(0), so the last side closes the seam
    // exactly; sides must be positive.
    auto ring = [&](int i, float z) {
        const float a = 2 * kPi * float(i % sides) / float(sides);
        return V3{base[0] + radius * std::cos(a), base[1] + radius * std::sin(a), base[2] + z};
    };
    const V3 top = {base[0], base[1], base[2] + height};
    for (int i = 0; i < sides; ++i) {
        // One side quad per segment, so texture repeats follow the segment's width and the height
        // in metres.
        AddQuad(mesh, ring(i, 0), ring(i + 1, 0), ring(i + 1, height), ring(i, height), uvScale);
        if (caps & kTop)
            AddTriangle(mesh, top, ring(i, height), ring(i + 1, height), {0.5f, 0.5f, 0, 0, 1, 0});
        if (caps & kBottom)
            AddTriangle(mesh, base, ring(i + 1, 0), ring(i, 0), {0.5f, 0.5f, 0, 0, 1, 0});
    }
    return mesh;
}

MeshDesc Cone(const std::string& material, const V3& base, float radius, float height, int sides)
{
    MeshDesc mesh = NewMesh(material);
    auto ring = [&](int i) {
        const float a = 2 * kPi * float(i % sides) / float(sides);
        return V3{base[0] + radius * std::cos(a), base[1] + radius * std::sin(a), base[2]};
    };
    const V3 tip = {base[0], base[1], base[2] + height};
    for (int i = 0; i < sides; ++i) {
        // Side triangles run up to the tip. A base fan facing down is always added; unlike
        // Cylinder, there is no option to leave it out.
        AddTriangle(mesh, ring(i), ring(i + 1), tip, {0, 1, 1, 1, 0.5f, 0});
        AddTriangle(mesh, base, ring(i + 1), ring(i), {0.5f, 0.5f, 0, 0, 1, 0});
    }
    return mesh;
}

MeshDesc Lathe(const std::string& material, const V3& base, const std::vector<std::array<float, 2>>& profile, int sides,
               float uvScale, float start, float sweep)
{
    MeshDesc mesh = NewMesh(material);
    auto ring = [&](const std::array<float, 2>& point, int i) {
        // No modulo here, since the sweep may be part of a turn. The last angle is start + sweep,
        // which for a full turn meets the first only to float rounding.
        const float a = start + sweep * float(i) / float(sides);
        return V3{base[0] + point[1] * std::cos(a), base[1] + point[1] * std::sin(a), base[2] + point[0]};
    };
    // A profile with fewer than two points yields an empty mesh; each consecutive pair of points
    // makes one band of sides segments.
    for (size_t k = 0; k + 1 < profile.size(); ++k) {
        const auto& p = profile[k];
        const auto& q = profile[k + 1];
        // Bands where both radii are zero or less are skipped entirely.
        for (int i = 0; i < sides && (p[1] > 0 || q[1] > 0); ++i) {
            // The band's quad counter-clockwise from outside; a point end leaves a triangle of it.
            const V3 a = ring(p, i), b = ring(p, i + 1), c = ring(q, i + 1), d = ring(q, i);
            // A zero radius at the bottom collapses a and b into one point, so the triangle a, c,
            // d is kept. A zero radius at the top collapses c and d, so a, b, c is kept.
            if (p[1] <= 0)
                AddTriangle(mesh, a, c, d, {0.5f, 1, 1, 0, 0, 0});
            else if (q[1] <= 0)
                AddTriangle(mesh, a, b, c, {0, 1, 1, 1, 0.5f, 0});
            else
                AddQuad(mesh, a, b, c, d, uvScale);
        }
    }
    return mesh;
}

MeshDesc GableRoof(const std::string& material, const V3& base, float halfX, float halfY, float height)
{
    MeshDesc mesh = NewMesh(material);
    const float x0 = base[0] - halfX, x1 = base[0] + halfX, y0 = base[1] - halfY, y1 = base[1] + halfY;
    // The ridge runs along x at the centre line y = base[1] and height z1. The two slopes repeat
    // their texture every 2 m, and the two gable ends are triangles at x0 and x1.
    const float z0 = base[2], z1 = base[2] + height, ym = base[1];
    AddQuad(mesh, {x0, y0, z0}, {x1, y0, z0}, {x1, ym, z1}, {x0, ym, z1}, 2);
    AddQuad(mesh, {x1, y1, z0}, {x0, y1, z0}, {x0, ym, z1}, {x1, ym, z1}, 2);
    AddTriangle(mesh, {x1, y0, z0}, {x1, y1, z0}, {x1, ym, z1}, {0, 1, 1, 1, 0.5f, 0});
    AddTriangle(mesh, {x0, y1, z0}, {x0, y0, z0}, {x0, ym, z1}, {0, 1, 1, 1, 0.5f, 0});
    return mesh;
}

MeshDesc FlatQuad(const std::string& material, const V3& center, float halfX, float halfY, float uvScale)
{
    MeshDesc mesh = NewMesh(material);
    const float x0 = center[0] - halfX, x1 = center[0] + halfX, y0 = center[1] - halfY, y1 = center[1] + halfY;
    AddQuad(mesh, {x0, y0, center[2]}, {x1, y0, center[2]}, {x1, y1, center[2]}, {x0, y1, center[2]}, uvScale);
    return mesh;
}

MeshDesc FlatGrid(const std::string& material, const std::vector<float>& xs, const std::vector<float>& ys, float z,
                  float uvScale, const std::function<bool(size_t, size_t)>& keep)
{
    MeshDesc mesh = NewMesh(material);
    // Fewer than two lines in either direction leaves no cell. More than 65536 grid points cannot
    // be indexed in 16 bits. Both cases return the empty mesh.
    if (xs.size() < 2 || ys.size() < 2 || xs.size() * ys.size() > 65536)
        return mesh;
    // Every grid point is stored once, row by row, even for cells keep drops. v is -y / uvScale,
    // so it grows toward -y.
    for (float y : ys)
        for (float x : xs)
            mesh.vertices.push_back(MakeVertex({x, y, z}, {0, 0, 1}, x / uvScale, -y / uvScale));
    // Row-major corner index: with three xs, corner(1, 1) is 1 × 3 + 1 = 4.
    auto corner = [&](size_t i, size_t j) { return uint16_t(j * xs.size() + i); };
    for (size_t j = 0; j + 1 < ys.size(); ++j)
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            if (!keep(i, j))
                continue;
            // Counter-clockwise seen from above, then stored as front faces.
            const uint16_t quad[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
            for (uint16_t k : kQuadFrontFaces)
                mesh.indices.push_back(quad[k]);
        }
    return mesh;
}

MeshDesc Sprite(const std::string& material, const V3& center, float halfWidth, float halfHeight)
{
    MeshDesc mesh = NewMesh(material);
    const float x0 = center[0] - halfWidth, x1 = center[0] + halfWidth;
    const float z0 = center[2] - halfHeight, z1 = center[2] + halfHeight, y = center[1];
    // The quad's corners give a normal pointing to -y. The uvScale passed here does not matter,
    // because the loop below overwrites the coordinates.
    AddQuad(mesh, {x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, 2 * halfWidth);
    // The whole picture on the quad, whatever its size.
    for (size_t i = mesh.vertices.size() - 4, k = 0; i < mesh.vertices.size(); ++i, ++k) {
        static const float kUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        mesh.vertices[i].uv = {kUv[k][0], kUv[k][1]};
        mesh.vertices[i].uv2 = mesh.vertices[i].uv;
    }
    return mesh;
}

MeshDesc FlagCloth(const std::string& material, float length, float halfHeight, int columns)
{
    MeshDesc mesh = NewMesh(material);
    const V3 facing = {0, -1, 0};
    // Each of the columns + 1 positions gets a top vertex (even index, +halfHeight, u 0) and a
    // bottom one (odd index, u 1). columns must be at least 1, or along divides by zero. For
    // example, 4 columns give 10 vertices and 8 triangles.
    for (int i = 0; i <= columns; ++i) {
        const float along = float(i) / float(columns);
        for (int row = 0; row < 2; ++row)
            mesh.vertices.push_back(MakeVertex({length * along, 0, row ? -halfHeight : halfHeight}, facing, float(row), 1 - along));
    }
    for (int i = 0; i < columns; ++i) {
        // The engine's front faces: clockwise seen from -y, as a quad's.
        const auto top = uint16_t(2 * i), bottom = uint16_t(2 * i + 1), nextTop = uint16_t(2 * i + 2),
                   nextBottom = uint16_t(2 * i + 3);
        mesh.indices.insert(mesh.indices.end(), {bottom, nextTop, nextBottom, bottom, top, nextTop});
    }
    return mesh;
}

MeshDesc Strip(const std::string& material, const std::vector<V3>& line, float width, float lift, float uvScale)
{
    MeshDesc mesh = NewMesh(material);
    // A single point or none gives the empty mesh.
    if (line.size() < 2)
        return mesh;
    // Each segment's left, flat; a segment of no length takes its neighbour's.
    std::vector<V3> lefts;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        // The left of a segment is z × direction, which is the direction turned a quarter turn
        // counter-clockwise in the plane. Only the first segment, if it has no length, falls back
        // to +y.
        const V3 left = Cross({0, 0, 1}, Sub(line[i + 1], line[i]));
        lefts.push_back(Length(left) > 1e-6f ? Normalize(left) : lefts.empty() ? V3{0, 1, 0} : lefts.back());
    }
    // One cross-section per point, shared by the segments on both sides of it: where the line
    // turns, separate square-ended segments would leave a wedge open on the outer side. At a bend
    // the cross-section lies along the two lefts' bisector, widened so both segments keep their
    // width (at most twice, for turns too sharp to miter).
    const V3 up = {0, 0, lift};
    for (size_t i = 0; i < line.size(); ++i) {
        // At the first and last points, before and after are the same segment, so the
        // cross-section there is square to it.
        const V3& before = lefts[i == 0 ? 0 : i - 1];
        const V3& after = lefts[std::min(i, lefts.size() - 1)];
        const V3 sum = Add(before, after);
        // In a full U-turn the two lefts cancel out, so the following segment's left is used
        // instead.
        const V3 across = Length(sum) > 1e-3f ? Normalize(sum) : after;
        // The widening is 1 over the cosine of half the turn, capped at 2. For a 90° turn from
        // lefts (0, 1, 0) to (-1, 0, 0), the bisector is (-0.707, 0.707, 0), the dot product is
        // 0.707 and the half-width grows by 1.414.
        const float miter = 1 / std::max(across[0] * after[0] + across[1] * after[1], 0.5f);
        const V3 side = Mul(across, width / 2 * miter);
        // Corners in world-like planar texture space so overlapping strips show the same texels.
        for (const V3& p : {Add(Sub(line[i], side), up), Add(Add(line[i], side), up)})
            mesh.vertices.push_back(MakeVertex(p, {0, 0, 1}, p[0] / uvScale, p[1] / uvScale));
    }
    // Segment i's corners counter-clockwise from above: right and left at its start are 2i and
    // 2i + 1, at its end 2i + 2 and 2i + 3.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const auto at = uint16_t(2 * i);
        const uint16_t corners[4] = {at, uint16_t(at + 2), uint16_t(at + 3), uint16_t(at + 1)};
        for (uint16_t k : kQuadFrontFaces)
            mesh.indices.push_back(corners[k]);
    }
    return mesh;
}

// Copies part's vertices after into's and shifts part's indices by into's old vertex count.
// Material and format are not compared, and the sum must fit 16-bit indices.
void Append(MeshDesc& into, const MeshDesc& part)
{
    const auto base = uint16_t(into.vertices.size());
    into.vertices.insert(into.vertices.end(), part.vertices.begin(), part.vertices.end());
    for (uint16_t index : part.indices)
        into.indices.push_back(uint16_t(base + index));
}

MeshDesc Transformed(MeshDesc mesh, const Matrix4& m)
{
    // Uses the row-vector convention: the position picks up the translation row, while the normal
    // uses only the upper 3×3 part and is renormalized, so a uniform Scale leaves normals at unit
    // length.
    for (PackWriter::Vertex& v : mesh.vertices) {
        const V3 p = v.position, n = v.normal;
        for (int c = 0; c < 3; ++c) {
            v.position[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
            v.normal[c] = n[0] * m[c] + n[1] * m[4 + c] + n[2] * m[8 + c];
        }
        v.normal = Normalize(v.normal);
    }
    return mesh;
}

// Counts whole triangles from the index list; shared vertices do not affect the count.
long Triangles(const MeshDesc& mesh) { return long(mesh.indices.size() / 3); }

GeomObjectDesc Geom(const std::string& name, const std::string& parent, const Matrix4& matrix,
                    std::vector<MeshDesc> meshes)
{
    // The object gets a single key at time 0 holding matrix. With no meshes it has no frame, which
    // makes it the same as Dummy.
    GeomObjectDesc object{.object = {.name = name, .parent = parent, .keys = {{0, matrix}}}};
    if (!meshes.empty())
        object.frames.push_back({.meshes = std::move(meshes)});
    return object;
}

GeomObjectDesc Dummy(const std::string& name, const std::string& parent, const Matrix4& matrix)
{
    return GeomObjectDesc{.object = {.name = name, .parent = parent, .keys = {{0, matrix}}}};
}

std::string Numbered(const std::string& prefix, int number)
{
    char text[16];
    // Pads to at least two digits: prefix "Car" with 7 gives "Car_07", and 123 gives "Car_123".
    // Sixteen bytes hold any int.
    std::snprintf(text, sizeof text, "_%02d", number);
    return prefix + text;
}

}  // namespace CityGen
