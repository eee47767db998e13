// Automatic doors and the car barrier on a small scene of keyframed panels: who is near, the
// opening and closing segments with their time events, a close interrupted half-way, the doors
// the city set-up makes by number, and the faults (a door without parts; a car cloned later).
#include "Scene/SceneTestSupport.h"
#include "Utils/Timer.h"
#include "scenery/AutomaticDoorsForUnits.h"
#include "scenery/CarBarrier.h"
#include "scenery/SceneDoors.h"
#include "scenery/people/Unit.h"

#include <cmath>

namespace {

using namespace SceneTest;

// One animation frame, in seconds, at 30 frames a second.
constexpr float kFrame = 1.0f / 30.0f;

// A panel whose keys move it one unit along x per frame over frames 0-39 from (x, y, 0).
GeomObjectDesc Panel(const std::string& name, float x, float y)
{
    // animTimeEnd equals the key time of frame 39, round(39 × 1000 / 30) = 1300 ms.
    ObjectDesc object{.name = name, .keys = {}, .animTimeEnd = 1300};
    // Key k sits at round(k × 1000 / 30) ms and moves the panel k units along x, so frame 1 is at
    // 33 ms and x + 1.
    for (int frame = 0; frame < 40; ++frame)
        object.keys.push_back(Key{static_cast<int32_t>(std::lround(frame * 1000.0 / 30.0)),
                                  Translation(x + static_cast<float>(frame), y, 0)});
    return Box(object, "Door", 0.2f);
}

std::shared_ptr<CUnit> PersonAt(float x, float y, float z = 0)
{
    auto person = std::make_shared<CUnit>();
    // Only the position is set; the door tests read nothing else of the unit.
    person->m_vPosition = D3DXVECTOR3(x, y, z);
    return person;
}

class DoorsTest : public SceneFixture {
protected:
    DoorsTest()
    {
        // The timer is global, so each fixture starts it from 0.
        GetGlobalTimer()->SetTime(0.0f);
        PackBuilder pack;
        pack.AddMaterial({.name = "Door"});
        // Two panels centred on (11, 0, 0); the station door of the tuned radius 1.8.
        pack.AddGeomObject(Panel("Railwaystation_slide_door_02_01", 10, 0));
        pack.AddGeomObject(Panel("Railwaystation_slide_door_02_02", 12, 0));
        // The barrier stands at x 50. The car clone at x 80 gives it one axle, 30 units away.
        pack.AddGeomObject(Panel("Lift_Barrier_01", 50, 0));
        pack.AddGeomObject(Box(At("Car_07_FA_CarClone_01", 80, 0, 0), "Door"));
        // Store doors 01, 02 and 04 and station door 01, all at x −20. Store door 03 is missing,
        // so the numbering has a gap.
        for (const char* name : {"Store_slide_door_01_01", "Store_slide_door_01_02", "Store_slide_door_02_01",
                                 "Store_slide_door_04_01", "Railwaystation_slide_door_01_01"})
            pack.AddGeomObject(Panel(name, -20, 0));
        Load("vellmoor.sss", pack);
        // One update sets the world matrices before any door reads where its panels are.
        scene->m_pRoot->Update();
    }
    // The global timer is reset so that the time reached here does not carry into the next test.
    ~DoorsTest() override { GetGlobalTimer()->SetTime(0.0f); }

    // One frame of the scene at time t: the doors decide, then the hierarchy samples the keys.
    void FrameAt(AutomaticDoors& door, float t)
    {
        GetGlobalTimer()->SetTime(t);
        door.Update();
        scene->m_pRoot->Update();
    }
    // The keys move a panel one unit per frame, so its local x minus its start x is the frame
    // being shown: x 22 with x0 12 means frame 10.
    float PanelFrame(const char* name, float x0) { return scene->GetGeomObject(name)->m_LocalMatrix._41 - x0; }

    std::unique_ptr<AutomaticDoorsForUnits> StationDoor(std::vector<std::shared_ptr<CUnit>>& people)
    {
        // Get with a default registers 1.8 before RegisterTuning reads the value back into the
        // door.
        tuning.Get("AutomaticDoors.Railwaystation_slide_door_02.CheckRadius", 1.8f);
        // The pattern matches _02_01 and _02_02 but not the station door _01_01.
        auto door = std::make_unique<AutomaticDoorsForUnits>(*scene, "Railwaystation_slide_door_02_[0-9]+", people);
        door->Init();
        door->RegisterTuning(tuning, "AutomaticDoors.Railwaystation_slide_door_02");
        return door;
    }

