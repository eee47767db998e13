// Impostor sets on the recording device: whole-name matching, one set per material in name order,
// centres and scaled corner offsets, indices offset by the earlier instances' vertices, the matched
// objects gone, one draw per set, and the same draws after a lost device.
#include "scenery/environment/InstancedImpostors.h"

#include "Graphics/Material.h"
#include "Scene/SceneTestSupport.h"
#include "Utils/GraphicsDevice.h"

#include <filesystem>

namespace {

using namespace SceneTest;
using environment::InstancedImpostors;
using platform::d3d9::DrawRecord;

// A card of four corners in its local x-z plane (y is not used, and set to show it).
MeshDesc Card(const std::string& material)
{
    MeshDesc mesh{.material = material};
    const float corners[4][2] = {{-1, 0}, {1, 0}, {1, 2}, {-1, 2}};
    for (int i = 0; i < 4; ++i)
        mesh.vertices.push_back({.position = {corners[i][0], 9, corners[i][1]}, .uv = {float(i % 2), float(i / 2)}});
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

GeomObjectDesc CardObject(const std::string& name, const std::string& material, const Matrix4& place)
{
    return {.object = {.name = name, .keys = {Key{0, place}}}, .frames = {{.meshes = {Card(material)}}}};
}

class ImpostorTest : public SceneFixture {
protected:
    ImpostorTest()
    {
        std::filesystem::copy_file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/InstImpostor.xml",
                                   dir / "InstImpostor.xml", std::filesystem::copy_options::overwrite_existing);
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        PackBuilder pack;
        pack.AddTextureImage("leaves.dds", MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFF30A040u)));
        // "B_leaves" is created first, so a map by address would likely put it first; names say A.
        for (const char* name : {"B_leaves", "A_leaves"})
            pack.AddMaterial({.name = name, .maps = {{.type = "Diffuse", .textures = {"leaves.dds"}}}});
        Matrix4 scaled = Translation(10, 20, 30);
        scaled[0] = 2, scaled[5] = 3, scaled[10] = 4;
        pack.AddGeomObject(CardObject("Wood_01_Imposter", "A_leaves", scaled));
        pack.AddGeomObject(CardObject("Wood_02_Imposter", "A_leaves", Translation(50, 0, 0)));
        pack.AddGeomObject(CardObject("Hill_Imposter", "B_leaves", Translation(-50, 0, 0)));
        pack.AddGeomObject(CardObject("Above_Hill_Imposter", "B_leaves", Translation(0, 80, 0)));
        pack.AddGeomObject(CardObject("Tree_Imposter_2", "A_leaves", Translation(0, -80, 0)));
        Load("imposters.sss", pack);
        scene->Update();
    }

    std::vector<DrawRecord> Draw(InstancedImpostors& impostors)
    {
        holder.device->BeginScene();
        holder.device->ClearDraws();
        impostors.Render();
        holder.device->EndScene();
        return holder.device->Draws();
    }
};

TEST_F(ImpostorTest, CardsMergeByMaterialNameAndLeaveTheScene)
{
    InstancedImpostors above, others;
    above.AddObjects(*scene, "Above.*_Imposter");
    others.AddObjects(*scene, ".*_Imposter");
    ASSERT_EQ(above.m_Sets.size(), 1u);
    EXPECT_EQ(above.m_Sets[0]->m_InstanceCount, 1u);
    ASSERT_EQ(others.m_Sets.size(), 2u) << "the Above card went with the first call";
    EXPECT_EQ(others.m_Sets[0]->m_MaterialName, "A_leaves");
    EXPECT_EQ(others.m_Sets[0]->m_InstanceCount, 2u);
    EXPECT_EQ(others.m_Sets[1]->m_InstanceCount, 1u);

    // Wood_01 at (10, 20, 30), scale (2, 3, 4): offsets (2x, 4z); the y scale and the local y unused.
    const environment::ImpostorSet& a = *others.m_Sets[0];
    ASSERT_EQ(a.m_Vertices.size(), 8u);
    EXPECT_FLOAT_EQ(a.m_Vertices[2].x, 10.0f);
    EXPECT_FLOAT_EQ(a.m_Vertices[2].y, 20.0f);
    EXPECT_FLOAT_EQ(a.m_Vertices[2].z, 30.0f);
    EXPECT_FLOAT_EQ(a.m_Vertices[2].offsetX, 2.0f);
    EXPECT_FLOAT_EQ(a.m_Vertices[2].offsetZ, 8.0f);
    EXPECT_FLOAT_EQ(a.m_Vertices[2].u, 0.0f);
    EXPECT_FLOAT_EQ(a.m_Vertices[2].v, 1.0f);
    // The second instance's indices follow the first's four vertices.
    const auto* indices = reinterpret_cast<const uint32_t*>(a.m_pIndexBuffer->Lock(false));
    const uint32_t second[6] = {4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[6 + i], second[i]);

    for (const char* gone : {"Wood_01_Imposter", "Wood_02_Imposter", "Hill_Imposter", "Above_Hill_Imposter"})
        EXPECT_EQ(scene->GetObject(gone, Object::kAny), nullptr) << gone;
    ASSERT_NE(scene->GetGeomObject("Tree_Imposter_2"), nullptr);
    EXPECT_TRUE(scene->GetGeomObject("Tree_Imposter_2")->m_bVisible);

    // One draw per set, 28-byte stride, cut out and written to depth.
    std::vector<DrawRecord> draws = Draw(others);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].NumVertices, 8u);
    EXPECT_EQ(draws[0].PrimitiveCount, 4u);
    EXPECT_EQ(draws[0].StreamStrides[0], 28u);
    EXPECT_EQ(draws[0].RenderStates[D3DRS_ALPHATESTENABLE], 1u);
    EXPECT_EQ(draws[0].RenderStates[D3DRS_ALPHAREF], 127u);
    EXPECT_EQ(draws[0].RenderStates[D3DRS_ALPHAFUNC], static_cast<DWORD>(D3DCMP_GREATEREQUAL));
    EXPECT_EQ(draws[0].RenderStates[D3DRS_ZWRITEENABLE], 1u);
    EXPECT_EQ(draws[1].PrimitiveCount, 2u);

    D3DPRESENT_PARAMETERS params = holder.params;
    ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&params)) << holder.device->LiveDefaultPoolCount();
    EXPECT_EQ(others.m_Sets[0]->m_pVertexBuffer, nullptr);
    std::vector<DrawRecord> again = Draw(others);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].NumVertices, 8u);
    EXPECT_EQ(again[1].PrimitiveCount, 2u);
}

TEST_F(ImpostorTest, NothingMatchingBuildsNoSet)
{
    InstancedImpostors none;
    none.AddObjects(*scene, "Nothing_.*");
    EXPECT_TRUE(none.m_Sets.empty());
    EXPECT_TRUE(Draw(none).empty());
}

}  // namespace
