#pragma once
// People tests: a scene holding a flat walk surface and unit models (a model dummy with its mesh
// below it), scripts written into the scratch directory that the main storage reads, and a
// controller started on them.

#include "Scene/SceneTestSupport.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/Path.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"

#include <fstream>
#include <string>
#include <vector>

namespace PeopleTest {

using namespace SceneTest;

// The utility script every controller runs first: the scripts' vector table and a frame wait.
inline const char* kUnitUtil = "Vector = {}\r\nfunction Unit:Continue() coroutine.yield() end\r\n";

class PeopleFixture : public SceneFixture {
protected:
    explicit PeopleFixture(std::vector<std::string> models = {"M"})
    {
        platform::system::CrtSrand(7);
        UnitManager::ResetNameUseCounts();
        PackBuilder pack;
        pack.AddGeomObject(Box(At("Unit_walk_01", 5, 5, -0.5f), "Ground", 5.0f));
        for (const std::string& model : models) {
            pack.AddGeomObject(GeomObjectDesc{.object = At(model + "_dummy", 1, 1, 0)});
            pack.AddGeomObject(Box(At(model, 0, 0, 0.9f, model + "_dummy"), "Skin", 0.3f));
        }
        pack.AddMaterial({.name = "Ground"});
        pack.AddMaterial({.name = "Skin"});
        Load("Units.sss", pack);
        WriteScript("UnitUtil.lua", kUnitUtil);
    }
    ~PeopleFixture() override { controller.reset(); }

    void WriteScript(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Starts a controller on the surface with the surface script given.
    bool Start(const std::string& script, long budget = 2'000'000)
    {
        WriteScript("Units.lua", script);
        controller = std::make_unique<UnitController>();
        controller->SetRunBudget(budget);
        controller->Init(scene.get(), nullptr, scene->GetGeomObject("Unit_walk_01"), "Units.lua");
        return controller->IsInitialised();
    }
    lua_State* L() const { return controller->GetLuaState(); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            controller->Update();
    }

    std::unique_ptr<UnitController> controller;
};

}  // namespace PeopleTest
