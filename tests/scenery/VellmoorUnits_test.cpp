// The scene application's people set-up on small packs: the main walk surface with two people (one
// marked static with "true", one with "True"), the park with one, two look-at targets; the station
// doors' people; and the packs that end the set-up early.
#include "SceneAppTestSupport.h"

#include "Foundation/SysUtils.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "scenery/AutomaticDoors.h"
#include "scenery/people/HeadRotation.h"
#include "scenery/people/PathFindingSwitch.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

using namespace scenery_test;
using PackWriter::PackBuilder;

// Builds small city and people packs and three Lua scripts in a scratch directory, then starts the
// scene application on them and checks how the people are set up. The fixture's WritePacks must
// run before each test constructs TestVellmoor and calls Create, because Create reads those files.
// The tests then inspect the unit controllers, the two fade controllers, the head modifiers, the
// tuning links and Lua globals, and some render a few frames. Node and MeshNode build the pack
// objects, and MeshNode adds a box mesh to a Node. Two small classes change the environment: one
// removes a tuning key before the scene is set up, the other zeroes two process-wide switches
// around a test.
PackWriter::GeomObjectDesc Node(const std::string& name, const std::string& parent, float x = 0, float y = 0,
                                float z = 0)
{
    // One translation key at time 0 and no mesh, so such objects only place children and are never
    // counted among the fade entries checked below.
    return {.object = {.name = name, .parent = parent, .keys = {{0, PackWriter::Translation(x, y, z)}}}};
}

PackWriter::GeomObjectDesc MeshNode(const std::string& name, const std::string& parent, float x, float y, float z,
                                float half, const std::string& material)
{
    PackWriter::GeomObjectDesc desc = Node(name, parent, x, y, z);
    // A single frame holding one box with equal half extents; with half 5 at (5, 5) the main
    // surface covers x and y from 0 to 10.
    desc.frames = {{.meshes = {PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, half})}}};
    return desc;
}

// Loaded as UnitUtil.lua; Unit:Continue gives up control for one resume.
const char* kUtil = "Vector = {}\nfunction Unit:Continue() coroutine.yield() end\n";

// Both AddUnit calls use the same dummy and name "_M", so the second person ends up as "_M_01"
// (checked below). They differ only in the case of the isStatic text. CameraChanged counts calls
// so the first test can read the global back.
const char* kMainScript = R"(WidthCells = 10
HeightCells = 10
cameraChanges = 0
function lua_Proxy:Init() end
function lua_Proxy:CameraChanged() cameraChanges = cameraChanges + 1 end
function Unit:Stand() while true do coroutine.yield() end end
function UnitManager:Init()
    self:AddUnit("M_dummy", "M", "_M", "Stand"):SetVariable("isStatic", "true")
    self:AddUnit("M_dummy", "M", "_M", "Stand"):SetVariable("isStatic", "True")
end
)";

// Each resume of Stand increments the global steps, so its value counts how often the park's
// controller stepped its person.
const char* kEnclosedScript = R"(WidthCells = 10
HeightCells = 10
function lua_Proxy:Init() end
function Unit:Stand() while true do steps = (steps or 0) + 1 coroutine.yield() end end
function UnitManager:Init() self:AddUnit("P_dummy", "P", "_P", "Stand") end
)";

