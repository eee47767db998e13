// The scene faces: look-ups that hand out one value per object, globals that object names must not
// take over, name lists by pattern, unit clones, the controller through the faces, and faces that
// outlive their scene detached.

#include "Scene/LuaSceneFaces.h"
#include "SceneTestSupport.h"
#include "Graphics/Material.h"
#include "Scene/PeopleScriptState.h"
#include "Utils/TuningControl.h"
#include "Utils/DebugInfo.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace SceneTest;

// The unit root "Unit_test_01" has a bone child and a skinned body that references the bone. Boxes
// carry names that collide with script globals, plus two long names, a camera and two materials. A
// Lua state holds the standard libraries, the scene faces and a global "MainScene".
class FacesFixture : public SceneFixture {
protected:
    FacesFixture()
    {
        PackBuilder pack;
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01", 0, 0, 0)});
        // The bone sits at z = 1 under the unit root.
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01_Bip01", 0, 0, 1, "Unit_test_01")});
        MeshDesc body = MakeBox("Skin", ScenePack::kFvfPositionNormalTex1, {0.5f, 0.5f, 0.5f});
        body.bones = {{"Unit_test_01_Bip01", 0}};
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01_Body", 0, 0, 0, "Unit_test_01"),
                                          .frames = {{.meshes = {body}}}});
        // "Proxy", "Vector" and "myVar" are given values as script globals at the end of the
        // constructor, and print is a standard global.
        for (const char* name : {"Unit_sit_position_2", "Unit_sit_position_10", "Unit_sit_position_x", "Proxy",
                                 "Vector", "print", "myVar", "Bench_01"})
            pack.AddGeomObject(Box(At(name, 0, 0, 0), "Wood"));
        // Names that hostile patterns would take long over: a run of thirty letters, and one longer
        // than any name a pattern is tried on.
        for (const std::string& name : {std::string(30, 'a'), std::string(2000, 'a')})
            pack.AddGeomObject(Box(At(name.c_str(), 0, 0, 0), "Wood"));
        pack.AddCamera(CameraAt("Camera01", 0, 0, 10));
        pack.AddMaterial({.name = "Wood"});
        pack.AddMaterial({.name = "Skin"});
        Load("Units.sss", pack);

        luaL_openlibs(L);
        RegisterSceneFaces(L);
        // The fixture keeps its own share of the face, so tests can read m_Objects and call
        // DetachObjects.
        face = std::make_shared<lua_Scene>();
        face->m_pScene = scene.get();
        LuaClassBinding<lua_Scene>::Push(L, face);
        lua_setglobal(L, "MainScene");
        // The globals are set after the scene is loaded, so the next tests can check that look-ups
        // leave them as they are.
        EXPECT_EQ(RunLua(L, "Proxy = 'the proxy' Vector = {} myVar = 5"), "");
    }
    // A test that closes the state itself sets L to null, so the state is not closed twice.
    ~FacesFixture() override
    {
        if (L)
            lua_close(L);
    }

    // The state is created at member initialisation, before the constructor body uses it.
    lua_State* L = luaL_newstate();
    std::shared_ptr<lua_Scene> face;
};

TEST_F(FacesFixture, LookUpsGiveOneValuePerObjectAndKind)
{
    // A repeated look-up returns the same value, and it is also stored in the global "Bench_01".
    // An Object face has no SetVisible.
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
    // Only the two successful kinds for "Bench_01" are kept. The failed look-ups add nothing.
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
    // Each object name that clashes with an existing global logs a line, and the global keeps its
    // value.
    for (const char* name : {"Proxy", "Vector", "print", "myVar"})
        EXPECT_TRUE(log.Has(std::string("the script global \"") + name + "\" stays")) << name;
}

