// The scene container and pack loading: objects, hierarchy across packs, meshes, cameras, name
// prefixes and look-ups, and packs that are wrong in every way the loader has to survive.

#include "Graphics/Material.h"
#include "Scene/Light.h"
#include "Scene/Pack/PackReader.h"
#include "Utils/OccluderSet.h"
#include "platform/d3d9/RecordingObjects.h"
#include "SceneTestSupport.h"

#include <cstring>
#include <fstream>

namespace {

using namespace SceneTest;

PackBuilder CityPack()
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Stone", .diffuse = {0.5f, 0.5f, 0.5f, 1}});
    pack.AddGeomObject(Box(At("House", 0, 0, 0), "Stone"));
    pack.AddGeomObject(Box(At("Chimney", 0, 0, 1, "House"), "Stone"));
    // A parent later in the same pack.
    pack.AddGeomObject(Box(At("Antenna", 0, 0, 0.5f, "Roof"), "Stone"));
    pack.AddGeomObject(Box(At("Roof", 0, 0, 1, "House"), "Stone"));
    pack.AddGeomObject(Box(At("bb_Tree", 5, 0, 0), "Stone"));
    pack.AddGeomObject(Box(At("bb2_Sign", 6, 0, 0), "Stone"));
    pack.AddGeomObject(Box(At("bb2Lamp", 7, 0, 0), "Stone"));
    pack.AddGeomObject(Box(At("WallOccluder01", 0, 5, 0), "Stone"));
    pack.AddGeomObject(Box(At("Walloccluder02", 0, 6, 0), "Stone"));
    pack.AddGeomObject({.object = At("Dummy", 1, 1, 1)});
    pack.AddGeomObject(Box(At("Painted", 2, 0, 0), "NoSuchMaterial"));
    pack.AddCamera(CameraAt("Camera01", 0, 0, 20));
    pack.SetEnvironment({0.2f, 0.4f, 0.6f, 0.5f}, {"Dummy"});
    return pack;
}

TEST_F(SceneFixture, PackBecomesObjectsWithHierarchyPrefixesAndCamera)
{
    Load("city.sss", CityPack());

    GeomObject* house = scene->GetGeomObject("House");
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->GetParent(), scene->m_pRoot);
    EXPECT_EQ(scene->GetObject("Chimney", Object::kAny)->GetParent(), house);
    EXPECT_EQ(scene->GetObject("Antenna", Object::kAny)->GetParent(), scene->GetObject("Roof", Object::kAny));
    EXPECT_FLOAT_EQ(scene->GetObject("Antenna", Object::kAny)->m_WorldMatrix._43, 1.5f);
    EXPECT_EQ(house->GetNumMeshes(), 1u);
    EXPECT_EQ(house->GetMesh(0)->m_NumTriangles, 12u);
    EXPECT_EQ(house->GetMesh(0)->m_pMaterial, scene->GetMaterial("Stone"));
    // A missing material gets a default one of that name, which the scene does not learn of.
    EXPECT_EQ(scene->GetGeomObject("Painted")->GetMesh(0)->m_pMaterial->GetName(), "NoSuchMaterial");
    EXPECT_EQ(scene->GetMaterial("NoSuchMaterial"), nullptr);

    // Look-ups by type.
    EXPECT_EQ(scene->GetObject("House", Object::kLight), nullptr);
    EXPECT_EQ(scene->GetObject("House", Object::kGeomObject), house);
    EXPECT_EQ(scene->GetObject("Camera01", Object::kCamera), scene->m_pActiveCamera);
    ASSERT_NE(scene->m_pActiveCamera, nullptr);

    // Prefixes.
    EXPECT_TRUE(scene->GetObject("bb_Tree", 3)->m_bBillboard);
    EXPECT_TRUE(scene->GetObject("bb_Tree", 3)->m_bBillboardAroundZ);
    EXPECT_TRUE(scene->GetObject("bb2_Sign", 3)->m_bBillboard);
    EXPECT_FALSE(scene->GetObject("bb2_Sign", 3)->m_bBillboardAroundZ);
    EXPECT_FALSE(scene->GetObject("bb2Lamp", 3)->m_bBillboard);
    EXPECT_FALSE(scene->GetGeomObject("WallOccluder01")->m_bVisible);
    EXPECT_FALSE(scene->GetGeomObject("WallOccluder01")->m_bOcclusionTest);
    EXPECT_TRUE(scene->GetGeomObject("Walloccluder02")->m_bVisible);
    EXPECT_EQ(scene->GetOccluders()->GetOccluders().size(), 1u);

    // A dummy is registered without parts; the ambient reaches all but the excluded names.
    EXPECT_EQ(scene->m_RenderQueue.size(), 10u);
    EXPECT_FALSE(scene->GetGeomObject("Dummy")->m_bAmbientOverride);
    EXPECT_TRUE(house->m_bAmbientOverride);
    EXPECT_EQ(house->m_AmbientColor, 0xFF336699u);
    EXPECT_EQ(scene->m_AmbientColor, 0xFF336699u);
}

