// The scene faces: look-ups that hand out one value per object, globals that object names must not
// take over, name lists by pattern, unit clones, the controller through the faces, and faces that
// outlive their scene detached.

#include "Scene/LuaSceneFaces.h"
#include "SceneTestSupport.h"

namespace {

using namespace SceneTest;

class FacesFixture : public SceneFixture {
protected:
    FacesFixture()
    {
        PackBuilder pack;
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01", 0, 0, 0)});
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01_Bip01", 0, 0, 1, "Unit_test_01")});
        MeshDesc body = MakeBox("Skin", ScenePack::kFvfPositionNormalTex1, {0.5f, 0.5f, 0.5f});
        body.bones = {{"Unit_test_01_Bip01", 0}};
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01_Body", 0, 0, 0, "Unit_test_01"),
                                          .frames = {{.meshes = {body}}}});
        for (const char* name : {"Unit_sit_position_2", "Unit_sit_position_10", "Unit_sit_position_x", "Proxy",
                                 "Vector", "print", "myVar", "Bench_01"})
            pack.AddGeomObject(Box(At(name, 0, 0, 0), "Wood"));
        pack.AddCamera(CameraAt("Camera01", 0, 0, 10));
        Load("Units.sss", pack);

        luaL_openlibs(L);
        RegisterSceneFaces(L);
        face = std::make_shared<lua_Scene>();
        face->m_pScene = scene.get();
        LuaClassBinding<lua_Scene>::Push(L, face);
        lua_setglobal(L, "MainScene");
        EXPECT_EQ(RunLua(L, "Proxy = 'the proxy' Vector = {} myVar = 5"), "");
    }
    ~FacesFixture() override
    {
        if (L)
            lua_close(L);
    }

    lua_State* L = luaL_newstate();
    std::shared_ptr<lua_Scene> face;
};

TEST_F(FacesFixture, LookUpsGiveOneValuePerObjectAndKind)
{
    ASSERT_EQ(RunLua(L, R"(
        a = MainScene:GetObject('Bench_01')
        b = MainScene:GetObject('Bench_01')
        assert(a == b and a == Bench_01 and a.SetVisible == nil)
        assert(a:GetName() == 'Bench_01' and a:GetParentName() == 'SceneRoot')
    )"),
              "");
    LogWatch log;
    ASSERT_EQ(RunLua(L, R"(
        g = MainScene:GetGeomObject('Bench_01')
        assert(g ~= a and g == Bench_01 and g:IsVisible())
        assert(MainScene:GetGeomObject('Bench_01') == g)
        assert(MainScene:GetGeomObject('Camera01') == nil)
        assert(MainScene:GetObject('Nobody') == nil)
        assert(MainScene:HasObject('Camera01') and not MainScene:HasObject('camera01'))
    )"),
              "");
    EXPECT_TRUE(log.Has("Warning. There is object and GeomObject in scene with name \"Bench_01\"\n"));
    EXPECT_TRUE(log.Has("Error in function Scene:GetGeomObject() no object with name \"Camera01\"\n"));
    EXPECT_TRUE(log.Has("Error in function Scene:GetObject() no object with name \"Nobody\"\n"));
    EXPECT_EQ(face->m_Objects.size(), 2u);
}

TEST_F(FacesFixture, ObjectNamesLeaveScriptGlobalsAlone)
{
    LogWatch log;
    ASSERT_EQ(RunLua(L, R"(
        for _, name in ipairs({'Proxy', 'Vector', 'print', 'myVar'}) do
            assert(MainScene:GetGeomObject(name):GetName() == name)
        end
        assert(Proxy == 'the proxy' and type(Vector) == 'table' and type(print) == 'function' and myVar == 5)
        assert(MainScene:GetGeomObject('Proxy') ~= nil)
    )"),
              "");
    for (const char* name : {"Proxy", "Vector", "print", "myVar"})
        EXPECT_TRUE(log.Has(std::string("the script global \"") + name + "\" stays")) << name;
}

TEST_F(FacesFixture, NameListsByWholeNamePatterns)
{
    ASSERT_EQ(RunLua(L, R"(
        t = {}
        n = MainScene:FillTableWithObjectNames(t, 'Unit_sit_position_[0-9]+')
        assert(n == 2 and t[1] == 'Unit_sit_position_10' and t[2] == 'Unit_sit_position_2', n)
        assert(MainScene:FillTableWithObjectNames({}, 'sit_position') == 0)
        assert(MainScene:FillTableWithGeomObjectNames({}, 'Camera.*') == 0)
        assert(MainScene:FillTableWithObjectNames({}, 'Camera.*') == 1)
    )"),
              "");
    LogWatch log;
    ASSERT_EQ(RunLua(L, R"(
        assert(MainScene:FillTableWithObjectNames({}, '([') == 0)
        assert(select('#', MainScene:FillTableWithObjectNames({}, 'x', 3)) == 0)
        assert(select('#', MainScene:FillTableWithGeomObjectNames({}, 7 > 8)) == 0)
    )"),
              "");
    EXPECT_TRUE(log.Has("invalid pattern \"([\""));
    EXPECT_TRUE(log.Has("Error at function CUnit::FillTableWithObjects invalid parameter count.\n"));
    EXPECT_TRUE(log.Has("Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n"));
}

