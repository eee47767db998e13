// The shipped people scripts dress the city generator's skinned people for the graphics card: every
// mesh gets its bone stream and leaves frustum culling to the people's fade controllers, and a
// draw binds that stream and a palette that puts the person where the script placed it.

#include "ShippedScriptsTestSupport.h"

#include "City.h"
#include "Graphics/EffectManager.h"
#include "People.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <cmath>

namespace {

using namespace PeopleScriptsTest;

const WalkTest::GridArt kOpenPlatform{.rows = {"..........", "..........", "..........", "..........", "..........",
                                               "..........", "..........", "..........", "..........", ".........."}};

// The rest-pose vertex v of the mesh through the palette the last draw bound, as the skin effect
// blends it (three rows per bone, the fourth weight what the three leave).
D3DXVECTOR3 SkinnedByPalette(const Mesh& mesh, uint32_t v)
{
    const D3DXVECTOR3 p = mesh.GetPosition(v);
    const BoneWeights& bones = mesh.m_BoneWeights[v];
    const uint8_t* record = mesh.m_BoneInfoBuffer->Lock(false) + size_t(v) * 16;
    float weights[4];
    std::memcpy(weights, record, 12);
    weights[3] = 1.0f - weights[0] - weights[1] - weights[2];
    D3DXVECTOR3 out(0, 0, 0);
    for (int k = 0; k < 4; ++k) {
        const uint8_t bone = record[12 + k];
        EXPECT_EQ(bone, bones.indices[k] == 255 ? 0 : bones.indices[k]);
        const D3DXVECTOR4* rows = &mesh.m_PaletteRows[size_t(bone) * 3];
        for (int axis = 0; axis < 3; ++axis)
            (&out.x)[axis] += weights[k] * (p.x * rows[axis].x + p.y * rows[axis].y + p.z * rows[axis].z + rows[axis].w);
    }
    return out;
}

// Bytes of the vertex-element types the skin effects declare.
UINT ElementBytes(BYTE type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    default: return 4;
    }
}

class ShippedPeopleSkinning : public ShippedScriptsFixture {
protected:
    ShippedPeopleSkinning()
    {
        std::filesystem::copy_file(std::string(VELLMOOR_PEOPLE_SCRIPTS_DIR) + "/../effects/DiffuseSkin.xml",
                                   dir / "DiffuseSkin.xml");
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());

        CityGen::City city;
        std::vector<Model> models = EnclosedScriptModels();
        models.push_back({"Unit_young_m_summer_02_03", 3});  // the helipad's
        for (size_t i = 0; i < models.size(); ++i)
            CityGen::AddPersonModel(city, models[i].name, {40.0f + 2.0f * float(i), 40.0f, 0});
        CityGen::FinishPacks(city);
        city.units.AddGeomObject(Box(At("Unit_walk_park_01", 4.5f, 4.5f, -0.5f), "Ground", 4.5f));
        city.units.AddMaterial({.name = "Ground"});
        Load("Units.sss", city.units);
        WriteGrid("Unit_walk_park_01", kOpenPlatform);
        for (const Model& model : models) {
            const std::string speeds = model.name.substr(0, model.name.size() - 3);
            tuning.Get("Units.People.Speeds." + speeds, 1.4f);
            tuning.Get("Units.People.OrigSpeeds." + speeds, 1.2f);
        }
        tuning.Get("Units.People.Unit_walk_park_01.NumPeople", 4.0f);
    }
};

TEST_F(ShippedPeopleSkinning, PeopleDrawSkinnedOnTheGraphicsCardWhereTheScriptPutsThem)
{
    UnitController& park = Start("Unit_walk_park_01", "EnclosedUnits.lua");
    ASSERT_TRUE(park.IsInitialised()) << g_Log.GetText();
    Frames(45);
    const auto& units = park.GetManager()->GetUnits();
    ASSERT_EQ(units.size(), 4u);

    holder.device->ClearDraws();
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    scene->Render();
    holder.device->EndScene();

    for (const auto& unit : units) {
        SCOPED_TRACE(unit->m_Name);
        ASSERT_TRUE(unit->m_pGeomObject && unit->m_pGeomObject->GetNumMeshes() > 0);
        for (const Mesh* mesh : unit->m_pGeomObject->m_Meshes) {
            ASSERT_FALSE(mesh->m_BoneWeights.empty());
            EXPECT_TRUE(mesh->m_bHardwareSkinning);
            // The blended figure leaves the rest pose's box: the fade controllers cull people.
            EXPECT_FALSE(mesh->m_bCullTest);
            ASSERT_TRUE(mesh->m_BoneInfoBuffer) << "no bone stream";
            EXPECT_EQ(mesh->m_BoneInfoBuffer->GetSize(), mesh->m_BoneWeights.size() * 16);
            EXPECT_EQ(mesh->m_pMaterial->GetEffectState().GetEffect().GetName(), "DiffuseSkin");

            size_t skinnedDraws = 0;
            for (const platform::d3d9::DrawRecord& draw : holder.device->Draws())
                // Meshes share pooled buffers: the mesh's draws are those at its offset.
                if (draw.Streams[0] == mesh->m_VertexBuffer->GetBuffer() &&
                    draw.StreamOffsets[0] == mesh->m_VertexBuffer->GetOffset()) {
                    EXPECT_EQ(draw.Streams[1], mesh->m_BoneInfoBuffer->GetBuffer());
                    EXPECT_EQ(draw.StreamStrides[1], 16u);
                    // The effect reads each stream within its vertices: no element past the stride.
                    ASSERT_NE(draw.Declaration, nullptr);
                    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
                    UINT count = MAXD3DDECLLENGTH + 1;
                    ASSERT_EQ(draw.Declaration->GetDeclaration(elements, &count), D3D_OK);
                    for (UINT e = 0; e < count && elements[e].Stream != 0xFF; ++e)
                        if (elements[e].Stream < 2)
                            EXPECT_LE(elements[e].Offset + ElementBytes(elements[e].Type),
                                      elements[e].Stream == 0 ? mesh->m_Stride : 16u)
                                << "element " << e << " of stream " << elements[e].Stream;
                    skinnedDraws += draw.Streams[1] == mesh->m_BoneInfoBuffer->GetBuffer();
                }
            EXPECT_GT(skinnedDraws, 0u);

            // The palette carries the figure to the unit's place, standing on the surface.
            ASSERT_FALSE(mesh->m_PaletteRows.empty()) << "no palette";
            float lowest = 1e9f, highest = -1e9f;
            for (uint32_t v = 0; v < mesh->m_NumVertices; ++v) {
                const D3DXVECTOR3 p = SkinnedByPalette(*mesh, v);
                EXPECT_LT(std::hypot(p.x - unit->m_vPosition.x, p.y - unit->m_vPosition.y), 1.5f) << "vertex " << v;
                lowest = std::min(lowest, p.z);
                highest = std::max(highest, p.z);
            }
            EXPECT_NEAR(lowest, unit->m_vPosition.z, 0.2f);
            EXPECT_GT(highest - lowest, 1.0f) << "the figure stands upright";
        }
    }
    EXPECT_EQ(g_Log.GetText().find("LUA:"), std::string::npos) << g_Log.GetText();
}

}  // namespace