TEST_F(FacesFixture, NameListsByWholeNamePatterns)
{
    // The pattern must match the whole name, so 'sit_position' matches nothing. The names come
    // back in string order, '_10' before '_2'. The camera counts as an object but not as a
    // GeomObject.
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
    // A bad pattern returns 0. An extra argument, or a non-string pattern, returns no value at
    // all.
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

// Patterns come from scripts and names from scene files: neither can make the matcher backtrack
// for ages or recurse over a name of any length.
TEST_F(FacesFixture, HostilePatternsEndAtOnceOrAreRefused)
{
    struct Case {
        std::string pattern;
        int count;
        const char* refusal;  // in the log line, or null
    };
    // "a+" matches only the 30-letter name, because the 2000-letter one is never tried. The two
    // nested patterns end with 0 matches. After the Lua quoting, the third refusal gets the
    // pattern (a)\1.
    const Case cases[] = {
        {"a+", 1, nullptr},  // the longest name is not tried
        {"(a*)*b", 0, nullptr},
        {"a*a*a*a*a*a*a*a*a*a*b", 0, nullptr},
        {"(a)\\\\1", 0, "back-reference"},
        {"a{99999}", 0, "a repetition count of more than four digits"},
        {std::string(300, 'a'), 0, "longer than 256 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        LogWatch log;
        ASSERT_EQ(RunLua(L, "n = MainScene:FillTableWithObjectNames({}, '" + c.pattern + "')"), "");
        EXPECT_EQ(GlobalNumber(L, "n"), c.count);
        // The refusal line appears exactly in the cases that expect one.
        EXPECT_EQ(log.Has("CUnit::FillTableWithObjects invalid pattern"), c.refusal != nullptr) << log.Text();
        if (c.refusal)
            EXPECT_TRUE(log.Has(c.refusal)) << log.Text();
    }
}

TEST_F(FacesFixture, UnitClonesKeepTheBoneEndingAndRenameBoneRefs)
{
    // The suffix goes at the end of the body's name and after "Unit_test_01" in the copied root's
    // and bone's names. The mesh's bone reference instead gets the suffix at its end.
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
    // The source mesh keeps its bone reference.
    EXPECT_EQ(scene->GetGeomObject("Unit_test_01_Body")->GetMesh(0)->m_BoneRefs[0].name, "Unit_test_01_Bip01");

    // A unit directly under the scene root has no root of its own to copy.
    LogWatch log;
    // The object count shows that the refused clone adds nothing.
    const size_t objects = scene->m_Objects.size();
    ASSERT_EQ(RunLua(L, "assert(MainScene:CloneUnitObject('Bench_01', '_02') == nil)"), "");
    EXPECT_TRUE(log.Has("Unit object Bench_01 has no root of its own"));
    EXPECT_EQ(scene->m_Objects.size(), objects);
    // Neither failure raises a Lua error; both are only logged.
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
    // Of the calls above, only the skeletal animation left a modifier on the body.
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
    // The Lua global "body" still holds its face after the scene is gone.
    scene.reset();
    LogWatch log;
    // A detached face returns nil for its name, and its other calls log instead of failing.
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
    // Dropping the fixture's share and closing the state leaves no owner of the face.
    face.reset();
    lua_close(L);
    // Set to null so the fixture destructor does not close the state again.
    L = nullptr;
    // The state's end took the faces and their controllers; the object keeps no modifier.
    EXPECT_EQ(geom->m_Modifiers.size() + geom->m_PendingModifiers.size(), 0u);
}

// True when every element of the two matrices agrees within 1e-4.
bool Near(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a(r, c) - b(r, c)) > 1e-4f)
                return false;
    return true;
}

