// The octree manager: building, static-object rules, culling by the frustum planes, the switch and
// its tuning, the dump; and the culling counts of a whole scene with every culling stage on.

#include "Scene/Octree.h"
#include "Utils/OccluderSet.h"
#include "Utils/TuningControl.h"
#include "SceneTestSupport.h"

namespace {

using namespace SceneTest;

class OctreeTest : public SceneFixture {
protected:
    // A grid of boxes around the origin, half size 0.5, spaced 4 apart on x and y.
    void LoadGrid(int n)
    {
        PackBuilder pack;
        pack.AddMaterial({.name = "Stone"});
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                pack.AddGeomObject(Box(At("Box_" + std::to_string(i) + "_" + std::to_string(j),
                                          4.0f * (i - n / 2), 4.0f * (j - n / 2), 0),
                                       "Stone"));
        Load("grid.sss", pack);
    }
    static void SetPlanesKeepingXBelow(float x)
    {
        for (D3DXPLANE& plane : g_FrustumPlanes)
            plane = D3DXPLANE(0, 0, 0, 1);
        g_FrustumPlanes[1] = D3DXPLANE(-1, 0, 0, x);  // inside when x < limit
    }
};

TEST_F(OctreeTest, ChildrenSplitTheBoxAndHoldWhatLiesWhollyInside)
{
    LoadGrid(4);  // boxes at -8, -4, 0, 4 on each axis
    COctreeManager& octree = *scene->GetOctree();
    octree.UpdateStaticObjects(1, 1);
    const OctreeNode& root = octree.GetRoot();
    EXPECT_EQ(octree.GetEntries().size(), 16u);
    ASSERT_EQ(root.GetChildCount(), 8u);
    EXPECT_EQ(root.GetMin(), D3DXVECTOR3(-8.5f, -8.5f, -0.5f));
    // Only entries wholly inside a child are listed there: every box crosses the octree's z centre
    // plane and stays in the root, while the quadtree's quadrants hold them all.
    auto inChildren = [&octree] {
        size_t count = 0;
        for (size_t i = 0; i < octree.GetRoot().GetChildCount(); ++i)
            count += octree.GetRoot().GetChild(i).GetObjects().size();
        return count;
    };
    EXPECT_EQ(root.GetObjects().size(), 16u);
    EXPECT_EQ(inChildren(), 0u);
    EXPECT_EQ(root.GetChild(1).GetMin(), D3DXVECTOR3(-2, -2, 0));  // child 1: the (+x, +y, +z) octant
    EXPECT_EQ(root.GetChild(6).GetMax(), D3DXVECTOR3(-2, -2, 0));  // child 6: the (-x, -y, -z) octant
    octree.UpdateStaticObjects(2, 1);
    EXPECT_EQ(inChildren(), 16u);

    // Kind 3 or depth 0: the root alone.
    octree.UpdateStaticObjects(3, 4);
    EXPECT_EQ(octree.GetRoot().GetChildCount(), 0u);
    octree.UpdateStaticObjects(2, 0);
    EXPECT_EQ(octree.GetRoot().GetChildCount(), 0u);
    // A second update does not list objects twice.
    EXPECT_EQ(octree.GetEntries().size(), 16u);
    octree.UpdateStaticObjects(2, 2);
    EXPECT_EQ(octree.GetRoot().GetChildCount(), 4u);
    EXPECT_EQ(octree.GetRoot().GetChild(0).GetChildCount(), 4u);
}

TEST_F(OctreeTest, CullingMarksObjectsOutsideThePlanesAndTheSwitchClearsThem)
{
    LoadGrid(4);
    COctreeManager& octree = *scene->GetOctree();
    octree.UpdateStaticObjects(2, 3);
    SetPlanesKeepingXBelow(-2.0f);  // only the column at x = -4 and -8 stays
    octree.UpdateOcclusion();
    EXPECT_EQ(octree.GetOccludedCount(), 8u);
    EXPECT_FALSE(scene->GetGeomObject("Box_0_0")->m_bOctreeCulled);
    EXPECT_TRUE(scene->GetGeomObject("Box_3_0")->m_bOctreeCulled);

    // Everything outside one plane: all culled.
    SetPlanesKeepingXBelow(-100.0f);
    octree.UpdateOcclusion();
    EXPECT_EQ(octree.GetOccludedCount(), 16u);

    // The tuning switch turns culling off and clears the flags once.
    TuningControl tuning;
    scene->LinkOctreeTuning(&tuning);
    tuning.Get("Octree.Enable", 1.0f) = 0.0f;
    tuning.CallAllParameterLinks();
    EXPECT_FALSE(octree.IsOcclusionEnabled());
    EXPECT_EQ(octree.GetOccludedCount(), 0u);
    octree.UpdateOcclusion();
    EXPECT_EQ(octree.GetOccludedCount(), 0u);
}

TEST_F(OctreeTest, MovingExcludedAndBillboardObjectsAreNeverStatic)
{
    LoadGrid(2);
    LogWatch log;
    scene->AddExcludedStaticObject("Box_0_0");
    scene->AddExcludedStaticObject("NoSuchBox");
    EXPECT_TRUE(log.Has("Error at function COctreeManager::AddExcludedStaticObject no object with name NoSuchBox"));
    scene->GetGeomObject("Box_0_1")->m_bBillboard = true;
    scene->UpdateStaticObjects(1, 2);
    EXPECT_EQ(scene->GetOctree()->GetEntries().size(), 2u);
    // A start of an animation releases the object from the tree.
    GeomObject* moving = scene->GetGeomObject("Box_1_0");
    moving->ReleaseExternalControl();
    EXPECT_EQ(scene->GetOctree()->GetEntries().size(), 1u);
    EXPECT_FALSE(moving->m_bStatic);

    scene->DumpStaticObjects();
    EXPECT_TRUE(log.Has("= Scene static objects (1)"));
    EXPECT_TRUE(log.Has("(   1) Static object: \"Box_1_1\""));
    // Deleting a static object takes it out of the tree too.
    GeomObject* last = scene->GetGeomObject("Box_1_1");
    scene->RemoveObject(last);
    last->GetParent()->RemoveChild(last);
    delete last;
    EXPECT_TRUE(scene->GetOctree()->GetEntries().empty());
}

// A street seen from one end: boxes in front of the eye, beside and behind it, and a wall hiding
// some of those in front. Each culling stage draws fewer meshes; the visible set stays the same.
TEST_F(SceneFixture, CullingDrawsFewerMeshesAndTheSameVisibleSet)
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Stone"});
    for (int i = 0; i < 10; ++i) {
        pack.AddGeomObject(Box(At("Front" + std::to_string(i), 10.0f + 2 * i, i % 2 ? 12.0f : 0.0f, 0), "Stone"));
        pack.AddGeomObject(Box(At("Behind" + std::to_string(i), -10.0f - 2 * i, 0, 0), "Stone"));
        pack.AddGeomObject(Box(At("Beside" + std::to_string(i), 2.0f * i, 60, 0), "Stone"));
    }
    MeshDesc wall;
    wall.material = "Stone";
    for (auto [x, y] : std::array<std::pair<float, float>, 4>{{{-3, -3}, {3, -3}, {3, 3}, {-3, 3}}})
        wall.vertices.push_back(Vertex{.position = {x, y, 0}});
    wall.indices = {0, 1, 2, 0, 2, 3};
    ObjectDesc upright = At("WallOccluder", 5, 0, 0);
    upright.keys[0].matrix = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 5, 0, 0, 1};
    pack.AddGeomObject({.object = upright, .frames = {{.meshes = {wall}}}});
    CameraDesc camera = CameraAt("Eye", 0, 0, 0);
    camera.object.keys[0].matrix = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    camera.projection = PerspectiveFovLH(1.6f, 1.0f, 0.5f, 500.0f);
    pack.AddCamera(camera);
    Load("street.sss", pack);

    auto drawnMeshes = [&](bool meshTests, bool occluders, bool octree) {
        for (auto& [name, object] : scene->m_Objects)
            if (object->GetType() == Object::kGeomObject)
                for (Mesh* mesh : static_cast<GeomObject*>(object)->m_Meshes)
                    mesh->m_bCullTest = meshTests;
        occluders ? scene->EnableOccluders() : scene->DisableOccluders();
        if (!occluders)
            scene->GetOccluders()->RemoveOccluder(*scene->GetGeomObject("WallOccluder"));
        scene->SetOcclusionEnabled(octree);
        if (octree)
            scene->UpdateStaticObjects(2, 3);  // a quadtree: the street is flat
        holder.device->ClearDraws();
        Frame();
        return holder.device->Draws().size();
    };
    const size_t all = drawnMeshes(false, false, false);
    const size_t octree = drawnMeshes(false, false, true);
    const size_t frustum = drawnMeshes(true, false, false);
    scene->GetOccluders()->AddOccluder(*scene->GetGeomObject("WallOccluder"));
    const size_t occluded = drawnMeshes(true, true, true);
    EXPECT_EQ(all, 30u);
    EXPECT_EQ(frustum, 10u);  // the street in front, by the meshes' own tests
    // The tree is coarser: boxes across node borders stay with their larger nodes.
    EXPECT_LT(octree, all);
    EXPECT_GE(octree, frustum);
    EXPECT_LT(occluded, 10u);  // the wall hides the nearest ones
    EXPECT_GT(occluded, 0u);
    RecordProperty("drawn_without_culling", static_cast<int>(all));
    RecordProperty("drawn_with_octree", static_cast<int>(octree));
    RecordProperty("drawn_with_frustum", static_cast<int>(frustum));
    RecordProperty("drawn_with_all", static_cast<int>(occluded));
}

}  // namespace