TEST_F(FacesFixture, UnitClonesKeepTheBoneEndingAndRenameBoneRefs)
{
    ASSERT_EQ(RunLua(L, "name = MainScene:CloneUnitObject('Unit_test_01_Body', '_02')"), "");
    EXPECT_EQ(GlobalString(L, "name"), "Unit_test_01_Body_02");
    GeomObject* body = scene->GetGeomObject("Unit_test_01_Body_02");
    ASSERT_TRUE(body);
    EXPECT_TRUE(scene->GetObject("Unit_test_01_02", Object::kAny));
    Object* bone = scene->GetObject("Unit_test_01_02_Bip01", Object::kAny);
    ASSERT_TRUE(bone);
    EXPECT_EQ(bone->GetParent(), scene->GetObject("Unit_test_01_02", Object::kAny));
    EXPECT_EQ(body->GetParent(), bone->GetParent());
    EXPECT_EQ(body->GetMesh(0)->m_BoneRefs[0].name, "Unit_test_01_Bip01_02");
    EXPECT_EQ(scene->GetGeomObject("Unit_test_01_Body")->GetMesh(0)->m_BoneRefs[0].name, "Unit_test_01_Bip01");

    // A unit directly under the scene root has no root of its own to copy.
    LogWatch log;
    const size_t objects = scene->m_Objects.size();
    ASSERT_EQ(RunLua(L, "assert(MainScene:CloneUnitObject('Bench_01', '_02') == nil)"), "");
    EXPECT_TRUE(log.Has("Unit object Bench_01 has no root of its own"));
    EXPECT_EQ(scene->m_Objects.size(), objects);
    ASSERT_EQ(RunLua(L, "MainScene:CloneUnitObject('Nobody', '_03') MainScene:CloneUnitObject('Bench_01', 3 > 4)"), "");
    EXPECT_TRUE(log.Has("Failed to find unit object Nobody in scene.\n"));
    EXPECT_TRUE(log.Has("Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n"));
}

TEST_F(FacesFixture, AnimationsThroughTheFaces)
{
    LogWatch log;
    ASSERT_EQ(RunLua(L, R"(
        local body = MainScene:GetGeomObject('Unit_test_01_Body')
        body:AddSkeletalAnimation('Walk', 'Unit_test_01', 0, 30)
        body:AddMeshAnimation('Wave', 0)
        body:SetPosition(1, 2, 3)
        local p = body:GetPosition()
        assert(p[1] == 1 and p[2] == 2 and p[3] == 3 and getmetatable(p) == Vector)
        MainScene:GetObject('Bench_01'):SetAnimationSpeed('Walk', 'fast')
        assert(body.SetAnimationSpeed == nil)
    )"),
              "");
    EXPECT_TRUE(log.Has("lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n"));
    EXPECT_TRUE(log.Has("\tlua_GeomObject name: \"Unit_test_01_Body\"\n"));
    EXPECT_TRUE(log.Has("Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n"));
    GeomObject* body = scene->GetGeomObject("Unit_test_01_Body");
    EXPECT_EQ(body->m_Modifiers.size() + body->m_PendingModifiers.size(), 1u);
}

TEST_F(FacesFixture, FacesOutliveTheirSceneDetached)
{
    ASSERT_EQ(RunLua(L, R"(
        body = MainScene:GetGeomObject('Unit_test_01_Body')
        body:AddSkeletalAnimation('Walk', 'Unit_test_01', 0, 30)
    )"),
              "");
    GeomObject* geom = scene->GetGeomObject("Unit_test_01_Body");
    // The scene goes first: its faces let go of their objects and their modifiers.
    face->DetachObjects();
    EXPECT_EQ(geom->m_Modifiers.size() + geom->m_PendingModifiers.size(), 0u);
    scene.reset();
    LogWatch log;
    ASSERT_EQ(RunLua(L, "assert(body:GetName() == nil) body:SetVisible(false)"), "");
    EXPECT_TRUE(log.Has("lua_Object has no object attached"));
}

TEST_F(FacesFixture, FacesCollectedBeforeTheScene)
{
    ASSERT_EQ(RunLua(L, R"(
        MainScene:GetGeomObject('Unit_test_01_Body'):AddSkeletalAnimation('Walk', 'Unit_test_01', 0, 30)
    )"),
              "");
    GeomObject* geom = scene->GetGeomObject("Unit_test_01_Body");
    face.reset();
    lua_close(L);
    L = nullptr;
    // The state's end took the faces and their controllers; the object keeps no modifier.
    EXPECT_EQ(geom->m_Modifiers.size() + geom->m_PendingModifiers.size(), 0u);
}

}  // namespace
