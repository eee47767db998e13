// The generated city's ground shows as drawn: the quay's top stands clear of the landscape under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Geometry.h"
#include "TheCity.h"

namespace {

using CityGen::V3;
using Triangle = std::array<V3, 3>;

const ScenePack::GeomObject& FindObject(const std::string& name)
{
    for (const auto& object : TheCity().main.Pack().geomobject())
        if (object.object().name() == name)
            return object;
    ADD_FAILURE() << "no object " << name << " in the main pack";
    static const ScenePack::GeomObject none;
    return none;
}

// The triangles of the object's first mesh frame, placed by its first matrix.
std::vector<Triangle> WorldTriangles(const ScenePack::GeomObject& object)
{
    std::vector<Triangle> triangles;
    if (object.meshframe_size() == 0 || object.object().matrixframe_size() == 0)
        return triangles;
    const auto& m = object.object().matrixframe(0).matrix().values();
    for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh()) {
        const std::string& vertices = mesh.vertices();
        const std::string& indices = mesh.indices();
        if (mesh.numvertices() <= 0)
            continue;
        const size_t stride = vertices.size() / size_t(mesh.numvertices());
        auto corner = [&](size_t i) {
            uint16_t index = 0;
            std::memcpy(&index, indices.data() + 2 * i, 2);
            V3 p;
            std::memcpy(p.data(), vertices.data() + size_t(index) * stride, sizeof p);
            return V3{p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
                      p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
        };
        for (size_t i = 0; i + 3 <= indices.size() / 2; i += 3)
            triangles.push_back({corner(i), corner(i + 1), corner(i + 2)});
    }
    return triangles;
}

// Whether a triangle covers (x, y) in the ground plane, edges included; its barycentric weights of
// the second and third corner go to b1 and b2.
bool TriangleCovers(const Triangle& t, float x, float y, float* b1, float* b2)
{
    const float d = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
    if (std::abs(d) < 1e-8f)
        return false;
    *b1 = ((x - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (y - t[0][1])) / d;
    *b2 = ((t[1][0] - t[0][0]) * (y - t[0][1]) - (x - t[0][0]) * (t[1][1] - t[0][1])) / d;
    constexpr float kEdge = -1e-4f;
    return *b1 >= kEdge && *b2 >= kEdge && *b1 + *b2 <= 1 - kEdge;
}

// Height of the highest of the triangles over (x, y), edges included; false when none lies there.
bool HeightAt(const std::vector<Triangle>& triangles, float x, float y, float* height)
{
    bool found = false;
    for (const Triangle& t : triangles) {
        float b1 = 0, b2 = 0;
        if (!TriangleCovers(t, x, y, &b1, &b2))
            continue;
        const float z = t[0][2] + b1 * (t[1][2] - t[0][2]) + b2 * (t[2][2] - t[0][2]);
        *height = found ? std::max(*height, z) : z;
        found = true;
    }
    return found;
}

TEST(CityGround, TheQuayTopStandsClearOfTheLandscapeUnderIt)
{
    // Within a few centimetres the depth buffer cannot tell the two surfaces apart from the
    // harbour's cameras, and the grass shows through the quay in streaks.
    constexpr float kClearance = 0.1f;
    const std::vector<Triangle> quay = WorldTriangles(FindObject("Harbour_01"));
    const std::vector<Triangle> ground = WorldTriangles(FindObject("Landscape_01"));
    ASSERT_FALSE(quay.empty());
    ASSERT_FALSE(ground.empty());
    float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f}, top = -1e30f;
    for (const Triangle& t : quay)
        for (const V3& p : t) {
            for (int k = 0; k < 2; ++k)
                low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
            top = std::max(top, p[2]);
        }
    int reached = 0;
    for (float x = low[0]; x <= high[0] + 1e-3f; x += 0.5f)
        for (float y = low[1]; y <= high[1] + 1e-3f; y += 0.5f) {
            float height = 0;
            if (!HeightAt(ground, x, y, &height))
                continue;
            ++reached;
            ASSERT_LE(height, top - kClearance) << "the landscape at (" << x << ", " << y << ") reaches the quay's top " << top;
        }
    EXPECT_GT(reached, 100) << "the landscape does not reach under the quay";
    // The height lookup finds a triangle's inside and its edges.
    const std::vector<Triangle> slope = {{{{0, 0, 0}, {10, 0, 10}, {0, 10, 0}}}};
    float height = -1;
    EXPECT_TRUE(HeightAt(slope, 5, 5, &height));
    EXPECT_FLOAT_EQ(height, 5);
    EXPECT_TRUE(HeightAt(slope, 2, 1, &height));
    EXPECT_FLOAT_EQ(height, 2);
    EXPECT_FALSE(HeightAt(slope, 6, 6, &height));
}

}  // namespace