// Each test gets fresh directories through ShellTestDirs. skin is a field so a test can replace it
// before calling WritePacks.
class SceneUnits : public ::testing::Test {
protected:
    // The people's pack; the options drop the main surface or the marker model, name the enclosed
    // surfaces (all in one place, each with the script's person) and add a station door at (60, 5).
    void WritePacks(bool mainSurface, bool marker, const std::vector<const char*>& enclosed = {"Unit_walk_park_01"},
                    bool stationDoor = false)
    {
        // The city pack holds the camera at (5, -20, 5) and, on request, a glass door box with
        // half size 0.5 at (60, 5, 1).
        PackBuilder city;
        city.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(5, -20, 5)}}}});
        if (stationDoor) {
            city.AddGeomObject(MeshNode("Railwaystation_slide_door_01_01", "", 60, 5, 1, 0.5f, "Glass"));
            city.AddMaterial({.name = "Glass"});
        }
        // ASSERT_TRUE inside a void helper only returns from WritePacks; the caller goes on to
        // Create.
        ASSERT_TRUE(city.WriteFile(dirs / "vellmoor.sss"));

        PackBuilder people;
        if (mainSurface)
            people.AddGeomObject(MeshNode("Unit_walk_01", "", 5, 5, -0.5f, 5, "Ground"));
        // Every enclosed surface is a box at (35, 5) covering x 30 to 40, so P_dummy at (31, 1)
        // lies on each of them.
        for (const char* surface : enclosed)
            people.AddGeomObject(MeshNode(surface, "", 35, 5, -0.5f, 5, "Ground"));
        if (marker)
            people.AddGeomObject(Node("Unit_teen_m_summer_01_01", ""));
        // A person with two view-direction dummies: the head is the one found last in the walk.
        people.AddGeomObject(Node("M_dummy", "", 1, 1, 0));
        people.AddGeomObject(MeshNode("M", "M_dummy", 0, 0, 0.9f, 0.3f, skin.name));
        people.AddGeomObject(Node("M_head", "M", 0, 0, 0.8f));
        people.AddGeomObject(Node("M_neck", "M", 0, 0, 0.6f));
        people.AddGeomObject(Node("M_head_viewdirection_dummy", "M_head"));
        people.AddGeomObject(Node("M_neck_viewdirection_dummy", "M_neck"));
        people.AddGeomObject(Node("P_dummy", "", 31, 1, 0));
        people.AddGeomObject(MeshNode("P", "P_dummy", 0, 0, 0.9f, 0.3f, skin.name));
        people.AddGeomObject(Node("P_head", "P", 0, 0, 0.8f));
        people.AddGeomObject(Node("P_viewdirection_dummy", "P_head"));
        // The two look-at targets, both placed inside the main surface.
        people.AddGeomObject(Node("Kiosk_UnitTarget_02", "", 3, 3, 1));
        people.AddGeomObject(Node("Bench_UnitTarget_01", "", 7, 3, 1));
        people.AddMaterial({.name = "Ground"});
        people.AddMaterial(skin);
        // One 1×1 grey DDS per map's first texture, so a skin with Diffuse and Bump maps finds
        // both files. The default skin has no maps and writes none.
        for (const PackWriter::MapDesc& map : skin.maps)
            people.AddTextureImage(map.textures.front(), PackWriter::MakeDdsArgb(1, 1, {0xFF808080}));
        ASSERT_TRUE(people.WriteFile(dirs / "Units.SSS"));
        // The scripts go under fixed names next to the packs: the shared helpers, the main crowd
        // and the enclosed crowds.
        WriteTextFile(dirs / "UnitUtil.lua", kUtil);
        WriteTextFile(dirs / "Units.lua", kMainScript);
        WriteTextFile(dirs / "EnclosedUnits.lua", kEnclosedScript);
    }
    // Linear search by m_Name. It throws rather than returning a null reference, so a missing
    // person fails the test with its name.
    static CUnit& UnitNamed(UnitController& controller, const std::string& name)
    {
        for (const auto& unit : controller.GetManager()->GetUnits())
            if (unit->m_Name == name)
                return *unit;
        throw std::runtime_error("no unit " + name);
    }
    // Matches on each entry's object pointer, so an entry for a material copy or another object
    // with the same name does not count.
    static bool Holds(const StaticVisibilityController& fades, const GeomObject* object)
    {
        const auto& entries = fades.GetObjects();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e->m_pObject == object; });
    }

    // Named "Skin" by default; the tests check that the people's materials are copies whose names
    // begin with this name.
    PackWriter::MaterialDesc skin{.name = "Skin"};
    ShellTestDirs isolated;
    // Declared after isolated so that it binds to an already constructed member.
    const testing_support::ScratchDir& dirs = isolated.dirs;
};