    TuningControl tuning;
};

TEST_F(DoorsTest, APersonOpensTheDoorOnlyInsideItsRadius)
{
    struct Case {
        const char* what;
        std::vector<D3DXVECTOR3> people;
        bool opens;
    };
    // Distance counts in 3-D: the third case's person is 1.7 off the centre along z alone.
    const Case cases[] = {
        {"1.9 from the centre, radius 1.8", {{11, 1.9f, 0}}, false},
        {"1.7 from the centre", {{11, 1.7f, 0}}, true},
        {"the nearest of several counts", {{40, 0, 0}, {11, 0, 1.7f}}, true},
        {"nobody", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<CUnit>> people;
        for (const D3DXVECTOR3& p : c.people)
            people.push_back(PersonAt(p.x, p.y, p.z));
        people.push_back(nullptr);  // an empty entry of the list is skipped
        auto door = StationDoor(people);
        EXPECT_FLOAT_EQ(door->m_fCheckRadius, 1.8f);
        // The midpoint of the panels at x 10 and x 12.
        EXPECT_EQ(door->GetCentre(), D3DXVECTOR3(11, 0, 0));
        EXPECT_EQ(door->ShouldOpen(), c.opens);
    }
}

TEST_F(DoorsTest, OpensToFrame19AndClosesFromThereToFrame39)
{
    std::vector<std::shared_ptr<CUnit>> people{PersonAt(11, 0)};
    auto door = StationDoor(people);
    // At t = 0 a person stands on the centre, so the door starts opening.
    FrameAt(*door, 0.0f);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kOpening);
    FrameAt(*door, 10 * kFrame);
    // Ten frames in, the panel has moved 10 units.
    EXPECT_NEAR(PanelFrame("Railwaystation_slide_door_02_02", 12), 10.0f, 0.05f);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kOpening);
    FrameAt(*door, 18.5f * kFrame);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kOpen) << "the event at frame 18";
    FrameAt(*door, 25 * kFrame);
    // The opening segment ends at frame 19, so at 25 frames the panel still shows frame 19.
    EXPECT_NEAR(PanelFrame("Railwaystation_slide_door_02_01", 10), 19.0f, 0.05f) << "held at the end of the opening";

    people.clear();  // the person walks away
    // With nobody inside the radius, the door turns to closing.
    FrameAt(*door, 30 * kFrame);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kClosing);
    // AnimStart is measured in clip time: frame 19 is 19 / 30 s.
    EXPECT_NEAR(door->GetParts().front()->m_AnimStart, 19 * kFrame, 0.001f) << "the close starts at frame 19";
    // The close runs from frame 19 to frame 39. Its event at frame 38 is 19 frames in, so at 18.5
    // frames the door is still closing and at 19.2 it is closed.
    FrameAt(*door, 30 * kFrame + 18.5f * kFrame);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kClosing);
    FrameAt(*door, 30 * kFrame + 19.2f * kFrame);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kClosed) << "the event at frame 38";
    FrameAt(*door, 60 * kFrame);
    // Held at the end frame 39.
    EXPECT_NEAR(PanelFrame("Railwaystation_slide_door_02_02", 12), 39.0f, 0.05f);
}

TEST_F(DoorsTest, AClosingStartedRightAfterTheOpeningEndsStartsAtFrame19AndEndsClosed)
{
    std::vector<std::shared_ptr<CUnit>> people{PersonAt(11, 0)};
    auto door = StationDoor(people);
    FrameAt(*door, 0.0f);
    FrameAt(*door, 18.5f * kFrame);
    ASSERT_EQ(door->GetState(), AutomaticDoors::kOpen);
    // The opening has run past its end but the hierarchy has not stopped it yet.
    people.clear();
    // The close starts from frame 19, not from the 19.5 the clock has reached.
    FrameAt(*door, 19.5f * kFrame);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kClosing);
    EXPECT_NEAR(door->GetParts().front()->m_AnimStart, 19 * kFrame, 0.001f) << "the close starts at frame 19";
    FrameAt(*door, 19.5f * kFrame + 19.2f * kFrame);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kClosed) << "the event at frame 38";
}

TEST_F(DoorsTest, ACloseInterruptedHalfWayReopensFromTheMirroredFrame)
{
    std::vector<std::shared_ptr<CUnit>> people{PersonAt(11, 0)};
    auto door = StationDoor(people);
    FrameAt(*door, 0.0f);
    FrameAt(*door, 1.0f);  // open
    people.clear();
    FrameAt(*door, 2.0f);  // closing from frame 19 to 39: 20 frames
    ASSERT_EQ(door->GetState(), AutomaticDoors::kClosing);
    people.push_back(PersonAt(11, 0.5f));
    FrameAt(*door, 2.0f + 10 * kFrame);  // phase 0.5
    EXPECT_EQ(door->GetState(), AutomaticDoors::kOpening);
    // Half-way through a close from 19 to 39 the panels show frame 29. Mirrored into the opening 0
    // to 19 that is frame 9.5, so both panels reopen over 9.5 to 19.
    for (GeomObject* part : door->GetParts()) {
        EXPECT_NEAR(part->m_AnimStart, 9.5f * kFrame, 0.0015f) << part->GetName();
        EXPECT_NEAR(part->m_AnimStart + part->m_AnimDuration, 19 * kFrame, 0.0015f) << part->GetName();
    }
    FrameAt(*door, 2.0f + 10 * kFrame + 9.0f * kFrame);
    EXPECT_EQ(door->GetState(), AutomaticDoors::kOpen) << "frame 18 passed after 8.5 frames";
    FrameAt(*door, 3.0f);
    // Long after the reopening, the panel holds at frame 19.
    EXPECT_NEAR(PanelFrame("Railwaystation_slide_door_02_01", 10), 19.0f, 0.05f);
}