TEST_F(FacesFixture, FailuresLogTheirLineAndTheObjectsName)
{
    ASSERT_EQ(RunLua(L, "o = MainScene:GetObject('Bench_01') g = MainScene:GetGeomObject('Unit_test_01_Body')"), "");
    struct Case {
        const char* call;
        const char* line;
        const char* nameLine;
    };
    // Clone on a GeomObject face logs "Object name", while SetMaterial logs "lua_GeomObject name".
    const char* object = "\tObject name: \"Bench_01\"\n";
    const char* geomObject = "\tObject name: \"Unit_test_01_Body\"\n";
    const char* geomName = "\tlua_GeomObject name: \"Unit_test_01_Body\"\n";
    const Case cases[] = {
        {"o:OutputDebugInfo(1)", "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n", object},
        {"o:SetBoundingBoxSize('big')", "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n", object},
        {"o:SetStartAnimationFromParent(true, 1)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n", object},
        {"o:SetStartAnimationFromParent(nil, true)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n", object},
        {"o:RotateX('a')", "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n", object},
        {"o:RotateY()", "Object Error: bad parameter (1) at function lua_Object::RotateY expected number\n", object},
        {"o:RotateZ({})", "Object Error: bad parameter (1) at function lua_Object::RotateZ expected number\n", object},
        {"o:RotateParentZ(nil)", "Object Error: bad parameter (1) at function lua_Object::RotateParentZ expected number\n",
         object},
        {"o:SetScale(true)", "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n", object},
        {"o:Clone()", "Object Error: bad parameters at function lua_Object::Clone\n", object},
        {"g:Clone('_x', 5 > 4)", "Object Error: bad parameters at function lua_GeomObject::Clone\n", geomObject},
        {"g:SetMaterial('Wood', 'x')",
         "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n", geomName},
        {"g:SetMaterial(nil, 0)",
         "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n", geomName},
        {"g:SetMaterial('Marble', 0)", "Error at function lua_GeomObject::SetMaterial, no material with name Marble.\n",
         geomName},
        {"g:SetMaterial('Wood', 3)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 0].\n", geomName},
        {"g:SetMaterial('Wood', -1)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 0].\n", geomName},
        {"o:Link(MainScene:GetObject('Nobody'))", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        LogWatch log;
        const std::string error = RunLua(L, c.call);
        if (!c.line) {
            EXPECT_NE(error, "") << c.call;  // nil is no lua_Object: the Lua argument error
            continue;
        }
        EXPECT_EQ(error, "") << c.call;
        EXPECT_TRUE(log.Has(c.line)) << c.call << ": " << log.Text();
        EXPECT_TRUE(log.Has(c.nameLine)) << c.call << ": " << log.Text();
        // None of the failure paths logs "Stack size error".
        EXPECT_FALSE(log.Has("Stack size error")) << c.call;
    }
    // None of the failed SetMaterial calls changed the material.
    EXPECT_EQ(scene->GetGeomObject("Unit_test_01_Body")->GetMesh(0)->GetMaterial()->GetName(), "Skin");
}

TEST_F(FacesFixture, TurnsAndScaleActOnTheLocalMatrix)
{
    struct Case {
        const char* call;
        D3DXVECTOR3 translation;  // of the local matrix afterwards
        D3DXVECTOR3 xAxis;        // its first row
    };
    // A 90 degree turn about z takes the x axis (1, 0, 0) to (0, 1, 0). About y it goes to (0, 0,
    // -1). About x it stays. Scale 2 doubles it.
    const Case cases[] = {
        {"RotateZ(90)", {10, 0, 0}, {0, 1, 0}},        // about its own axis: stays where it is
        {"RotateParentZ(90)", {0, 10, 0}, {0, 1, 0}},  // about the parent's axis: carried round
        {"RotateX(90)", {10, 0, 0}, {1, 0, 0}},
        {"RotateY(90)", {10, 0, 0}, {0, 0, -1}},
        {"SetScale(2)", {10, 0, 0}, {2, 0, 0}},
    };
    Object* bench = scene->GetObject("Bench_01", Object::kAny);
    for (const Case& c : cases) {
        // SetPosition comes first in each case, so each case starts from an unturned local matrix
        // at (10, 0, 0).
        ASSERT_EQ(RunLua(L, std::string("o = MainScene:GetObject('Bench_01') o:SetPosition(10, 0, 0) o:") + c.call), "");
        const D3DXMATRIX& m = bench->m_LocalMatrix;
        EXPECT_NEAR(m._41, c.translation.x, 1e-4f) << c.call;
        EXPECT_NEAR(m._42, c.translation.y, 1e-4f) << c.call;
        EXPECT_NEAR(m._43, c.translation.z, 1e-4f) << c.call;
        EXPECT_NEAR(m._11, c.xAxis.x, 1e-4f) << c.call;
        EXPECT_NEAR(m._12, c.xAxis.y, 1e-4f) << c.call;
        EXPECT_NEAR(m._13, c.xAxis.z, 1e-4f) << c.call;
    }
    // SetPosition drops the turn and places the object at once; the angles come from the world matrix.
    ASSERT_EQ(RunLua(L, "o:RotateZ(90) o:SetPosition(1, 2, 3) a = o:GetEulerAngles()"
                        " assert(a[1] == 0 and a[2] == 0 and a[3] == 0 and getmetatable(a) == Vector)"),
              "");
    // An _11 of 1 shows SetPosition rebuilt the world matrix without the earlier turn.
    EXPECT_NEAR(bench->m_WorldMatrix._11, 1.0f, 1e-6f);
    ASSERT_EQ(RunLua(L, "o:RotateZ(90)"), "");
    // The world matrix is updated by hand, so GetEulerAngles sees the turn of pi / 2.
    bench->UpdateWorldMatrix(&scene->m_pRoot->m_WorldMatrix);
    ASSERT_EQ(RunLua(L, "a = o:GetEulerAngles(5) assert(math.abs(a[2] - math.pi / 2) < 1e-5 and a[1] == 0, a[2])"),
              "");
}

TEST_F(FacesFixture, LinkAndUnlinkKeepTheWorldPlace)
{
    ASSERT_EQ(RunLua(L, R"(
        parent = MainScene:GetObject('Unit_sit_position_2')
        child = MainScene:GetObject('Unit_sit_position_10')
        parent:SetPosition(10, 0, 0) parent:RotateZ(90) parent:SetScale(2)
        child:SetPosition(1, 2, 3)
    )"),
              "");
    Object* parent = scene->GetObject("Unit_sit_position_2", Object::kAny);
    Object* child = scene->GetObject("Unit_sit_position_10", Object::kAny);
    // The parent's world matrix is brought up to date before the child's world matrix is kept for
    // comparison.
    parent->UpdateWorldMatrix(&scene->m_pRoot->m_WorldMatrix);
    const D3DXMATRIX world = child->m_WorldMatrix;

    ASSERT_EQ(RunLua(L, "parent:Link(child)"), "");
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(child->GetParentName(), "Unit_sit_position_2");
    // Link recomputes the child's local matrix, so local times the parent's world gives the old
    // world matrix again.
    EXPECT_TRUE(Near(child->m_LocalMatrix * parent->m_WorldMatrix, world));

    // Linking an ancestor under its descendant would make a loop: refused, nothing moves.
    LogWatch log;
    // The log watch starts here, so it also catches the lines checked below.
    ASSERT_EQ(RunLua(L, "child:Link(parent)"), "");
    EXPECT_EQ(parent->GetParent(), scene->m_pRoot);

    ASSERT_EQ(RunLua(L, "parent:Unlink(child)"), "");
    EXPECT_EQ(child->GetParent(), scene->m_pRoot);
    // Back under the root, the child's local matrix equals its old world matrix.
    EXPECT_TRUE(Near(child->m_LocalMatrix, world));

    // Only lua_Object values are accepted as the other object.
    EXPECT_NE(RunLua(L, "parent:Link(MainScene:GetGeomObject('Bench_01'))"), "");
    // lua_Object() makes a face with no object. Link and SetMatrixFromObject log instead of
    // raising an error.
    ASSERT_EQ(RunLua(L, "x = lua_Object() parent:Link(x) parent:SetMatrixFromObject(x)"), "");
    EXPECT_TRUE(log.Has("lua_Object::Link lua_Object does not have attached Object\n"));
    EXPECT_TRUE(log.Has("lua_Object::SetMatrixFromObject lua_Object does not have attached Object\n"));

    ASSERT_EQ(RunLua(L, "child:SetMatrixFromObjectAbs(parent)"), "");
    // The Abs form copies the other object's world matrix, while the plain form copies its local
    // matrix.
    EXPECT_TRUE(Near(child->m_LocalMatrix, parent->m_WorldMatrix));
    ASSERT_EQ(RunLua(L, "child:SetMatrixFromObject(parent)"), "");
    EXPECT_TRUE(Near(child->m_LocalMatrix, parent->m_LocalMatrix));
}

TEST_F(FacesFixture, ClonesJoinTheScene)
{
    // With no parent name given, the copy goes under the root.
    ASSERT_EQ(RunLua(L, "MainScene:GetObject('Bench_01'):Clone('_copy')"), "");
    Object* copy = scene->GetObject("Bench_01_copy", Object::kAny);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetParent(), scene->m_pRoot);

    // The whole subtree is cloned under "Bench_01". Each cloned object's name gets "_b" at its
    // end.
    ASSERT_EQ(RunLua(L, "MainScene:GetGeomObject('Unit_test_01'):Clone('_b', 'Bench_01')"), "");
    GeomObject* unit = scene->GetGeomObject("Unit_test_01_b");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->GetParentName(), "Bench_01");
    EXPECT_TRUE(scene->GetGeomObject("Unit_test_01_Body_b"));
    EXPECT_EQ(scene->GetGeomObject("Unit_test_01_Bip01_b")->GetParent(), unit);

    // No parent of that name: beside the source. Under its own subtree: refused.
    ASSERT_EQ(RunLua(L, "MainScene:GetGeomObject('Bench_01'):Clone('_c', '')"), "");
    EXPECT_EQ(scene->GetGeomObject("Bench_01_c")->GetParent(), scene->m_pRoot);
    LogWatch log;
    // The count shows the refused clone added no objects.
    const size_t objects = scene->m_Objects.size();
    ASSERT_EQ(RunLua(L, "MainScene:GetGeomObject('Unit_test_01'):Clone('_d', 'Unit_test_01_Bip01')"), "");
    EXPECT_TRUE(log.Has("cannot be cloned under its own subtree"));
    EXPECT_EQ(scene->m_Objects.size(), objects);

    ASSERT_EQ(RunLua(L, "g = MainScene:GetGeomObject('Unit_test_01_Body') g:SetMaterial('Wood', 0)"
                        " assert(g:GetMaterialName(0) == 'Wood')"),
              "");
}

