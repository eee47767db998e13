// Object groups and object lists: whole-name patterns, merging per material with offset indices
// and world-space vertices, removal of the merged objects with their children, mixed formats, bad
// patterns, survival of a lost device; lists with filters; clones.

#include "Graphics/Material.h"
#include "Scene/ObjectGroup.h"
#include "Scene/ObjectList.h"
#include "SceneTestSupport.h"

#include <cstring>
#include <fstream>

namespace {

using namespace SceneTest;

class GroupTest : public SceneFixture {
protected:
    GroupTest()
    {
        PackBuilder pack;
        pack.AddMaterial({.name = "A"});
        pack.AddMaterial({.name = "B"});
        pack.AddGeomObject(Box(At("Bush1", 10, 0, 0), "A"));
        pack.AddGeomObject(Box(At("Bush2", 20, 0, 0), "B"));
        pack.AddGeomObject(Box(At("Bush3", 30, 0, 0), "A"));
        pack.AddGeomObject(Box(At("Bush3_leaf", 0, 0, 1, "Bush3"), "B"));
        pack.AddGeomObject(Box(At("OldBush01", 40, 0, 0), "A"));
        pack.AddGeomObject(Box(At("bush01", 50, 0, 0), "A"));
        pack.AddGeomObject({.object = At("BushOdd", 60, 0, 0),
                            .frames = {{.meshes = {MakeBox("A", ScenePack::kFvfPositionNormal, {1, 1, 1})}}}});
        Load("bushes.sss", pack);
    }
};

TEST_F(GroupTest, MatchingObjectsMergeByMaterialAndLeaveTheScene)
{
    LogWatch log;
    ObjectGroup group;
    group.Build(scene.get(), "Bush.*");
    EXPECT_TRUE(log.Has("Error: ObjectGrouping: BushOdd[0] - invalid vertex format."));
    ASSERT_EQ(group.GetGroups().size(), 2u);
    const ObjectGroup::Group& a = group.GetGroups()[0];
    const ObjectGroup::Group& b = group.GetGroups()[1];
    EXPECT_EQ(a.pMaterial, scene->GetMaterial("A"));
    EXPECT_EQ(a.VertexCount, 48u);  // Bush1 and Bush3
    EXPECT_EQ(a.IndexCount, 72u);
    EXPECT_EQ(b.VertexCount, 48u);  // Bush2 and the leaf
    // The second object's indices follow the first's vertices.
    const auto* indices = reinterpret_cast<const uint32_t*>(a.pIndexBuffer->Lock(false));
    EXPECT_GE(indices[36], 24u);
    // World space: Bush3's first vertex lies near x = 30.
    float x;
    std::memcpy(&x, a.vertices.data() + 24 * 32, sizeof x);
    EXPECT_NEAR(x, 30.0f, 0.6f);

    // Merged objects and their children are gone; non-matching and refused ones stay.
    for (const char* gone : {"Bush1", "Bush2", "Bush3", "Bush3_leaf"})
        EXPECT_EQ(scene->GetObject(gone, 3), nullptr) << gone;
    for (const char* kept : {"OldBush01", "bush01", "BushOdd"})
        EXPECT_NE(scene->GetObject(kept, 3), nullptr) << kept;
    EXPECT_TRUE(scene->GetGeomObject("BushOdd")->m_bVisible);
    EXPECT_EQ(scene->m_RenderQueue.size(), 3u);

    holder.device->BeginScene();
    holder.device->ClearDraws();
    group.Render();
    EXPECT_EQ(holder.device->Draws().size(), 2u);

    holder.device->EndScene();
    // A lost device takes the buffers; the next draw makes them again from the kept vertices.
    D3DPRESENT_PARAMETERS params = holder.params;
    ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&params)) << holder.device->LiveDefaultPoolCount();
    EXPECT_EQ(group.GetGroups()[0].pVertexBuffer, nullptr);
    holder.device->BeginScene();
    holder.device->ClearDraws();
    group.Render();
    EXPECT_EQ(holder.device->Draws().size(), 2u);
    EXPECT_NE(group.GetGroups()[0].pVertexBuffer, nullptr);
    holder.device->EndScene();
}