TEST_F(SceneUnits, MainAndEnclosedPeopleAreWiredAndReleasedWithTheScene)
{
    // Main surface and marker present, with the default single park surface.
    WritePacks(true, true);
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pUnitController, nullptr);
    ASSERT_TRUE(app.m_pUnitController->IsInitialised()) << g_Log.GetText();
    ASSERT_EQ(app.m_EnclosedUnitControllers.size(), 1u) << "missing enclosed surfaces are skipped";
    UnitController& park = *app.m_EnclosedUnitControllers[0];
    ASSERT_TRUE(park.IsInitialised());
    CUnit& a = UnitNamed(*app.m_pUnitController, "_M");
    CUnit& b = UnitNamed(*app.m_pUnitController, "_M_01");
    CUnit& p = UnitNamed(park, "_P");

    // The main people are turned to π, while the park person keeps the 0 its script gives.
    EXPECT_FLOAT_EQ(a.m_vUserAngles.z, 3.1415927f);
    EXPECT_FLOAT_EQ(b.m_vUserAngles.z, 3.1415927f);
    EXPECT_EQ(p.m_vUserAngles.z, 0.0f) << "the enclosed people keep the script's angle";

    // Only "true" exactly picks the static fade controller; the enclosed people fade with own copies.
    EXPECT_TRUE(Holds(*app.m_pStaticUnitsVisibility, a.m_pGeomObject));
    EXPECT_FALSE(Holds(*app.m_pUnitsVisibility, a.m_pGeomObject));
    EXPECT_TRUE(Holds(*app.m_pUnitsVisibility, b.m_pGeomObject));
    EXPECT_EQ(a.m_pGeomObject->GetMesh(0)->GetMaterial()->GetName().rfind("Skin_ShadVol", 0), 0u)
        << "no fade copies on the main surface, only the shadow volumes' own copies";
    EXPECT_TRUE(Holds(*app.m_pUnitsVisibility, p.m_pGeomObject));
    EXPECT_EQ(p.m_pGeomObject->GetMesh(0)->GetMaterial()->GetName().rfind("Skin_UVC", 0), 0u);
    // Three entries: _M in the static list, _M_01 and _P in the other. The mesh-less dummies,
    // heads and targets add none.
    EXPECT_EQ(app.m_pUnitsVisibility->GetObjects().size() + app.m_pStaticUnitsVisibility->GetObjects().size(), 3u)
        << "objects without meshes get no fade entry";

    // One head modifier per person, on the parent of the view-direction dummy found last.
    ASSERT_EQ(app.m_HeadModifiers.size(), 3u);
    // M has two view-direction dummies; the neck's is added after the head's, so the neck becomes
    // M's head. Entry 2 is P's because the main people are set up first.
    EXPECT_EQ(app.m_HeadModifiers[0].head->GetName(), "M_neck");
    EXPECT_EQ(app.m_HeadModifiers[0].modifier->m_pReference->GetName(), "M_neck_viewdirection_dummy");
    EXPECT_EQ(app.m_HeadModifiers[2].head->GetName(), "P_head");

    // Every walk surface left the registry and the render queue; the controllers keep them.
    EXPECT_EQ(app.m_pMainScene->GetGeomObject("Unit_walk_01"), nullptr);
    EXPECT_EQ(app.m_pMainScene->GetGeomObject("Unit_walk_park_01"), nullptr);
    EXPECT_EQ(app.m_pUnitController->GetSurfaceObject()->GetName(), "Unit_walk_01");

    // The file's ambient (150, 124, 139); a change of the main key recolours the main crowd only.
    EXPECT_TRUE(a.m_pGeomObject->m_bAmbientOverride);
    // 0x96, 0x7C and 0x8B are the file's 150, 124 and 139, with alpha 0xFF.
    EXPECT_EQ(a.m_pGeomObject->m_AmbientColor, 0xFF967C8Bu);
    EXPECT_EQ(p.m_pGeomObject->m_AmbientColor, 0xFF967C8Bu);
    app.m_TuningControl.Get("Units.Ambient.r", 0) = 1.2f;
    app.m_TuningControl.CallParameterLinks("Units.Ambient.r");
    // A red of 1.2 ends as 0xFF, and green and blue are unchanged; the park keeps its own colour.
    EXPECT_EQ(a.m_pGeomObject->m_AmbientColor, 0xFFFF7C8Bu);
    EXPECT_EQ(b.m_pGeomObject->m_AmbientColor, 0xFFFF7C8Bu);
    EXPECT_EQ(p.m_pGeomObject->m_AmbientColor, 0xFF967C8Bu);
    // Each enclosed surface has its own ambient keys under its surface name, and only its people
    // follow them.
    app.m_TuningControl.Get("Units.People.Unit_walk_park_01.Ambient.b", 0) = 0.0f;
    app.m_TuningControl.CallParameterLinks("Units.People.Unit_walk_park_01.Ambient.b");
    EXPECT_EQ(p.m_pGeomObject->m_AmbientColor, 0xFF967C00u);

    // Frames: the first one is a camera switch that the main script hears of.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // The counter lives in the main controller's Lua state; the park's state does not have it.
    lua_State* L = app.m_pUnitController->GetLuaState();
    lua_getglobal(L, "cameraChanges");
    EXPECT_EQ(lua_tonumber(L, -1), 1.0);
    lua_pop(L, 1);
}