TEST_F(FacesFixture, DebugOutputHierarchyAndDistances)
{
    LogWatch log;
    ASSERT_EQ(RunLua(L, "MainScene:GetObject('Unit_test_01'):PrintHierarchyToLog()"), "");
    const std::string text = log.Text();
    // Children are listed after their parent and prefixed with '-'. The bone comes before the
    // body.
    const size_t unit = text.find("\"Unit_test_01\"\n");
    const size_t bone = text.find("-\"Unit_test_01_Bip01\"\n");
    const size_t body = text.find("-\"Unit_test_01_Body\"\n");
    ASSERT_NE(text.find("Hierarchy.\n"), std::string::npos) << text;
    ASSERT_TRUE(unit != std::string::npos && bone != std::string::npos && body != std::string::npos) << text;
    EXPECT_LT(unit, bone);
    EXPECT_LT(bone, body);

    scene->m_pActiveCamera = static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));
    ASSERT_TRUE(scene->m_pActiveCamera);
    // The camera's world matrix is brought up to date, so the distance uses its place.
    scene->m_pActiveCamera->UpdateWorldMatrix(&scene->m_pRoot->m_WorldMatrix);
    // The camera is at (0, 0, 10) and the object at (0, 3, 14), so the distance is sqrt(3² + 4²) =
    // 5.
    ASSERT_EQ(RunLua(L, "o = MainScene:GetObject('Bench_01') o:SetPosition(0, 3, 14) d = o:GetDistanceToCamera()"), "");
    EXPECT_NEAR(GlobalNumber(L, "d"), 5.0, 1e-4);

    // The marker: a wire cube of the given edge around the object, drawn only when asked for.
    const DebugBatch& lines = CDebugInfo::Instance()->GetLines();
    CDebugInfo::Instance()->Clear();
    // Nothing is drawn while debug output is off.
    face->DrawDebugInfo();
    EXPECT_TRUE(lines.vertices.empty());
    ASSERT_EQ(RunLua(L, "o:OutputDebugInfo(true) o:SetBoundingBoxSize(4)"), "");
    face->DrawDebugInfo();
    // 12 cube edges with 2 vertices each give 24. Edge 4 around y = 3 spans y from 1 to 5.
    ASSERT_EQ(lines.vertices.size(), 24u);
    float minY = 1e9f, maxY = -1e9f;
    for (const DebugVertex& v : lines.vertices) {
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    EXPECT_FLOAT_EQ(minY, 1.0f);
    EXPECT_FLOAT_EQ(maxY, 5.0f);
    CDebugInfo::Instance()->Clear();

    // With debug output on, the scene's teardown logs each face's deletion.
    ASSERT_EQ(RunLua(L, "MainScene:GetGeomObject('Unit_sit_position_x')"), "");
    for (const auto& listed : face->m_Objects)
        static_cast<lua_Object&>(*listed).m_bOutputDebugInfo = true;
    LogWatch deletion;
    face->DetachObjects();
    EXPECT_TRUE(deletion.Has("\tLuaObject \"Bench_01\" deleted.\n"));
    EXPECT_TRUE(deletion.Has("\tLuaGeomObject \"Unit_sit_position_x\" deleted.\n"));
    EXPECT_TRUE(deletion.Has("\t\tLuaObject \"Unit_sit_position_x\" deleted.\n"));
}

