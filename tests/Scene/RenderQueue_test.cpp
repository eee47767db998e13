// The render queue on the recording device: opaque parts grouped by vertex buffer and near to far,
// alpha parts far to near and last, a part of priority -1 first; with and without a camera.

#include "SceneTestSupport.h"

#include <algorithm>

namespace {

using namespace SceneTest;

// A part outside the scene graph that records when it draws.
class MarkerPart : public RenderQueueObjectPart, public RenderQueueObject {
public:
    explicit MarkerPart(std::vector<std::string>* order) : m_pOrder(order) { m_Priority = -1; }
    void Render() override { m_pOrder->push_back("marker"); }
    void PrepareSortKey() override { m_SortKey = 1e9f; }
    int32_t GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(uint32_t) override { return this; }

private:
    std::vector<std::string>* m_pOrder;
};

class RenderQueueTest : public SceneFixture {
protected:
    void LoadRow(bool withCamera)
    {
        PackBuilder pack;
        const std::string pixels = MakeDdsArgb(2, 2, SolidPixels(2, 2, 0x80FFFFFF));
        pack.AddTextureImage("glass.dds", pixels);
        pack.AddMaterial({.name = "Stone"});
        pack.AddMaterial({.name = "Glass",
                          .maps = {{.type = "Diffuse", .textures = {"glass.dds"}},
                                   {.type = "Alpha", .textures = {"glass.dds"}}}});
        // Along the x axis, listed out of order; the camera looks from x = -100.
        pack.AddGeomObject(Box(At("Stone30", 30, 0, 0), "Stone"));
        pack.AddGeomObject(Box(At("Stone10", 10, 0, 0), "Stone"));
        pack.AddGeomObject(Box(At("Stone20", 20, 0, 0), "Stone"));
        pack.AddGeomObject(Box(At("Glass15", 15, 0, 0), "Glass"));
        pack.AddGeomObject(Box(At("Glass25", 25, 0, 0), "Glass"));
        if (withCamera) {
            // Turned to look along +x: local -Z onto world +x.
            CameraDesc camera = CameraAt("Eye", -100, 0, 0);
            camera.object.keys[0].matrix = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -100, 0, 0, 1};
            pack.AddCamera(camera);
        }
        Load("row.sss", pack);
    }

    // Object names in draw order, from the vertex buffer offsets the draws used.
    std::vector<std::string> DrawnNames()
    {
        std::vector<std::string> names;
        for (const auto& draw : holder.device->Draws())
            for (const auto& [name, object] : scene->m_Objects)
                if (object->GetType() == Object::kGeomObject) {
                    const Mesh* mesh = static_cast<GeomObject*>(object)->GetMesh(0);
                    if (mesh && draw.StreamOffsets[0] == mesh->m_VertexBuffer->GetOffset() &&
                        draw.Streams[0] == mesh->m_VertexBuffer->GetBuffer())
                        names.push_back(name);
                }
        return names;
    }
};

TEST_F(RenderQueueTest, OpaqueNearToFarThenAlphaFarToNear)
{
    LoadRow(true);
    ASSERT_TRUE(scene->GetGeomObject("Glass15")->GetMesh(0)->m_bHasAlpha);
    std::vector<std::string> order;
    MarkerPart marker(&order);
    AddObjectPartsToList(scene->m_RenderQueue, marker);
    Frame();
    EXPECT_EQ(order, std::vector<std::string>{"marker"});
    EXPECT_EQ(DrawnNames(), (std::vector<std::string>{"Stone10", "Stone20", "Stone30", "Glass25", "Glass15"}));
    // The priority -1 part sorted before all geometry parts.
    EXPECT_EQ(scene->m_RenderQueue.front(), &marker);
    RemoveObjectPartsFromList(scene->m_RenderQueue, marker);
}

TEST_F(RenderQueueTest, WithoutACameraEverythingDrawsOpaqueFirst)
{
    LoadRow(false);
    Frame();
    const std::vector<std::string> names = DrawnNames();
    ASSERT_EQ(names.size(), 5u);
    // Distance 0 for all: the groups still hold, alpha last.
    EXPECT_EQ(std::count_if(names.begin(), names.begin() + 3, [](const std::string& n) { return n[0] == 'S'; }), 3);
    EXPECT_EQ(names[3].substr(0, 5), "Glass");
    EXPECT_EQ(names[4].substr(0, 5), "Glass");
}

TEST_F(RenderQueueTest, RemovingAnObjectTakesAllItsPartsAndKeepsTheOrder)
{
    LoadRow(true);
    Frame();
    RenderQueue before = scene->m_RenderQueue;
    GeomObject* stone = scene->GetGeomObject("Stone20");
    scene->RemoveObject(stone);
    before.erase(std::find(before.begin(), before.end(), stone->GetPart(0)));
    EXPECT_EQ(scene->m_RenderQueue, before);
    stone->GetParent()->RemoveChild(stone);
    delete stone;
    holder.device->ClearDraws();
    Frame();
    EXPECT_EQ(DrawnNames(), (std::vector<std::string>{"Stone10", "Stone30", "Glass25", "Glass15"}));
}

// An object's own render states reach its draw and no other: the next object's draw sees the
// states as they were, whether that object opens a level of its own or not.
TEST_F(RenderQueueTest, ObjectOverridesReachOnlyTheirOwnDraw)
{
    struct Case {
        const char* what;
        D3DRENDERSTATETYPE state;
        DWORD value;
        void (*apply)(GeomObject&);
    };
    const Case cases[] = {
        {"depth writes off", D3DRS_ZWRITEENABLE, 0, [](GeomObject& o) { o.m_ZWriteEnable = 0; }},
        {"ambient", D3DRS_AMBIENT, 0xFF102030,
         [](GeomObject& o) {
             o.m_bAmbientOverride = true;
             o.m_AmbientColor = 0xFF102030;
         }},
        {"depth bias", D3DRS_DEPTHBIAS, 0x3A000000,
         [](GeomObject& o) {
             o.m_bDepthBiasOverride = true;
             o.m_DepthBias = 0x3A000000;
         }},
        {"extra state", D3DRS_POINTSIZE, 0x40000000,
         [](GeomObject& o) { o.m_ExtraRenderStates[D3DRS_POINTSIZE] = 0x40000000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = std::make_unique<Scene>(holder.device);
        LoadRow(true);
        Frame();
        holder.device->ClearDraws();
        Frame();
        const auto baseline = holder.device->Draws();
        ASSERT_EQ(DrawnNames(), (std::vector<std::string>{"Stone10", "Stone20", "Stone30", "Glass25", "Glass15"}));
        ASSERT_NE(baseline[1].RenderStates[c.state], c.value);
        c.apply(*scene->GetGeomObject("Stone20"));
        holder.device->ClearDraws();
        Frame();
        const auto& draws = holder.device->Draws();
        ASSERT_EQ(draws.size(), baseline.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            auto expected = baseline[i].RenderStates;
            if (i == 1)
                expected[c.state] = c.value;
            EXPECT_EQ(draws[i].RenderStates, expected) << "draw " << i;
        }
    }
}

}  // namespace