TEST_F(GroupTest, BadPatternsAreLoggedAndMatchNothing)
{
    LogWatch log;
    ObjectGroup group;
    group.Build(scene.get(), "Bush(");
    EXPECT_TRUE(log.Has("ERROR: invalid object name pattern Bush("));
    EXPECT_TRUE(group.GetGroups().empty());
    EXPECT_NE(scene->GetObject("Bush1", 3), nullptr);

    CObjectList list(scene.get());
    list.m_Filter = [](GeomObject*) { return true; };
    list.m_Names = {"[", "Bush1"};
    list.Resolve();
    EXPECT_EQ(list.m_Objects.size(), 1u);
}

TEST_F(GroupTest, HostilePatternsEndAndAreRefusedOrMatchAsWritten)
{
    // Each would backtrack for minutes, overflow the stack or an int of the pattern compiler, or
    // needs back-references, which the polynomial matcher has not.
    struct Case {
        std::string pattern;
        std::size_t matches;
        const char* logged;
    };
    const Case cases[] = {
        {"(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*x", 0, nullptr},
        {"(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*f", 1, nullptr},  // Bush3_leaf
        {"((((((((((B*)*)*)*)*)*)*)*)*)*)*ush[0-9]", 3, nullptr},
        {std::string(3000, '(') + "Bush1" + std::string(3000, ')'), 0, "longer than 256 characters"},
        {"Bush1" + std::string(20000, '|'), 0, "longer than 256 characters"},
        {"Bush1{1,77777777777777777777}", 0, "a repetition count of more than four digits"},
        {"Bush[0-9]{1,9999}", 3, nullptr},
        {"(Bush)\\1", 0, "ERROR: invalid object name pattern (Bush)\\1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 60));
        LogWatch log;
        CObjectList list(scene.get());
        list.m_Filter = [](GeomObject*) { return true; };
        list.m_Names = {c.pattern};
        list.Resolve();
        EXPECT_EQ(list.m_Objects.size(), c.matches);
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << log.Text().substr(0, 400);
        }
    }
}

TEST_F(GroupTest, ListsResolveWholeNamesThroughTheFilterOnce)
{
    std::ofstream(dir / "Under.txt") << "Bush[0-9]\r\nOld.*\n";
    int asked = 0;
    CObjectList list(scene.get());
    list.m_Filter = [&asked](GeomObject* object) {
        ++asked;
        return object->GetName() != "Bush2";
    };
    list.Load("Under.txt");
    EXPECT_EQ(list.m_Objects.size(), 3u);  // Bush1, Bush3, OldBush01
    EXPECT_EQ(asked, 4);
    // A missing file keeps the names; objects held are not offered again.
    LogWatch log;
    list.Load("Missing.txt");
    EXPECT_TRUE(log.Has("Missing.txt"));
    EXPECT_EQ(list.m_Objects.size(), 3u);
    EXPECT_EQ(asked, 5);  // only Bush2 again
}

TEST_F(GroupTest, ClonesRenameMaterialsAndJoinTheScene)
{
    GeomObject* bush3 = scene->GetGeomObject("Bush3");
    scene->AddMaterial(new Material(*scene->GetMaterial("B"), "B_2"));
    Material* existing = scene->GetMaterial("B_2");
    GeomObject* clone = GeomObject::Clone(bush3, "_2", scene.get(), nullptr, false, true, true, true);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(scene->GetGeomObject("Bush3_2"), clone);
    EXPECT_EQ(clone->GetParent(), bush3->GetParent());
    GeomObject* leaf = scene->GetGeomObject("Bush3_leaf_2");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->GetParent(), clone);
    EXPECT_EQ(leaf->GetMesh(0)->m_pMaterial, existing);  // reused
    ASSERT_NE(scene->GetMaterial("A_2"), nullptr);      // made
    EXPECT_EQ(clone->GetMesh(0)->m_pMaterial, scene->GetMaterial("A_2"));
    EXPECT_NE(clone->GetMesh(0)->m_VertexData, bush3->GetMesh(0)->m_VertexData);

    // Without a scene a clone of an object with meshes is refused; an unlinked source copies unlinked.
    LogWatch log;
    EXPECT_EQ(GeomObject::Clone(bush3, "_3", nullptr, nullptr, false, false, true, false), nullptr);
    EXPECT_TRUE(log.Has("cannot clone Bush3 without a scene"));
    GeomObject loose("Loose");
    std::unique_ptr<GeomObject> looseClone(GeomObject::Clone(&loose, "_2", nullptr, nullptr, false, false, false, false));
    ASSERT_NE(looseClone, nullptr);
    EXPECT_EQ(looseClone->GetParent(), nullptr);
}

}  // namespace
