/*
 * Checks the water surface copy that is built from a mesh description. The vertices are moved into
 * world space with normals and texture coordinates kept, vertex and index data land in shared
 * pooled buffers and are drawn from their own range, and a build fails without a usable stride or
 * a device. The fixture holds a recording device and builds a translated two-triangle quad from
 * its own vectors. After each test it releases the surface and any extra buffers, then deletes
 * both buffer-manager singletons, so every test starts with empty pools.
 */
#include "scenery/environment/WaterSurfaceObject.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Eight floats (32 bytes) in the order the FVF lays out position, normal and one
// texture-coordinate pair.
struct Vertex {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

class WaterSurface : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The surface and the extra buffers are released first, so nothing still refers to the
        // pools when the managers are deleted.
        surface = WaterSurfaceObject();
        others.clear();
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
    }

    // A quad of two triangles at height 0, moved by (10, 0, 2).
    WaterSurfaceObject::Source QuadSource()
    {
        // The vectors are fixture members because the Source points into them, so they must live
        // through Build.
        vertices = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}, {1, 1, 0, 0, 0, 1, 1, 1}};
        indices = {0, 1, 2, 2, 1, 3};
        WaterSurfaceObject::Source s;
        D3DXMatrixTranslation(&s.world, 10, 0, 2);
        s.position = {10, 0, 2};
        s.fvf = kFvf;
        s.stride = sizeof(Vertex);
        s.vertexCount = 4;
        s.faceCount = 2;
        // Only pointers and byte counts are passed; Build reads the mesh data through them.
        s.vertices = reinterpret_cast<const uint8_t*>(vertices.data());
        s.vertexBytes = static_cast<uint32_t>(vertices.size() * sizeof(Vertex));
        s.indices = indices.data();
        s.indexBytes = static_cast<uint32_t>(indices.size() * sizeof(uint16_t));
        return s;
    }

    RecordingDeviceHolder holder;
    WaterSurfaceObject surface;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<std::shared_ptr<CManagedVertexBuffer>> others;
};

TEST_F(WaterSurface, TheCopyIsInWorldSpaceWithNormalsAndCoordinatesUnchanged)
{
    ASSERT_EQ(surface.Build(QuadSource()), D3D_OK);
    EXPECT_EQ(surface.GetFVF(), kFvf);
    EXPECT_EQ(surface.GetPosition().z, 2.f);
    EXPECT_EQ(surface.GetIndices()->GetSize(), 12u);  // faces x 6 bytes
    Vertex copy[4];
    // Locks the built vertex buffer and copies the four vertices out to compare with the source.
    std::memcpy(copy, surface.GetVertices()->Lock(false), sizeof copy);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy[i].x, vertices[i].x + 10);
        EXPECT_EQ(copy[i].y, vertices[i].y);
        // The source z of 0 plus the translation's 2.
        EXPECT_EQ(copy[i].z, 2.f);
        EXPECT_EQ(copy[i].nz, 1.f);
        EXPECT_EQ(copy[i].u, vertices[i].u);
        EXPECT_EQ(copy[i].v, vertices[i].v);
    }
}

// The pools pack buffers of one format together: a surface built after another mesh's buffers
// draws its own range, not the pool's start.
TEST_F(WaterSurface, ADrawReadsTheSurfacesOwnRangeOfThePooledBuffers)
{
    // Seven vertices and 30 index bytes of another mesh come first, so the surface's buffers
    // cannot start at offset 0 in either pool.
    others.push_back(CVertexBufferManager::Instance()->CreateBuffer(7 * sizeof(Vertex), kFvf, D3DUSAGE_WRITEONLY,
                                                                    D3DPOOL_DEFAULT, false, "Before"));
    auto otherIndices = CIndexBufferManager::Instance()->CreateBuffer(30, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, false,
                                                                      "BeforeIndices");
    ASSERT_EQ(surface.Build(QuadSource()), D3D_OK);
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    holder.device->SetFVF(kFvf);
    // Clears earlier records, so the one draw left is the surface's own.
    holder.device->ClearDraws();
    surface.Draw();
    holder.device->EndScene();
    // The pools place buffers when they upload them.
    ASSERT_NE(surface.GetVertices()->GetOffset(), 0u);
    ASSERT_NE(surface.GetIndices()->GetOffset(), 0u);
    ASSERT_EQ(holder.device->Draws().size(), 1u);
    const platform::d3d9::DrawRecord& draw = holder.device->Draws()[0];
    EXPECT_EQ(draw.StreamOffsets[0], surface.GetVertices()->GetOffset());
    EXPECT_EQ(draw.StreamStrides[0], sizeof(Vertex));
    // The vertex range is set through the stream offset, so the base vertex stays 0.
    EXPECT_EQ(draw.BaseVertexIndex, 0);
    // The index offset is in bytes, and 16-bit indices make the start index half of it.
    EXPECT_EQ(draw.StartIndex, surface.GetIndices()->GetOffset() / 2);
    EXPECT_EQ(draw.NumVertices, 4u);
    EXPECT_EQ(draw.PrimitiveCount, 2u);
    // Unbinds the buffers so the device holds no reference to them when TearDown deletes the
    // pools.
    holder.device->SetStreamSource(0, nullptr, 0, 0);
    holder.device->SetIndices(nullptr);
}

TEST_F(WaterSurface, WithoutADeviceOrPositionsNothingIsBuiltOrDrawn)
{
    WaterSurfaceObject::Source source = QuadSource();
    // A stride of 8 bytes is shorter than the FVF's 32-byte vertex, and Build refuses it.
    source.stride = 8;
    EXPECT_EQ(surface.Build(source), E_FAIL);
    EXPECT_FALSE(surface.IsBuilt());
    // With no device Build also fails, and Draw on an unbuilt surface records nothing.
    CGraphicsDevice::Instance()->SetDevice(nullptr);
    EXPECT_EQ(surface.Build(QuadSource()), E_FAIL);
    EXPECT_FALSE(surface.IsBuilt());
    surface.Draw();
    // The device is restored before the check and before TearDown.
    CGraphicsDevice::Instance()->SetDevice(holder.device);
    EXPECT_TRUE(holder.device->Draws().empty());
}

}  // namespace
