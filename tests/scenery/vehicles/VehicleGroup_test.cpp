// Vehicle groups with a seeded engine and a camera stub: pauses, busy paths, the plane's loop, the
// liner's horn, arc counts changed while running, the override position, long-running clocks and
// the warm-up.

#include "scenery/vehicles/VehicleGroup.h"
#include "scenery/vehicles/VehicleGroupsSetup.h"

#include "Utils/Lua/LuaTestSupport.h"

#include "scenery/vehicles/VehicleTestSupport.h"

#include <cmath>

namespace {

using vehicle_test::CodeScene;
using vehicle_test::FakeSound;
using vehicle_test::FixedStepTest;
using vehicle_test::StubCamera;

class VehicleGroups : public FixedStepTest {
protected:
    // The liner's group on its arcs about the centre, with the given pause bounds.
    std::shared_ptr<CVehicleGroup> Liner(float intervalMin, float intervalMax, float pathCount = 5)
    {
        // Get registers each key with the given default before RegisterTuning reads it. The same
        // call later returns an assignable reference, which the tests use to change values.
        tuning.Get("Vehicles.Liner.Path.StartAngle", -120);
        tuning.Get("Vehicles.Liner.Path.EndAngle", 50);
        tuning.Get("Vehicles.Liner.Path.MinRadius", 470);
        tuning.Get("Vehicles.Liner.Path.RadiusStep", 40);
        // The default of five arcs gives radii 470, 510, 550, 590 and 630 from MinRadius plus
        // index times RadiusStep.
        tuning.Get("Vehicles.Liner.Path.PathCount", pathCount);
        tuning.Get("Vehicles.Liner.Interval.min", intervalMin);
        tuning.Get("Vehicles.Liner.Interval.max", intervalMax);
        tuning.Get("Vehicles.Liner.Dummy_Liner_01.Speed", 20);
        auto group = std::make_shared<CVehicleGroup>("Liner");
        group->RegisterTuning(&tuning, "Vehicles");
        group->AddVehicle(code.Add("Dummy_Liner_01"));
        // Builds PathCount arcs around the centre object, so the Liner group has five paths unless
        // pathCount is changed.
        group->CreateArcPaths("Path", code.Add("Boats_center_01"));
        return group;
    }
    // A group of vehicles on one spline path through the points.
    std::shared_ptr<CVehicleGroup> OnSpline(const std::string& name, std::vector<D3DXVECTOR3> points, bool looped,
                                            int vehicles, float speed)
    {
        tuning.Get("Vehicles." + name + ".Interval.min", 5);
        tuning.Get("Vehicles." + name + ".Interval.max", 10);
        auto group = std::make_shared<CVehicleGroup>(name);
        group->RegisterTuning(&tuning, "Vehicles");
        for (int i = 0; i < vehicles; ++i) {
            // Gives names such as "Dummy_Boat_01" for name "Boat" and i = 0, which must match the
            // Speed key seeded on the next line.
            const std::string object = "Dummy_" + name + "_0" + std::to_string(i + 1);
            tuning.Get("Vehicles." + name + "." + object + ".Speed", speed);
            group->AddVehicle(code.Add(object));
        }
        // Every vehicle in the group shares this one path, so only one of them can run at a time.
        group->AddPath(std::make_shared<CSplineVehiclePath>("Path", points, looped));
        return group;
    }