TEST_F(SceneFixture, LaterPacksLinkToEarlierParentsAndKeepTheActiveCamera)
{
    Load("city.sss", CityPack());
    Camera* first = scene->m_pActiveCamera;
    PackBuilder later;
    later.AddGeomObject(Box(At("Flag", 0, 0, 1, "Roof"), "Stone"));
    later.AddCamera(CameraAt("Camera02", 0, 0, 30));
    Load("later.sss", later);
    EXPECT_EQ(scene->GetObject("Flag", 3)->GetParent(), scene->GetObject("Roof", 3));
    // The material of an earlier pack is found by name.
    EXPECT_EQ(scene->GetGeomObject("Flag")->GetMesh(0)->m_pMaterial, scene->GetMaterial("Stone"));
    EXPECT_EQ(scene->m_pActiveCamera, first);
}

TEST_F(SceneFixture, PackLoadedTwiceRegistersNothingNewAndLeavesNoStrayObjects)
{
    Load("city.sss", CityPack());
    const size_t objects = scene->m_Objects.size();
    const size_t parts = scene->m_RenderQueue.size();
    GeomObject* house = scene->GetGeomObject("House");
    Material* stone = scene->GetMaterial("Stone");
    LogWatch log;
    Load("again.sss", CityPack());
    EXPECT_TRUE(log.Has("ERROR: object \"House\" already exists in the scene!"));
    EXPECT_EQ(scene->m_Objects.size(), objects);
    EXPECT_EQ(scene->m_RenderQueue.size(), parts);
    // No second tree hangs under the root or the house: the copies are gone.
    EXPECT_EQ(scene->m_pRoot->GetChildren().size(), objects - 3);  // all but Chimney, Roof, Antenna
    EXPECT_EQ(house->GetChildren().size(), 2u);
    // The second load's materials replace the first ones; the old one stays alive for its meshes.
    EXPECT_NE(scene->GetMaterial("Stone"), stone);
    EXPECT_EQ(house->GetMesh(0)->m_pMaterial->GetName(), "Stone");
    scene->Render();
}

TEST_F(SceneFixture, RefusedObjectsHandTheirChildrenToTheRegisteredOne)
{
    PackBuilder pack;
    pack.AddGeomObject(Box(At("Lamp", 0, 0, 0), "M"));
    pack.AddGeomObject(Box(At("Lamp", 1, 0, 0), "M"));
    pack.AddGeomObject(Box(At("Bulb", 0, 0, 1, "Lamp"), "M"));
    Load("dup.sss", pack);
    Object* lamp = scene->GetObject("Lamp", 3);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(scene->GetObject("Bulb", 3)->GetParent(), lamp);
    EXPECT_EQ(scene->m_pRoot->GetChildren().size(), 1u);
    EXPECT_EQ(scene->m_RenderQueue.size(), 2u);
}