TEST_F(SceneUnits, TheSkinMaterialOfThePeopleTakesTheUnitsMaterialTuning)
{
    // A skin effect with a tunable value: the bumped one and its specular factor.
    skin = {.name = "DiffuseSkin", .metadata = R"({"effectTemplate": "DiffuseBump"})"};
    skin.maps = {{.type = "Diffuse", .textures = {"Skin.dds"}}, {.type = "Bump", .textures = {"SkinBump.dds"}}};
    WritePacks(true, true);
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    CUnit& a = UnitNamed(*app.m_pUnitController, "_M");
    Material* material = a.m_pGeomObject->GetMesh(0)->GetMaterial();
    // The first shadow-volume copy is named after the skin, here "DiffuseSkin_ShadVol…".
    ASSERT_EQ(material->GetName().rfind("DiffuseSkin_ShadVol", 0), 0u) << "the shadow volumes' copy";
    ASSERT_NE(material->GetTechnique(), nullptr) << g_Log.GetText();
    EXPECT_TRUE(app.m_TuningControl.HasParameter("Units.Material.SpecularFactor"));
    // Sends 0.25 through the link directly, and it lands in component 0 of the technique's
    // SpecularParams.
    app.m_TuningControl.CallParameterLinks("Units.Material.SpecularFactor", 0.25f);
    EXPECT_EQ(material->GetTechnique()->GetVariable("SpecularParams")->GetVector()[0], 0.25f);
    EXPECT_TRUE(app.m_TuningControl.HasParameter("Units.Material.MaxLightStrength"));
}

TEST_F(SceneUnits, TheStationDoorsOpenForThePeopleOfTheFirstStationSurfaceOnly)
{
    // Without the park the first station surface is the second enclosed one, not the third.
    const char* const surfaces[] = {"Unit_walk_helipad_01", "Unit_walk_station_01", "Unit_walk_station_02"};
    // Helipad, then two station surfaces, with the station door in the city pack.
    WritePacks(true, true, {std::begin(surfaces), std::end(surfaces)}, true);
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.m_EnclosedUnitControllers.size(), 3u) << g_Log.GetText();
    AutomaticDoors* door = nullptr;
    // Picks the door whose first part is the station door mesh. If several match, the last one
    // wins.
    for (const auto& candidate : app.m_Doors)
        if (!candidate->GetParts().empty() && candidate->GetParts()[0]->GetName() == "Railwaystation_slide_door_01_01")
            door = candidate.get();
    ASSERT_NE(door, nullptr);
    for (const char* atTheDoor : surfaces) {
        SCOPED_TRACE(atTheDoor);
        // That surface's people stand at the door, everybody else far away.
        for (const auto& controller : app.m_EnclosedUnitControllers) {
            ASSERT_FALSE(controller->GetManager()->GetUnits().empty());
            for (const auto& unit : controller->GetManager()->GetUnits())
                unit->m_vPosition = controller->GetSurfaceObject()->GetName() == atTheDoor ? door->GetCentre()
                                                                                          : D3DXVECTOR3(-500, -500, 0);
        }
        // Only people of Unit_walk_station_01 count, so the door stays shut for the helipad and
        // for station_02.
        EXPECT_EQ(door->ShouldOpen(), std::string(atTheDoor) == "Unit_walk_station_01");
    }
}

