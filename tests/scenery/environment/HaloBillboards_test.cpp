// Light billboards drawn together on the recording device: one draw per material and blend for the
// additive quads that show, their brightness in the vertices, the dark and hidden ones left out, the
// others drawn alone; the same draws after a lost device.
#include "scenery/environment/HaloBillboards.h"

#include "Graphics/Material.h"
#include "Scene/SceneTestSupport.h"
#include "Utils/GraphicsDevice.h"

#include <filesystem>

namespace {

using namespace SceneTest;
using environment::HaloBillboards;
using platform::d3d9::DrawRecord;

// A one-unit quad in the billboard's x-z plane, its two triangles 0-1-2 and 0-2-3.
GeomObjectDesc Quad(const std::string& name, const std::string& material, float x)
{
    MeshDesc mesh{.material = material,
                  .vertices = {{.position = {-0.5f, 0, -0.5f}, .uv = {0, 1}},
                               {.position = {0.5f, 0, -0.5f}, .uv = {1, 1}},
                               {.position = {0.5f, 0, 0.5f}, .uv = {1, 0}},
                               {.position = {-0.5f, 0, 0.5f}, .uv = {0, 0}}},
                  .indices = {0, 1, 2, 0, 2, 3}};
    return {.object = At(name, x, 10, 0), .frames = {{.meshes = {mesh}}}};
}

class HaloBillboardsTest : public SceneFixture {
protected:
    HaloBillboardsTest()
    {
        std::filesystem::copy_file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/Halo_MatDiffMix_Batched.xml",
                                   dir / "Halo_MatDiffMix_Batched.xml", std::filesystem::copy_options::overwrite_existing);
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        PackBuilder pack;
        pack.AddTextureImage("glow.dds", MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
        for (const char* material : {"Glow", "Red"})
            pack.AddMaterial({.name = material, .maps = {{.type = "Diffuse", .textures = {"glow.dds"}}}});
        for (int i = 1; i <= 5; ++i)
            pack.AddGeomObject(Quad("bb2_lamp_halo_0" + std::to_string(i), "Glow", float(i)));
        pack.AddGeomObject(Quad("bb2_red_halo_01", "Red", 6));
        pack.AddGeomObject(Box(At("bb2_box_halo_01", 7, 10, 0), "Glow"));
        Load("billboards.sss", pack);
        scene->Update();
        for (const auto& [name, object] : scene->m_Objects) {
            auto* billboard = static_cast<GeomObject*>(object);
            if (!billboard || !billboard->IsGeomObject())
                continue;
            // Added as the city's blend list makes them: drawn additively.
            billboard->m_bAlphaBlendOverride = billboard->m_bSrcBlendOverride = billboard->m_bDestBlendOverride = true;
            billboard->m_bAlphaBlendEnable = true;
            billboard->m_SrcBlend = D3DBLEND_SRCALPHA;
            billboard->m_DestBlend = D3DBLEND_ONE;
            added.push_back(batch.Add(billboard, tuning, "Halo."));
            AddObjectPartsToList(list, *billboard);
        }
    }
    std::vector<DrawRecord> Draw()
    {
        holder.device->BeginScene();
        holder.device->ClearDraws();
        batch.Render(list);
        holder.device->EndScene();
        return holder.device->Draws();
    }
    GeomObject* Billboard(const char* name) { return scene->GetGeomObject(name); }

    TuningControl tuning;
    HaloBillboards batch;
    RenderQueue list;
    std::vector<bool> added;
};

TEST_F(HaloBillboardsTest, QuadsThatShowDrawInOneCallPerMaterialAndTheRestAlone)
{
    // The box (first by name) is no quad: it stays out of the batch.
    EXPECT_EQ(added, (std::vector<bool>{false, true, true, true, true, true, true}));
    EXPECT_EQ(batch.Count(), 6u);
    Billboard("bb2_lamp_halo_02")->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = 0xFF808080u;  // half faded
    Billboard("bb2_lamp_halo_03")->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = 0xFF000000u;  // dark
    Billboard("bb2_lamp_halo_04")->m_bVisible = false;

    const std::vector<DrawRecord> draws = Draw();
    ASSERT_EQ(draws.size(), 3u) << "the lamps, the red one, the box";
    EXPECT_EQ(draws[0].PrimitiveCount, 6u) << "lamps 1, 2 and 5";
    EXPECT_EQ(draws[1].PrimitiveCount, 2u) << "the red lamp";
    EXPECT_EQ(draws[2].PrimitiveCount, 12u) << "the box, alone";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(draws[i].StreamStrides[0], 24u);
        EXPECT_EQ(draws[i].RenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
        EXPECT_EQ(draws[i].RenderStates[D3DRS_ALPHABLENDENABLE], 1u);
        EXPECT_EQ(draws[i].RenderStates[D3DRS_ZWRITEENABLE], 0u);
    }

    // The quads in world space, each with its brightness: full for a lamp the fading never reached.
    const auto* vertices = reinterpret_cast<const environment::HaloBillboardVertex*>(batch.VertexBytes());
    const struct {
        float x;
        D3DCOLOR brightness;
    } expected[] = {{1, 0xFFFFFFFFu}, {2, 0xFF808080u}, {5, 0xFFFFFFFFu}, {6, 0xFFFFFFFFu}};
    for (int quad = 0; quad < 4; ++quad) {
        EXPECT_FLOAT_EQ(vertices[4 * quad].x, expected[quad].x - 0.5f) << quad;
        EXPECT_FLOAT_EQ(vertices[4 * quad + 2].z, 0.5f) << quad;
        EXPECT_FLOAT_EQ(vertices[4 * quad + 1].u, 1.0f) << quad;
        EXPECT_EQ(vertices[4 * quad + 3].color, expected[quad].brightness) << quad;
    }

    // A lost device: the pools rebuild their buffers and the draws come out the same.
    D3DPRESENT_PARAMETERS params = holder.params;
    ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&params)) << holder.device->LiveDefaultPoolCount();
    const std::vector<DrawRecord> again = Draw();
    ASSERT_EQ(again.size(), 3u);
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].PrimitiveCount, draws[i].PrimitiveCount) << i;
        EXPECT_EQ(again[i].StartIndex, draws[i].StartIndex) << i;
    }
}

TEST_F(HaloBillboardsTest, AllDarkDrawsNothingAndAPartTheBatchDoesNotKnowDrawsAlone)
{
    for (const auto& [name, object] : scene->m_Objects)
        if (object && object->IsGeomObject())
            static_cast<GeomObject*>(object)->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = 0xFF000000u;
    Billboard("bb2_box_halo_01")->m_bVisible = false;
    EXPECT_TRUE(Draw().empty());

    // A billboard blended over what is behind it needs its distance order: it draws alone.
    GeomObject* blended = Billboard("bb2_lamp_halo_01");
    blended->m_DestBlend = D3DBLEND_INVSRCALPHA;
    EXPECT_FALSE(HaloBillboards().Add(blended, tuning, "Halo."));
    blended->m_DestBlend = D3DBLEND_ONE;

    HaloBillboards empty;
    Billboard("bb2_lamp_halo_01")->m_ExtraRenderStates.erase(D3DRS_TEXTUREFACTOR);
    holder.device->BeginScene();
    holder.device->ClearDraws();
    empty.Render(list);
    holder.device->EndScene();
    EXPECT_EQ(holder.device->Draws().size(), 6u) << "every visible part through its own draw";
}

}  // namespace