// A refused light leaves the excluded lists after a refused object earlier in name order is gone:
// taking it out must not read that object again (AddressSanitizer sees such a read).
TEST_F(SceneFixture, RefusedLightLeavesExcludedListsAfterARefusedObject)
{
    PackBuilder pack;
    pack.AddLight({.object = At("Sun", 0, 0, 9), .excluded = {"Shy"}});
    pack.AddLight({.object = At("Sun", 1, 0, 9), .excluded = {"Shy"}});
    pack.AddGeomObject(Box(At("Lamp", 0, 0, 0), "M"));
    pack.AddGeomObject(Box(At("Lamp", 1, 0, 0), "M"));
    pack.AddGeomObject(Box(At("Shy", 2, 0, 0), "M"));
    Load("dup.sss", pack);
    Object* sun = scene->GetObject("Sun", Object::kLight);
    ASSERT_NE(sun, nullptr);
    const std::vector<Light*>& excluded = scene->GetGeomObject("Shy")->m_ExcludedLights;
    ASSERT_EQ(excluded.size(), 1u);
    EXPECT_EQ(static_cast<Object*>(excluded[0]), sun);
    EXPECT_EQ(scene->m_RenderQueue.size(), 2u);
    scene->Render();
}

TEST_F(SceneFixture, BadPacksAreLoggedAndTheSceneStillDraws)
{
    PackBuilder pack;
    pack.AddMaterial({.name = "M", .metadata = "{broken"});
    // A parent chain that loops: A under B, B under A.
    pack.AddGeomObject(Box(At("A", 0, 0, 0, "B"), "M"));
    pack.AddGeomObject(Box(At("B", 1, 0, 0, "A"), "M"));
    pack.AddGeomObject(Box(ObjectDesc{.name = "C", .keys = {Key{}}, .metadata = "not json"}, "M"));
    CameraDesc flat = CameraAt("Flat", 0, 0, 10);
    flat.projection[10] = 1.0f;  // far divides by 1 - P33
    pack.AddCamera(flat);
    LogWatch log;
    Load("bad.sss", pack);
    EXPECT_TRUE(log.Has("would make a loop")) << log.Text();
    EXPECT_TRUE(log.Has("ERROR: invalid metadata of object C"));
    EXPECT_TRUE(log.Has("camera Flat")) << log.Text();
    ASSERT_NE(scene->GetObject("A", 3), nullptr);
    ASSERT_NE(scene->GetObject("C", 3), nullptr);
    EXPECT_EQ(scene->GetObject("Flat", 3), nullptr);
    EXPECT_EQ(scene->m_pActiveCamera, nullptr);
    const Object* a = scene->GetObject("A", 3);
    const Object* b = scene->GetObject("B", 3);
    EXPECT_TRUE(a->GetParent() == scene->m_pRoot || b->GetParent() == scene->m_pRoot);
    holder.device->ClearDraws();
    Frame();  // terminates: no loop left in the tree
    EXPECT_EQ(holder.device->Draws().size(), 3u);
}

TEST_F(SceneFixture, TruncatedAndMutatedPacksNeverCrash)
{
    const std::string bytes = CityPack().Serialize();
    for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 7}) {
        std::ofstream(dir / "cut.sss", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
        Scene cutScene(holder.device);
        cutScene.LoadScenePack("cut.sss", nullptr);
        cutScene.Render();
    }
    std::string mutated = bytes;
    for (size_t i = 11; i < mutated.size(); i += 37)
        mutated[i] = static_cast<char>(mutated[i] ^ 0x5A);
    std::ofstream(dir / "mutated.sss", std::ios::binary).write(mutated.data(), static_cast<std::streamsize>(mutated.size()));
    Scene mutatedScene(holder.device);
    mutatedScene.LoadScenePack("mutated.sss", nullptr);
    mutatedScene.Render();

    LogWatch log;
    scene->LoadScenePack("missing.sss", nullptr);
    EXPECT_TRUE(log.Has("FAILED to load scene file: missing.sss"));
}