    TuningControl tuning;
    CodeScene code;
};

// A run's end shows up as m_bActive falling. At that moment the next start has just been drawn, so
// m_StartTime minus m_Clock is the pause.
TEST_F(VehicleGroups, PausesBetweenRunsLieWithinTheInterval)
{
    auto group = Liner(120, 300);
    CVehicle& liner = *group->m_Vehicles[0];
    std::vector<double> pauses = {liner.m_StartTime - group->m_Clock};
    bool wasActive = false;
    // The longest arc is about 1869 long, which at speed 20 is a run of about 94 s. A cycle
    // therefore lasts at most about 400 s, and 20000 one-second frames give far more than the 10
    // pauses required.
    for (int frame = 0; frame < 20000; ++frame) {
        group->Update(nullptr, 1.0f);
        if (wasActive && !liner.m_bActive)
            pauses.push_back(liner.m_StartTime - group->m_Clock);
        wasActive = liner.m_bActive;
    }
    ASSERT_GE(pauses.size(), 10u);
    for (double pause : pauses) {
        EXPECT_GE(pause, 120.0);
        // The strict upper bound expects draws from the half-open range [min, max).
        EXPECT_LT(pause, 300.0);
    }
}

TEST_F(VehicleGroups, AVehicleWaitsWhileItsOnlyPathIsBusy)
{
    // The open path is 200 long at speed 10, so one run lasts about 20 s.
    auto group = OnSpline("Boat", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, false, 2, 10);
    CVehicle& first = *group->m_Vehicles[0];
    CVehicle& second = *group->m_Vehicles[1];
    // Forced start times make the first boat start on the first frame and the second become due
    // while the first still holds the path.
    first.m_StartTime = 0;
    second.m_StartTime = 0.5;
    group->Update(nullptr, 1.0f);
    ASSERT_TRUE(first.m_bActive);
    int framesWaited = 0;
    while (first.m_bActive) {
        group->Update(nullptr, 1.0f);
        EXPECT_FALSE(second.m_bActive && first.m_bActive) << "two vehicles on one path";
        ++framesWaited;
        ASSERT_LT(framesWaited, 100) << "timed out waiting for the first run to end";
    }
    EXPECT_GE(framesWaited, 15);
    // The boat that was waiting starts on the Update after the frame that frees the path, not on
    // that same frame.
    group->Update(nullptr, 1.0f);
    EXPECT_TRUE(second.m_bActive) << "starts once the path is free";
}

TEST_F(VehicleGroups, ThePlaneLeavesItsLoopOnlyOutOfView)
{
    // The looped square is roughly 400 long, and at speed 50 it is passed about once every eight
    // one-second frames.
    auto group = OnSpline("Plane", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, true, 1, 50);
    CVehicle& plane = *group->m_Vehicles[0];
    plane.m_StartTime = 0;
    group->Update(nullptr, 1.0f);
    ASSERT_TRUE(plane.m_bActive);
    // With a 0.2 rad field of view at height 2000, half the visible width is about 2000 * tan(0.1)
    // ≈ 200. That covers the whole 100 by 100 square around (50, 50).
    StubCamera wholeLoop({50, 50, 0}, 2000);
    const float length = plane.m_pPath->GetLength();
    for (int frame = 0; frame < 40; ++frame) {
        group->Update(&wholeLoop, 1.0f);
        ASSERT_TRUE(plane.m_bActive) << "still circling in view at frame " << frame;
    }
    // Proves that the plane went round the loop more than twice without its run ending while it
    // was in view.
    EXPECT_GT(plane.m_Distance, 2 * length);
    // At the default height of 50 the view is about 10 wide and centred far away, so the loop is
    // out of sight and one Update ends the run.
    StubCamera elsewhere({5000, 5000, 0});
    group->Update(&elsewhere, 1.0f);
    EXPECT_FALSE(plane.m_bActive);
    EXPECT_TRUE(group->m_Paths[0]->m_bFree);
}

TEST_F(VehicleGroups, TheLinerSoundsItsHornOncePerRunAtTheMiddle)
{
    // A single arc of radius 470 is about 1394.5 long, a run of about 70 s at speed 20. With
    // pauses of 120 to 300 s, 4000 frames give at least three runs.
    auto group = Liner(120, 300, 1);
    CVehicle& liner = *group->m_Vehicles[0];
    FakeSound horn;
    // A one-shot, enabled sound, so each horn shows up in oncePlays and never in loopedPlays.
    liner.m_pSound = &horn;
    liner.m_bSoundLooped = false;
    liner.m_bSoundEnabled = true;
    std::vector<int> hornsPerRun;
    int hornsAtLastEnd = 0;
    bool wasActive = false;
    float distanceAtHorn = -1;
    for (int frame = 0; frame < 4000; ++frame) {
        const int before = horn.oncePlays;
        group->Update(nullptr, 1.0f);
        // Records the distance on the frame in which a horn was counted.
        if (horn.oncePlays != before)
            distanceAtHorn = liner.m_Distance;
        if (wasActive && !liner.m_bActive) {
            hornsPerRun.push_back(horn.oncePlays - hornsAtLastEnd);
            hornsAtLastEnd = horn.oncePlays;
        }
        wasActive = liner.m_bActive;
    }
    ASSERT_GE(hornsPerRun.size(), 3u);
    for (int horns : hornsPerRun)
        EXPECT_EQ(horns, 1);
    // Each one-second frame moves the liner 20, so the first frame at or past half the length
    // lands in [half, half + 20).
    const float half = group->m_Paths[0]->GetLength() * 0.5f;
    EXPECT_GE(distanceAtHorn, half);
    EXPECT_LT(distanceAtHorn, half + 20);
    EXPECT_EQ(horn.loopedPlays, 0);
}

TEST_F(VehicleGroups, PathCountShrinksAndGrowsTheArcFamily)
{
    // Pause bounds of 1 make a run start within about a second of any free arc.
    auto group = Liner(1, 1);
    CVehicle& liner = *group->m_Vehicles[0];
    ASSERT_EQ(group->m_Paths.size(), 5u);
    // Only the arc with index 4 is free: the liner must take it.
    for (std::size_t i = 0; i < 4; ++i)
        group->m_Paths[i]->m_bFree = false;
    for (int frame = 0; frame < 200 && !liner.m_bActive; ++frame)
        group->Update(nullptr, 1.0f);
    ASSERT_TRUE(liner.m_bActive);
    ASSERT_EQ(liner.m_pPath, group->m_Paths[4]);
    // Copies the shared pointers so that, after growing, the kept arcs can be compared by
    // identity.
    const std::vector<std::shared_ptr<CVehiclePath>> before = group->m_Paths;

    // Dropping to three arcs removes arc 4, which the liner is on, so its run ends at once.
    tuning.Get("Vehicles.Liner.Path.PathCount", 0) = 3;
    tuning.CallParameterLinks("Vehicles.Liner.Path.PathCount");
    ASSERT_EQ(group->m_Paths.size(), 3u);
    EXPECT_FALSE(liner.m_bActive);
    // Arcs 0 to 2 survive still marked busy from the setup above, so they are freed by hand.
    for (std::size_t i = 0; i < 3; ++i)
        group->m_Paths[i]->m_bFree = true;
    group->Update(nullptr, 1.0f);
    EXPECT_TRUE(liner.m_bActive) << "restarts on the next frame on a free arc";

    tuning.Get("Vehicles.Liner.Path.PathCount", 0) = 5;
    tuning.CallParameterLinks("Vehicles.Liner.Path.PathCount");
    ASSERT_EQ(group->m_Paths.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(group->m_Paths[i], before[i]) << "kept arcs are untouched";
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<CArcVehiclePath&>(*group->m_Paths[i]).m_Index, i);

    // A negative count leaves no arcs rather than failing.
    tuning.Get("Vehicles.Liner.Path.PathCount", 0) = -2;
    tuning.CallParameterLinks("Vehicles.Liner.Path.PathCount");
    EXPECT_TRUE(group->m_Paths.empty());
}

TEST_F(VehicleGroups, OverrideHoldsTheVehicleOnTheLastPathFromTheFarEnd)
{
    // A 1000 s pause keeps any natural run from starting during the test.
    auto group = Liner(1000, 1000);
    CVehicle& liner = *group->m_Vehicles[0];
    // A negative RelPos means the vehicle is measured from the far end on a reversed path.
    // PathIndex 7 is past the five arcs, so the last arc is used.
    tuning.Get("Vehicles.Liner.Dummy_Liner_01.OverridePosition", 0) = 1;
    tuning.Get("Vehicles.Liner.Dummy_Liner_01.RelPos", 0) = -0.25f;
    tuning.Get("Vehicles.Liner.Dummy_Liner_01.PathIndex", 0) = 7;
    tuning.CallParameterLinks("Vehicles.Liner.Dummy_Liner_01.PathIndex");
    ASSERT_TRUE(liner.m_bOverridePosition);
    for (int frame = 0; frame < 3; ++frame) {
        group->Update(nullptr, 1.0f);
        ASSERT_EQ(liner.m_pPath, group->m_Paths.back());
        EXPECT_TRUE(liner.m_pPath->m_bReversed);
        // Arc 4 has radius 630 and length 170π/180 * 630 ≈ 1869.3. A quarter of that is 467.3, and
        // the frame's step of 20 makes 487.3. The value stays the same each frame because the
        // position is held.
        EXPECT_NEAR(liner.m_Distance, liner.m_pPath->GetLength() * 0.25f + 20, 1e-2f) << "a quarter plus one step";
        EXPECT_TRUE(liner.m_bActive);
    }

    // With no path at all there is nothing to hold the vehicle on: it ends the run it is on.
    tuning.Get("Vehicles.Liner.Path.PathCount", 0) = 0;
    tuning.CallParameterLinks("Vehicles.Liner.Path.PathCount");
    int frames = 0;
    while (liner.m_bActive) {
        group->Update(nullptr, 1.0f);
        ASSERT_LT(++frames, 500) << "timed out: the run on the removed arc never ended";
    }
    // With no paths left, a further Update starts nothing.
    group->Update(nullptr, 1.0f);
    EXPECT_FALSE(liner.m_bActive);
}

TEST_F(VehicleGroups, AClockStartingAtTenDaysStillStartsRuns)
{
    auto group = Liner(1, 1);
    CVehicle& liner = *group->m_Vehicles[0];
    // Ten days is 864000 s. Float spacing at that size is 0.0625, which is coarser than the 1/60 s
    // step used below.
    group->m_Clock = 10.0 * 24 * 3600;
    // Redraws the start relative to the moved clock, about one second ahead.
    liner.m_StartTime = group->DrawStartTime();
    int frames = 0;
    while (!liner.m_bActive) {
        group->Update(nullptr, 1.0f / 60.0f);
        ASSERT_LT(++frames, 200) << "timed out: no run started";
    }
    // A one-second pause at 60 steps per second needs about 60 frames. The bound of 59 allows for
    // rounding.
    EXPECT_GE(frames, 59);
}

TEST_F(VehicleGroups, WarmUpSpreadsTheVehiclesSilentlyThenEnablesSound)
{
    std::vector<std::shared_ptr<CVehicleGroup>> groups = {Liner(10, 20),
                                                          OnSpline("Boat", {{0, 0, 0}, {500, 0, 0}}, false, 1, 5)};
    FakeSound horn, engine;
    // Sounds are attached but left disabled, so the warm-up must stay silent and then enable them.
    groups[0]->m_Vehicles[0]->m_pSound = &horn;
    groups[0]->m_Vehicles[0]->m_bSoundLooped = false;
    groups[1]->m_Vehicles[0]->m_pSound = &engine;
    // Seeds the CRT source so the number of warm-up updates repeats.
    platform::system::CrtSrand(5);
    const int updates = WarmUpVehicleGroups(groups, nullptr);
    EXPECT_GE(updates, 500);
    EXPECT_LE(updates, 2000);
    EXPECT_EQ(horn.oncePlays + horn.loopedPlays + engine.oncePlays + engine.loopedPlays, 0);
    for (const auto& group : groups)
        EXPECT_TRUE(group->m_Vehicles[0]->m_bSoundEnabled);
    EXPECT_EQ(FindVehicleGroup(groups, "Boat"), groups[1]);
    // The name lookup is case-sensitive.
    EXPECT_EQ(FindVehicleGroup(groups, "boat"), nullptr);
}

TEST_F(VehicleGroups, TheCitysGroupsSkipWhatIsMissing)
{
    {
        LogWatch log;
        // An empty scene with no sounds builds no groups and logs that the centre object is
        // missing.
        EXPECT_TRUE(BuildVehicleGroups(*code.scene, &tuning, {}).empty());
        EXPECT_TRUE(log.Has("has no Boats_center_01"));
    }
    tuning.Get("Vehicles.Boat.Dummy_Boat_01.Speed", 5);
    code.Add("Boats_center_01");
    code.Add("Dummy_Liner_01");
    code.Add("Dummy_Yacht_02");
    code.Add("Dummy_Boat_01");
    // A single marker makes a spline path of length zero.
    code.Add("Instance1#Boat_path_01", 30, 40, 0);  // a path of one marker
    FakeSound horn, engine;
    const auto groups = BuildVehicleGroups(*code.scene, &tuning, {.liner = &horn, .boat = &engine});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->m_Name, "Liner");
    // This test never seeds PathCount, so the arc count comes from the code's default.
    EXPECT_EQ(groups[0]->m_Paths.size(), 1u) << "the code's default arc count";
    EXPECT_FALSE(groups[0]->m_Vehicles[0]->m_bSoundLooped);
    EXPECT_EQ(groups[1]->m_Name, "Yachts");
    EXPECT_EQ(groups[1]->m_Vehicles.size(), 1u);
    EXPECT_EQ(groups[1]->m_Paths.size(), 3u);
    const auto boat = FindVehicleGroup(groups, "Boat");
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(boat->m_Paths[0]->GetLength(), 0);
    EXPECT_EQ(FindVehicleGroup(groups, "Plane"), nullptr);
    WarmUpVehicleGroups(groups, nullptr);
    for (int frame = 0; frame < 600; ++frame)
        for (const auto& group : groups)
            group->Update(nullptr, 1.0f);
    // After 600 one-second frames, the boat on the zero-length path is inactive.
    EXPECT_FALSE(boat->m_Vehicles[0]->m_bActive) << "a run on a path without length ends at its first step";
    EXPECT_FALSE(engine.playing) << "the engine stops with the run";
}

}  // namespace