// The scene application on a tuning file that lacks the path-finding key.
class TuningWithoutPathFindingKey : public TestVellmoor {
public:
    using TestVellmoor::TestVellmoor;
    // Asked for once, after the tuning file is read and before the scene is set up.
    std::string GetDiskStoragePath() override
    {
        // The m_bDropped flag makes only the first call remove the leaf, so a key made later with
        // its default survives further calls.
        TuningControl::CBranch* units = m_TuningControl.GetRoot().FindBranch("Units");
        if (units && !m_bDropped)
            std::erase_if(units->m_Leaves, [](const auto& leaf) { return leaf.first == "UseAltPathFindingAlgorithm"; });
        m_bDropped = true;
        return TestVellmoor::GetDiskStoragePath();
    }

private:
    // Set on the first call whether or not the Units branch existed.
    bool m_bDropped = false;
};

// The people's two process-wide switches, put back for the next test.
struct AlgorithmSwitches {
    // Zeroes both globals at start and end, so a value set by one test does not carry into the
    // next.
    AlgorithmSwitches() { Set(0.0f, 0.0f); }
    ~AlgorithmSwitches() { Set(0.0f, 0.0f); }
    static void Set(float pathFinding, float collision)
    {
        Units::g_UseAltPathFindingAlgorithm = pathFinding;
        Units::g_UseAltCollisionAlgorithm = collision;
    }
};

TEST_F(SceneUnits, PathFindingIsStraightenedByDefaultAndBothSwitchesFollowTheirTuning)
{
    AlgorithmSwitches switches;
    WritePacks(true, true);
    TuningWithoutPathFindingKey app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pUnitController, nullptr) << g_Log.GetText();
    ASSERT_TRUE(app.m_TuningControl.HasParameter("Units.UseAltPathFindingAlgorithm"));
    // The people set-up recreated the removed key with 1.
    EXPECT_EQ(app.m_TuningControl.Get("Units.UseAltPathFindingAlgorithm", 0), 1.0f) << "made with the default 1";
    EXPECT_TRUE(Units::IsAltPathFindingOn()) << "a file without the key keeps the straightened paths";
    EXPECT_EQ(Units::g_UseAltCollisionAlgorithm, 0.0f) << "the shipped file's 0";

    struct Case {
        float value;
        bool on;
    };
    // 0.1 stays off and 0.11 turns on, so each switch is on only above 0.1. The last two cases
    // check that it turns off and on again.
    for (const Case& c : {Case{0.1f, false}, Case{0.11f, true}, Case{0.0f, false}, Case{1.0f, true}}) {
        app.m_TuningControl.CallParameterLinks("Units.UseAltPathFindingAlgorithm", c.value);
        EXPECT_EQ(Units::IsAltPathFindingOn(), c.on) << c.value;
        app.m_TuningControl.CallParameterLinks("Units.UseAltCollisionAlgorithm", c.value);
        // The collision switch keeps the raw value, so the same threshold is applied here to the
        // global.
        EXPECT_EQ(Units::g_UseAltCollisionAlgorithm > 0.1f, c.on) << c.value;
    }
}

TEST_F(SceneUnits, WithoutTheMainSurfaceNoControllerNorTuningIsMade)
{
    AlgorithmSwitches switches;
    WritePacks(false, true);
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_EQ(app.m_pUnitController, nullptr);
    EXPECT_TRUE(app.m_EnclosedUnitControllers.empty());
    EXPECT_NE(app.m_pMainScene->GetGeomObject("M_dummy"), nullptr) << "the pack is loaded";
    app.m_TuningControl.CallParameterLinks("Units.VisibilityController.RenderDistance", 42.0f);
    // Without the people set-up the link is absent and the distance keeps 100.
    EXPECT_EQ(app.m_pUnitsVisibility->m_fRenderDistance, 100.0f) << "the fade tuning is not linked";
    app.m_TuningControl.CallParameterLinks("Units.UseAltPathFindingAlgorithm", 1.0f);
    app.m_TuningControl.CallParameterLinks("Units.UseAltCollisionAlgorithm", 1.0f);
    // The switches were zeroed by AlgorithmSwitches and no link changed them.
    EXPECT_FALSE(Units::IsAltPathFindingOn()) << "off while no people set-up linked it";
    EXPECT_EQ(Units::g_UseAltCollisionAlgorithm, 0.0f);
    EXPECT_TRUE(app.m_pUnitsVisibility->GetObjects().empty());
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
}