TEST_F(SceneFixture, RemovedObjectsLeaveEveryListAndCanBeDeleted)
{
    Load("city.sss", CityPack());
    Camera* camera = scene->m_pActiveCamera;
    scene->Render();
    EXPECT_EQ(g_pCurrentCamera, camera);
    scene->RemoveObject(camera);
    camera->GetParent()->RemoveChild(camera);
    delete camera;
    EXPECT_EQ(scene->m_pActiveCamera, nullptr);
    EXPECT_EQ(g_pCurrentCamera, nullptr);
    EXPECT_EQ(g_pBillboardCamera, nullptr);

    GeomObject* occluder = scene->GetGeomObject("WallOccluder01");
    const size_t parts = scene->m_RenderQueue.size();
    scene->RemoveObject(occluder);
    occluder->GetParent()->RemoveChild(occluder);
    delete occluder;
    EXPECT_TRUE(scene->GetOccluders()->GetOccluders().empty());
    EXPECT_EQ(scene->m_RenderQueue.size(), parts - 1);
    scene->Render();
}

// The frame's walk and the pass before drawing leave every world matrix as two whole walks do: with
// the camera aimed between them (billboards face it), a modifier that steps on every pass, and a
// house that moves after standing still.
TEST_F(SceneFixture, FrameWalkAndSecondPassMatchTwoWholeWalks)
{
    struct Stepping : ObjectModifier {
        void Apply(Object* object) override { object->m_WorldMatrix._42 += 0.25f * static_cast<float>(++applied); }
        int applied = 0;
    };
    const std::string name = Write("city.sss", CityPack());
    auto twoWalks = std::make_unique<Scene>(holder.device);
    scene->LoadScenePack(name, nullptr);
    twoWalks->LoadScenePack(name, nullptr);
    Stepping stepping, steppingTwice;
    scene->GetGeomObject("House")->AddModifier(&stepping);
    twoWalks->GetGeomObject("House")->AddModifier(&steppingTwice);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        for (Scene* s : {scene.get(), twoWalks.get()}) {
            if (frame == 2)
                s->GetGeomObject("House")->m_LocalMatrix._41 = 3;
            if (s == scene.get())
                s->WalkFrame();
            else
                s->m_pRoot->Update();
            s->m_pActiveCamera->m_LocalMatrix._41 += 0.5f;  // as the tracking camera aims
            holder.device->BeginScene();
            s->Render();
            holder.device->EndScene();
        }
        for (const auto& [objectName, object] : scene->m_Objects) {
            SCOPED_TRACE(objectName);
            const Object* other = twoWalks->GetObject(objectName, Object::kAny);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(std::memcmp(&object->m_WorldMatrix, &other->m_WorldMatrix, sizeof(D3DXMATRIX)), 0);
        }
    }
    EXPECT_FLOAT_EQ(scene->GetObject("Chimney", Object::kAny)->m_WorldMatrix._41, 3.0f);
    EXPECT_FLOAT_EQ(scene->m_pActiveCamera->m_WorldMatrix._41, 2.0f);
    // Taken on in the first frame's walk, applied by its second pass, then twice a frame.
    EXPECT_EQ(stepping.applied, 7);
    EXPECT_EQ(steppingTwice.applied, 7);
}

TEST_F(SceneFixture, ParseReportsTheItemCountAndLoadingReportsProgress)
{
    const std::string name = Write("city.sss", CityPack());
    EXPECT_EQ(scene->ParseScenePack(name), 13);  // 1 material, 11 geometry objects, 1 camera
    struct Progress : Scene::CLoadingProgressHandler {
        void OnLoadingProgress(uint32_t done, int32_t total) override { calls.push_back({done, total}); }
        std::vector<std::pair<uint32_t, int32_t>> calls;
    } progress;
    scene->LoadScenePack(name, &progress);
    ASSERT_EQ(progress.calls.size(), 13u);
    EXPECT_EQ(progress.calls.back(), (std::pair<uint32_t, int32_t>{12, 13}));
    EXPECT_EQ(scene->ParseScenePack("missing.sss"), 0);
}

