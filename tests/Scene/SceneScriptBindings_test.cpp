// The script bindings of the scene classes, through a people script's eyes.

#include "Graphics/Material.h"
#include "Scene/ScriptBindings.h"
#include "Utils/Lua/LuaBind.h"
#include "Utils/TuningControl.h"
#include "SceneTestSupport.h"

#include <lua.hpp>

namespace {

using namespace SceneTest;

TEST_F(SceneFixture, ScriptsReachScenesObjectsMeshesAndMaterials)
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Glass"});
    ObjectDesc lamp = At("Lamp01", 0, 0, 0);
    // A second key at time 1000, at x = 10, gives the matrix animation started from the script a
    // span to play.
    lamp.keys.push_back(Key{1000, Translation(10, 0, 0)});
    lamp.animTimeEnd = 1000;
    pack.AddGeomObject({.object = lamp,
                        .frames = {{.meshes = {MakeBox("Glass", ScenePack::kFvfPositionNormalTex1, {1, 1, 1}),
                                               MakeBox("Glass", ScenePack::kFvfPositionNormalTex1, {2, 2, 2})}}}});
    Load("lamp.sss", pack);

    // This is a full standard Lua state with the bindings registered, not the people's restricted
    // state.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterLuabindClasses(L);
    LuaBind::Push(L, scene.get());
    lua_setglobal(L, "scene");
    TuningControl tuning;
    LuaBind::Push(L, &tuning);
    lua_setglobal(L, "tuning");

    // The script leaves its results in globals that the checks below read back.
    ASSERT_EQ(RunLua(L, R"(
        lamp = scene:GetGeomObject("Lamp01")
        text = tostring(lamp)
        count = lamp:GetNumMeshes()
        material = tostring(lamp:GetMesh(1):GetMaterial())
        mesh = tostring(lamp:GetMesh(0))
        name = lamp:GetName()
        missing = scene:GetGeomObject("Nobody") == nil
        lamp:SetVisible(false, true)
        lamp:StartMatrixAnimation(0, 1000, 0, 1, -1, false, false)
        value = tuning:Get("Lamp.Brightness", 2.5)
        again = tuning:Get("Lamp.Brightness", 7)
    )"), "");
    GeomObject* object = scene->GetGeomObject("Lamp01");
    // tostring gives the class, the object's name and an address, as in "GeomObject(Lamp01, 0x…)".
    EXPECT_EQ(GlobalString(L, "text").rfind("GeomObject(Lamp01, 0x", 0), 0u);
    EXPECT_EQ(GlobalString(L, "text").back(), ')');
    EXPECT_EQ(GlobalNumber(L, "count"), 2);
    // A material prints with the "Object(" prefix and its name.
    EXPECT_EQ(GlobalString(L, "material").rfind("Object(Glass, 0x", 0), 0u);
    EXPECT_EQ(GlobalString(L, "mesh").rfind("Mesh(0x", 0), 0u);
    EXPECT_EQ(GlobalString(L, "name"), "Lamp01");
    EXPECT_FALSE(object->m_bVisible);
    EXPECT_TRUE(object->IsAnimationStarted(false));
    EXPECT_EQ(GlobalNumber(L, "value"), 2.5);
    // The first Get creates the parameter with default 2.5; the second call's default of 7 is
    // ignored, so both read 2.5.
    EXPECT_EQ(GlobalNumber(L, "again"), 2.5);

    // A bad mesh index is the script's error, raised in the script.
    EXPECT_NE(RunLua(L, "lamp:GetMesh(2)").find("GetMesh: index 2 outside 0..1"), std::string::npos);
    // A negative index is refused too, with an error that names GetMesh.
    EXPECT_NE(RunLua(L, "lamp:GetMesh(-1)").find("GetMesh"), std::string::npos);
    // The state is closed inside the test, while the scene it points at is still alive.
    lua_close(L);
}

}  // namespace