TEST_F(FacesFixture, StartAnimationFromParentForOneOrAllBelow)
{
    Object* unit = scene->GetObject("Unit_test_01", Object::kAny);
    Object* bone = scene->GetObject("Unit_test_01_Bip01", Object::kAny);
    // With a second argument of false only the unit changes, and the bone keeps its flag. With
    // true the flag reaches the bone.
    ASSERT_EQ(RunLua(L, "u = MainScene:GetObject('Unit_test_01') u:SetStartAnimationFromParent(false, false)"), "");
    EXPECT_FALSE(unit->m_bFollowParentAnimation);
    EXPECT_TRUE(bone->m_bFollowParentAnimation);
    ASSERT_EQ(RunLua(L, "u:SetStartAnimationFromParent(false, true)"), "");
    EXPECT_FALSE(bone->m_bFollowParentAnimation);
}

TEST_F(FacesFixture, PeopleStateGivesItsScriptsTheSceneTuningAndTime)
{
    TuningControl tuning;
    // The script binds to this tuning value, starting at 2.
    tuning.Get("LuaVariables.Speed", 0.0f) = 2.0f;
    PeopleScriptState state;
    ASSERT_TRUE(state.Open(kLuaDefaultRunBudget, scene.get(), &tuning));
    // RegisterInCtrl links the script global "speed" to the tuning value "Speed", which the test
    // sets under the "LuaVariables." prefix.
    ASSERT_EQ(RunLua(state.L, R"(
        function lua_Proxy:Init()
            bench = Proxy:GetScene():GetGeomObject('Bench_01')
            Proxy:RegisterInCtrl('speed', 'Speed', false, '')
        end
        function lua_Proxy:Render()
            bench:SetPosition(speed, 0, 0)
            changed = tostring(Proxy:ValueChanged('Speed'))
            time = Proxy:GetTime()
        end
    )"),
              "");
    // The proxy coroutine must start before Render is called.
    ASSERT_TRUE(StartProxyCoroutine(state.L));
    state.proxy->Render(state.L);
    GeomObject* bench = scene->GetGeomObject("Bench_01");
    EXPECT_EQ(bench->m_WorldMatrix._41, 2.0f);
    EXPECT_EQ(GlobalString(state.L, "changed"), "false");
    // On the first frame the value has not changed, and the script time is 0.
    EXPECT_EQ(GlobalNumber(state.L, "time"), 0.0);

    // An edit in the tuning editor reaches the script's next frame.
    tuning.Get("LuaVariables.Speed", 0.0f) = 5.0f;
    // CallParameterLinks passes the edit on, so the next Render sees 5 and reports a change.
    tuning.CallParameterLinks("LuaVariables.Speed");
    state.proxy->Render(state.L);
    EXPECT_EQ(bench->m_WorldMatrix._41, 5.0f);
    EXPECT_EQ(GlobalString(state.L, "changed"), "true");

    // The state closes before the scene: the scene's faces let go of their objects first.
    std::shared_ptr<lua_Scene> sceneFace = state.proxy->GetLuaScene();
    state.Close();
    // Closing the state empties the scene face's object list.
    EXPECT_TRUE(sceneFace->m_Objects.empty());
    // This runs after Close, and the test completes only if it returns.
    tuning.CallParameterLinks("LuaVariables.Speed");
}

}  // namespace