// The pooled vertex buffer of a static mesh starts on the mesh's own vertices: it uploads the
// pack's bytes (also again after a lost device), a write to it leaves the mesh's vertices alone,
// and it keeps them alive after the scene is gone.
TEST_F(SceneFixture, StaticMeshBuffersUploadThePacksVerticesAndOutliveTheScene)
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Stone"});
    pack.AddGeomObject(Box(At("House", 0, 0, 0), "Stone"));
    pack.AddGeomObject(Box(At("Shed", 3, 0, 0), "Stone", 0.25f));
    Load("static.sss", pack);
    // Boxes have fewer vertices than the vertex cache holds: they keep the pack's order.
    const ScenePack::Mesh& house = pack.Pack().geomobject(0).meshframe(0).mesh(0);
    const ScenePack::Mesh& shed = pack.Pack().geomobject(1).meshframe(0).mesh(0);
    const auto asBytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const auto deviceBytes = [](CManagedVertexBuffer& buffer) {
        auto* d3d = static_cast<platform::d3d9::RecordingVertexBuffer*>(buffer.GetBuffer());
        const auto& bytes = d3d->Bytes();
        return std::vector<uint8_t>(bytes.begin() + buffer.GetOffset(),
                                    bytes.begin() + buffer.GetOffset() + buffer.GetSize());
    };
    Mesh* houseMesh = scene->GetGeomObject("House")->GetMesh(0);
    Mesh* shedMesh = scene->GetGeomObject("Shed")->GetMesh(0);
    Frame();
    EXPECT_EQ(deviceBytes(*houseMesh->m_VertexBuffer), asBytes(house.vertices()));
    CVertexBufferManager::Instance()->OnLostDevice();
    Frame();
    EXPECT_EQ(deviceBytes(*houseMesh->m_VertexBuffer), asBytes(house.vertices()));
    EXPECT_EQ(deviceBytes(*shedMesh->m_VertexBuffer), asBytes(shed.vertices()));

    std::memset(houseMesh->m_VertexBuffer->Lock(true), 0, 12);
    Frame();
    EXPECT_EQ(*houseMesh->m_VertexData, asBytes(house.vertices()));
    EXPECT_EQ(deviceBytes(*shedMesh->m_VertexBuffer), asBytes(shed.vertices()));

    const std::shared_ptr<CManagedVertexBuffer> kept = shedMesh->m_VertexBuffer;
    scene.reset();
    const uint8_t* bytes = kept->Lock(false);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kept->GetSize()), asBytes(shed.vertices()));
}

TEST_F(SceneFixture, MeshVariantPatternsMarkTheMeshesOfWholeNameMatchesBuiltAfterThem)
{
    PackBuilder before;
    before.AddMaterial({.name = "Stone"});
    before.AddGeomObject(Box(At("Tree_early", 0, 0, 0), "Stone"));
    Load("before.sss", before);

    const size_t logged = g_Log.Position();
    scene->AddMeshVariantPattern("Tree_.*");
    scene->AddMeshVariantPattern("(");  // malformed: logged, the others still count
    scene->AddMeshVariantPattern("Rock");
    EXPECT_NE(g_Log.TextSince(logged).find("mesh variant pattern \"(\" is not a regular expression"), std::string::npos);

    PackBuilder after;
    after.AddGeomObject({.object = At("Tree_01", 1, 0, 0),
                         .frames = {{.meshes = {MakeBox("Stone", ScenePack::kFvfPositionNormalTex1, {0.5f, 0.5f, 0.5f}),
                                                MakeBox("Stone", ScenePack::kFvfPositionNormalTex1, {1, 1, 1})}}}});
    for (const char* name : {"Rock", "Rock_02", "Big_Tree_01", "Street"})
        after.AddGeomObject(Box(At(name, 2, 0, 0), "Stone"));
    Load("after.sss", after);
    const struct {
        const char* name;
        bool variant;
    } cases[] = {{"Tree_01", true}, {"Rock", true},        {"Rock_02", false},
                 {"Big_Tree_01", false}, {"Street", false}, {"Tree_early", false}};
    for (const auto& c : cases) {
        GeomObject* object = scene->GetGeomObject(c.name);
        ASSERT_NE(object, nullptr) << c.name;
        ASSERT_GT(object->GetNumMeshes(), 0u) << c.name;
        for (uint32_t i = 0; i < object->GetNumMeshes(); ++i)
            EXPECT_EQ(object->GetMesh(i)->m_bVariant, c.variant) << c.name << " mesh " << i;
    }
    EXPECT_EQ(scene->GetGeomObject("Tree_01")->GetNumMeshes(), 2u);
}

}  // namespace