TEST_F(SceneUnits, WithoutTheMarkerModelOnlyTheEnclosedSurfacesGetPeople)
{
    WritePacks(true, false);
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // Without the marker model no main controller is made, though its surface is still present.
    EXPECT_EQ(app.m_pUnitController, nullptr);
    ASSERT_EQ(app.m_EnclosedUnitControllers.size(), 1u) << g_Log.GetText();
    UnitController& park = *app.m_EnclosedUnitControllers[0];
    ASSERT_TRUE(park.IsInitialised()) << g_Log.GetText();
    CUnit& p = UnitNamed(park, "_P");
    EXPECT_TRUE(Holds(*app.m_pUnitsVisibility, p.m_pGeomObject));
    ASSERT_EQ(app.m_HeadModifiers.size(), 1u);
    EXPECT_EQ(app.m_HeadModifiers[0].head->GetName(), "P_head");
    // Neither walk surface is drawn: both left the registry and the render queue.
    EXPECT_EQ(app.m_pMainScene->GetGeomObject("Unit_walk_01"), nullptr);
    EXPECT_EQ(app.m_pMainScene->GetGeomObject("Unit_walk_park_01"), nullptr);
    // The main crowd's model is not hidden even though nobody drives it.
    EXPECT_TRUE(app.m_pMainScene->GetGeomObject("M")->IsVisible()) << "the main crowd's model is left alone";

    // The park's people walk without a main crowd.
    lua_State* L = park.GetLuaState();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    lua_getglobal(L, "steps");
    // Three frames give the coroutine at least two resumes, so steps reaches 2 or more.
    EXPECT_GE(lua_tonumber(L, -1), 2.0) << "the enclosed controllers are stepped every frame";
    lua_pop(L, 1);
}

TEST_F(SceneUnits, ShowPeopleZeroMakesNoControllerAndHidesThePeoplesPack)
{
    struct Case {
        const char* stored;  // the registry text of "ShowPeople"; null: none stored
        bool people;
    };
    // Park surface and station door, so the door can be shown to stay visible.
    WritePacks(true, true, {"Unit_walk_park_01"}, true);
    // The cases in this order: each stored value replaces the one before.
    for (const Case& c : {Case{nullptr, true}, Case{"2: 0", false}, Case{"3: 1", false}, Case{"2: 2", true}}) {
        SCOPED_TRACE(c.stored ? c.stored : "not stored");
        if (c.stored)
            WriteRegistryString(platform::system::RegistryRoot::LocalMachine, kProductKey, "ShowPeople", c.stored);
        TestVellmoor app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_EQ(app.m_pUnitController != nullptr, c.people);
        EXPECT_EQ(app.m_EnclosedUnitControllers.size(), c.people ? 1u : 0u);
        // With people, the hiding checks below do not apply.
        if (c.people)
            continue;
        EXPECT_TRUE(app.m_HeadModifiers.empty());
        EXPECT_TRUE(app.m_pUnitsVisibility->GetObjects().empty());
        EXPECT_TRUE(app.m_pStaticUnitsVisibility->GetObjects().empty());
        // The people's pack is loaded and none of it is drawn; the city's own objects are.
        for (const char* name : {"Unit_walk_01", "Unit_walk_park_01", "Unit_teen_m_summer_01_01", "M_dummy", "M", "P"}) {
            const GeomObject* object = app.m_pMainScene->GetGeomObject(name);
            ASSERT_NE(object, nullptr) << name;
            EXPECT_FALSE(object->IsVisible()) << name;
        }
        // The city pack's door is not part of the people's pack and stays drawn.
        EXPECT_TRUE(app.m_pMainScene->GetGeomObject("Railwaystation_slide_door_01_01")->IsVisible());
        // The scene still renders with everything of the people hidden.
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    }
}

}  // namespace