TEST_F(DoorsTest, TheBarrierOpensForAxlesThatExistedWhenItWasMade)
{
    // The radius 5 is registered before CreateSceneDoors reads it.
    tuning.Get("AutomaticDoors.Lift_Barrier_01.CheckRadius", 5.0f);
    // With no people lists, no doors for units are made.
    auto doors = CreateSceneDoors(*scene, tuning, nullptr, nullptr);
    ASSERT_EQ(doors.size(), 1u) << "without people only the barrier";
    auto& barrier = static_cast<CarBarrier&>(*doors.front());
    EXPECT_EQ(barrier.m_fCheckRadius, 5.0f);
    // Axles are gathered when the barrier is made: only the clone at x 80.
    ASSERT_EQ(barrier.GetAxles().size(), 1u);
    EXPECT_FALSE(barrier.ShouldOpen()) << "the axle is 30 away";

    // A clone made afterwards stands right at the barrier: not in the list, so not seen.
    auto* late = new GeomObject("Car_09_FA_CarClone_02");
    D3DXMatrixTranslation(&late->m_WorldMatrix, 50, 0, 0);
    ASSERT_TRUE(scene->AddObject(late));
    EXPECT_FALSE(barrier.ShouldOpen());

    GeomObject* axle = barrier.GetAxles().front();
    // Moving the known axle to 54.5 puts it 4.5 from the barrier at 50, inside the radius of 5.
    D3DXMatrixTranslation(&axle->m_WorldMatrix, 54.5f, 0, 0);
    EXPECT_TRUE(barrier.ShouldOpen());
}

TEST_F(DoorsTest, DoorsAreMadeByNumberUntilTheFirstGap)
{
    std::vector<std::shared_ptr<CUnit>> storePeople, stationPeople;
    struct Case {
        const char* what;
        const std::vector<std::shared_ptr<CUnit>>* store;
        const std::vector<std::shared_ptr<CUnit>>* station;
        std::vector<std::vector<std::string>> parts;  // after the barrier, door by door
    };
    const std::vector<std::string> store01{"Store_slide_door_01_01", "Store_slide_door_01_02"};
    const std::vector<std::string> store02{"Store_slide_door_02_01"};
    const std::vector<std::string> station01{"Railwaystation_slide_door_01_01"};
    const std::vector<std::string> station02{"Railwaystation_slide_door_02_01", "Railwaystation_slide_door_02_02"};
    const Case cases[] = {
        {"stores stop before the missing 03", &storePeople, nullptr, {store01, store02}},
        {"station doors with the station's people", nullptr, &stationPeople, {station01, station02}},
        {"both groups", &storePeople, &stationPeople, {store01, store02, station01, station02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doors = CreateSceneDoors(*scene, tuning, c.store, c.station);
        // The barrier always comes first, so the unit doors start at index 1.
        ASSERT_EQ(doors.size(), c.parts.size() + 1);
        for (size_t i = 0; i < c.parts.size(); ++i) {
            std::vector<std::string> names;
            for (const GeomObject* part : doors[i + 1]->GetParts())
                names.push_back(part->GetName());
            EXPECT_EQ(names, c.parts[i]) << "door " << i + 1;
            // 39 is the last key frame of every Panel.
            EXPECT_EQ(doors[i + 1]->m_CloseEndFrame, 39u);
        }
    }
    // Each door reads its own tuning.
    EXPECT_TRUE(tuning.HasParameter("AutomaticDoors.Store_slide_door_02.AnimationSpeed"));
}

TEST_F(DoorsTest, ADoorWithoutPartsHasNoCentreAndNeverOpens)
{
    std::vector<std::shared_ptr<CUnit>> people{PersonAt(0, 0)};
    // The pattern matches no object, so the door has no parts.
    AutomaticDoorsForUnits door(*scene, "No_such_door_[0-9]+", people);
    door.Init();
    EXPECT_FALSE(door.HasCentre());
    // The centre stays a number even with no parts to place it.
    EXPECT_FALSE(std::isnan(door.GetCentre().x));
    EXPECT_FALSE(door.ShouldOpen()) << "a person at the origin is not near a door that is nowhere";
    door.Update();
    EXPECT_EQ(door.GetState(), AutomaticDoors::kClosed);
    EXPECT_EQ(door.m_CloseEndFrame, 0u) << "no parts: no frames and no events";
}

}  // namespace
