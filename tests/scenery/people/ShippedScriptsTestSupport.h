#pragma once
// People tests that run the shipped people scripts (assets/people) on small packs: person models
// named as the city's (a dummy, a small box mesh, an armature dummy and materials "<model>_NN"),
// walk surfaces, a tuning tree, and frames of 1/30 s on the global timer.

#include "Scene/SceneTestSupport.h"
#include "WalkSurfaceTestSupport.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace PeopleScriptsTest {

using namespace SceneTest;

constexpr float kFrame = 1.0f / 30.0f;

struct Model {
    std::string name;
    int materials;
};

// The models the enclosed surfaces' script draws from (PeopleOrigNames, PeopleMaterials), read by
// running the script's set-up text in a bare Lua state.
inline std::vector<Model> EnclosedScriptModels()
{
    std::vector<Model> models;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string path = std::string(VELLMOOR_PEOPLE_SCRIPTS_DIR) + "/EnclosedUnits.lua";
    if (luaL_dostring(L, "lua_Proxy, UnitManager, Unit = {}, {}, {}") == 0 && luaL_dofile(L, path.c_str()) == 0) {
        lua_getglobal(L, "PeopleOrigNames");
        lua_getglobal(L, "PeopleMaterials");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -2, i);
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            const std::string name = lua_tostring(L, -1);
            lua_gettable(L, -2);
            models.push_back({name, static_cast<int>(lua_objlen(L, -1))});
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    return models;
}

class ShippedScriptsFixture : public SceneFixture {
protected:
    ShippedScriptsFixture()
    {
        platform::system::CrtSrand(11);
        UnitManager::ResetNameUseCounts();
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(kFrame);
        GetGlobalTimer()->SetTime(0.0f);
        for (const char* script : {"UnitUtil.lua", "Units.lua", "EnclosedUnits.lua"})
            std::filesystem::copy_file(std::string(VELLMOOR_PEOPLE_SCRIPTS_DIR) + "/" + script,
                                       dir / script);
    }
    ~ShippedScriptsFixture() override
    {
        controllers.clear();
        SetTimerMode(0);
    }

    // A person model at (x, y) as the city's pack holds it.
    static void AddModel(PackBuilder& pack, const Model& model, float x, float y)
    {
        pack.AddGeomObject(GeomObjectDesc{.object = At(model.name + "_dummy", x, y, 0)});
        pack.AddGeomObject(Box(At(model.name, 0, 0, 0.9f, model.name + "_dummy"), "Skin", 0.3f));
        pack.AddGeomObject(GeomObjectDesc{.object = At(model.name + "_armature", 0, 0, 0, model.name + "_dummy")});
        for (int n = 1; n <= model.materials; ++n)
            pack.AddMaterial({.name = model.name + (n < 10 ? "_0" : "_") + std::to_string(n)});
    }

    // The surface's grid file, so the controller loads it instead of generating one.
    void WriteGrid(const std::string& surface, WalkTest::GridArt art)
    {
        art.fingerprint = UnitSurface::ComputeFingerprint(scene->GetGeomObject(surface));
        const std::vector<uint8_t> bytes = WalkTest::FileOf(art);
        std::ofstream(dir / (surface + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A controller on the surface object with the script; kept until the fixture ends.
    UnitController& Start(const std::string& surface, const std::string& script)
    {
        auto controller = std::make_unique<UnitController>();
        controller->Init(scene.get(), &tuning, scene->GetGeomObject(surface), script);
        controllers.push_back(std::move(controller));
        return *controllers.back();
    }

    void SetTuning(const std::string& name, float value)
    {
        tuning.Get(name, value) = value;
        tuning.CallParameterLinks(name, value);
    }

    // Frames of all controllers, the clock moving on 1/30 s each; check runs after every frame.
    template <class Check>
    void Frames(int count, Check&& check)
    {
        for (int i = 0; i < count; ++i) {
            GetGlobalTimer()->Update();
            for (const auto& controller : controllers)
                controller->Update();
            check();
        }
    }
    void Frames(int count)
    {
        Frames(count, [] {});
    }

    static std::vector<std::string> UnitNames(const UnitController& controller)
    {
        std::vector<std::string> names;
        for (const auto& unit : controller.GetManager()->GetUnits())
            names.push_back(unit->m_Name);
        return names;
    }

    TuningControl tuning;
    std::vector<std::unique_ptr<UnitController>> controllers;
};

}  // namespace PeopleScriptsTest
