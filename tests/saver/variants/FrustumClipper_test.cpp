// Frustum clipping on the recording device: triangles kept, dropped and cut, points on a plane,
// colours of new vertices, repeated clipping and a mesh cut by every plane beyond the first buffers.

#include "VariantTestSupport.h"
#include "saver/variants/FrustumClipper.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using variant_test::DeviceTest;

struct ColouredVertex {
    float x, y, z;
    uint32_t colour;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Eye at the origin looking along +Z: 90 degrees, square, depth 1 to 100, so the frustum is
// |x| <= z, |y| <= z, 1 <= z <= 100.
class FixedCamera : public ICameraView {
public:
    FixedCamera()
    {
        D3DXMatrixIdentity(&view);
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    }
    D3DXVECTOR3 GetEyePosition() const override { return {0, 0, 0}; }
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return projection; }
    D3DXMATRIX view, projection;
};

class FrustumClipperTest : public DeviceTest {
protected:
    void Setup(const std::vector<ColouredVertex>& vertices, const std::vector<uint16_t>& indices)
    {
        auto vb = CVertexBufferManager::Instance()->CreateBuffer(uint32_t(vertices.size() * sizeof(ColouredVertex)),
                                                                 kFvf, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Mesh");
        std::memcpy(vb->Lock(true), vertices.data(), vertices.size() * sizeof(ColouredVertex));
        auto ib = CIndexBufferManager::Instance()->CreateBuffer(uint32_t(indices.size() * 2), D3DFMT_INDEX16,
                                                                D3DUSAGE_WRITEONLY, false, "Mesh");
        std::memcpy(ib->Lock(true), indices.data(), indices.size() * 2);
        clipper.Setup(vb, ib);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        clipper.Clip(identity);
    }
    std::vector<ColouredVertex> OutVertices() const
    {
        std::vector<ColouredVertex> out(clipper.GetVertexCount());
        std::memcpy(out.data(), clipper.GetVertexBuffer()->Lock(false), out.size() * sizeof(ColouredVertex));
        return out;
    }
    std::vector<uint16_t> OutIndices() const
    {
        std::vector<uint16_t> out(clipper.GetIndexCount());
        std::memcpy(out.data(), clipper.GetIndexBuffer()->Lock(false), out.size() * 2);
        return out;
    }

    FixedCamera camera;
    CFrustumClipper clipper{&camera};
};

TEST_F(FrustumClipperTest, KeepsDropsAndCutsTriangles)
{
    struct Case {
        const char* what;
        std::vector<ColouredVertex> triangle;
        uint32_t vertices;  // output vertices, the three source ones included
        uint32_t indices;
    };
    const Case cases[] = {
        {"inside", {{0, 0, 10, 0}, {1, 0, 10, 0}, {0, 1, 10, 0}}, 3, 3},
        {"behind the eye", {{0, 0, -5, 0}, {1, 0, -5, 0}, {0, 1, -5, 0}}, 3, 0},
        {"beyond the far plane", {{0, 0, 150, 0}, {1, 0, 150, 0}, {0, 1, 150, 0}}, 3, 0},
        {"across the right plane: a quadrilateral", {{0, 0, 10, 0}, {20, 0, 10, 0}, {0, 5, 10, 0}}, 5, 6},
        {"a vertex on the near plane is inside for the whole-triangle test",
         {{0, 0, 1, 0}, {1, 0, 5, 0}, {0, 1, 5, 0}},
         3,
         3},
    };
    for (const Case& c : cases) {
        Setup(c.triangle, {0, 1, 2});
        EXPECT_EQ(clipper.GetVertexCount(), c.vertices) << c.what;
        EXPECT_EQ(clipper.GetIndexCount(), c.indices) << c.what;
        if (c.indices == 3) {
            EXPECT_EQ(OutIndices(), (std::vector<uint16_t>{0, 1, 2})) << c.what;
        }
    }
}

TEST_F(FrustumClipperTest, NewVerticesInterpolateColourAndAPointOnAPlaneCountsOutside)
{
    // The edge from (0, 0, 10) red to (20, 0, 10) blue leaves through x = z at a quarter... x = 10
    // is half way: the new vertex is half red, half blue.
    Setup({{0, 0, 10, 0xFFFF0000}, {20, 0, 10, 0xFF0000FF}, {0, 5, 10, 0xFFFF0000}}, {0, 1, 2});
    const std::vector<ColouredVertex> out = OutVertices();
    ASSERT_EQ(out.size(), 5u);
    EXPECT_NEAR(out[3].x, 10.0f, 1e-4f);
    EXPECT_EQ(out[3].colour, 0xFF800080u);
    // Calling again starts the new vertices at the source's count again.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    clipper.Clip(identity);
    EXPECT_EQ(clipper.GetVertexCount(), 5u);
    EXPECT_EQ(clipper.GetIndexCount(), 6u);

    // A cut triangle whose vertex lies on the near plane: the polygon clip makes a new vertex there.
    Setup({{0, 0, 1, 0}, {0, 0.2f, 0.5f, 0}, {0.5f, 0, 5, 0}}, {0, 1, 2});
    const std::vector<ColouredVertex> cut = OutVertices();
    ASSERT_EQ(cut.size(), 5u);
    const bool newAtTheNearVertex = std::any_of(cut.begin() + 3, cut.end(), [](const ColouredVertex& v) {
        return v.x == 0.0f && v.y == 0.0f && v.z == 1.0f;
    });
    EXPECT_TRUE(newAtTheNearVertex);
    EXPECT_EQ(clipper.GetIndexCount(), 3u);
}

TEST_F(FrustumClipperTest, AMeshCutByEveryPlaneGrowsItsBuffersAndStaysInside)
{
    // Each triangle reaches past all six planes: up to six new vertices and seven triangles each,
    // far beyond one and a half times the source.
    std::vector<ColouredVertex> vertices;
    std::vector<uint16_t> indices;
    for (int i = 0; i < 200; ++i) {
        const float s = 1.0f + (i % 7) * 0.1f;
        vertices.push_back({-300 * s, -250, -20, 0xFF000000u | uint32_t(i)});
        vertices.push_back({280, -300 * s, 260, 0xFF00FF00u});
        vertices.push_back({10 * s, 400, 90 + i * 0.05f, 0xFFFF0000u});
        const uint16_t base = uint16_t(i * 3);
        indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
    }
    Setup(vertices, indices);
    const std::vector<ColouredVertex> out = OutVertices();
    const std::vector<uint16_t> outIndices = OutIndices();
    EXPECT_GT(out.size(), vertices.size() * 3 / 2) << "more new vertices than the first buffer holds";
    EXPECT_GT(outIndices.size(), indices.size() * 3 / 2);
    ASSERT_EQ(outIndices.size() % 3, 0u);
    for (uint16_t index : outIndices) {
        ASSERT_LT(index, out.size());
        const ColouredVertex& v = out[index];
        ASSERT_GE(v.z, 1.0f - 1e-3f);
        ASSERT_LE(v.z, 100.0f + 1e-2f);
        ASSERT_LE(std::fabs(v.x), v.z + 1e-2f);
        ASSERT_LE(std::fabs(v.y), v.z + 1e-2f);
    }
}

}  // namespace
