#pragma once
// Matrices and low-poly shapes for the city. World: metres, z up; matrices act on row vectors
// (translation in the last row), as the packs store them. Shapes are described by corners turning
// counter-clockwise seen from their front (cross(b - a, c - a) points out of the front, as the
// normal does); the stored triangles turn the other way, clockwise seen from the front in this
// right-handed world, which is what the renderer draws as front faces (see PackWriter::MakeBox).

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace CityGen {

using PackWriter::GeomObjectDesc;
using PackWriter::Matrix4;
using PackWriter::MeshDesc;
using V3 = std::array<float, 3>;

constexpr float kPi = 3.14159265358979f;

// a then b.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
Matrix4 Translate(const V3& t);
Matrix4 RotateX(float radians);
Matrix4 RotateY(float radians);
Matrix4 RotateZ(float radians);
Matrix4 Scale(float s);
// Turned by yaw about z, then moved to position.
Matrix4 Place(const V3& position, float yaw = 0);
// A camera's world matrix: at eye, looking at target, z up. Cameras look along the negative
// third row of their matrix.
Matrix4 CameraLookAt(const V3& eye, const V3& target);

V3 Add(const V3& a, const V3& b);
V3 Sub(const V3& a, const V3& b);
V3 Mul(const V3& a, float s);
V3 Cross(const V3& a, const V3& b);
float Length(const V3& a);
V3 Normalize(const V3& a);

// Shapes in the coordinates of their object. Texture coordinates repeat every uvScale metres.
// The faces of a box, to leave out those nobody sees (inside a body, on the ground).
enum BoxFaces : unsigned { kMinusY = 1, kPlusX = 2, kPlusY = 4, kMinusX = 8, kTop = 16, kBottom = 32, kAllFaces = 63 };
MeshDesc Box(const std::string& material, const V3& center, const V3& half, float uvScale = 4, unsigned faces = kAllFaces);
// A cylinder standing on base with the caps given (kTop, kBottom).
MeshDesc Cylinder(const std::string& material, const V3& base, float radius, float height, int sides,
                  float uvScale = 4, unsigned caps = kTop | kBottom);
MeshDesc Cone(const std::string& material, const V3& base, float radius, float height, int sides);
// The surface turned round the vertical through base by the profile's (height, radius) points,
// bottom to top; a radius of 0 closes it in a point, two points at one height make a flat ring
// (facing down when its radius grows, up when it shrinks). Part of a turn: the sweep from the
// start angle (radians from +x toward +y).
MeshDesc Lathe(const std::string& material, const V3& base, const std::vector<std::array<float, 2>>& profile, int sides,
               float uvScale = 2, float start = 0, float sweep = 2 * kPi);
// A pitched roof over the rectangle centred at base, ridge along x.
MeshDesc GableRoof(const std::string& material, const V3& base, float halfX, float halfY, float height);
// A flat rectangle facing up (+z), centred at center.
MeshDesc FlatQuad(const std::string& material, const V3& center, float halfX, float halfY, float uvScale = 4);
// A flat grid facing up (+z) at height z over the cells between successive xs and ys (both
// ascending); keep(i, j) picks the cells (cell i runs from xs[i] to xs[i + 1]). Corners are shared
// and carry texture coordinates repeating every uvScale metres of the plane.
MeshDesc FlatGrid(const std::string& material, const std::vector<float>& xs, const std::vector<float>& ys, float z,
                  float uvScale, const std::function<bool(size_t, size_t)>& keep);
// A rectangle standing in the local x-z plane, facing -y (towards a camera in front).
MeshDesc Sprite(const std::string& material, const V3& center, float halfWidth, float halfHeight);
// A flag cloth in the local x-z plane, from the pole at x = 0 out to x = length, z in
// [-halfHeight, halfHeight], in columns fine enough for the waving effect to bend it. The waving
// weight is (1 - v)^2: v runs from 1 at the pole (held still) to 0 at the free end; u runs down.
MeshDesc FlagCloth(const std::string& material, float length, float halfHeight, int columns);
// A strip of width along the polyline, lifted by lift above the points.
MeshDesc Strip(const std::string& material, const std::vector<V3>& line, float width, float lift,
               float uvScale = 8);

// Adds the quad a, b, c, d (counter-clockwise seen from its front).
void AddQuad(MeshDesc& mesh, const V3& a, const V3& b, const V3& c, const V3& d, float uvScale = 4);
// Adds the quad with the picture's rectangle [u0, u1] x [v0, v1] on it: a at (u0, v1), c at (u1, v0).
void AddPanel(MeshDesc& mesh, const V3& a, const V3& b, const V3& c, const V3& d, float u0, float v0, float u1, float v1);
// The mesh with one texel of its picture everywhere: a part of an atlas of flat colours.
MeshDesc Painted(MeshDesc mesh, float u, float v);
// The meshes with those of one material (and vertex format, without bones) joined: one draw each.
std::vector<MeshDesc> MergeByMaterial(std::vector<MeshDesc> meshes);
void Append(MeshDesc& into, const MeshDesc& part);
MeshDesc Transformed(MeshDesc mesh, const Matrix4& matrix);
long Triangles(const MeshDesc& mesh);

GeomObjectDesc Geom(const std::string& name, const std::string& parent, const Matrix4& matrix,
                    std::vector<MeshDesc> meshes);
GeomObjectDesc Dummy(const std::string& name, const std::string& parent, const Matrix4& matrix);

// "%s_%02d".
std::string Numbered(const std::string& prefix, int number);

}  // namespace CityGen
