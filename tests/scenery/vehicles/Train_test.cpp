// The train: track maths, construction on a scene pack (names, coupling, clones, shared glass,
// wheels), bad input, and a deterministic six-hour run with the shipped tuning.

#include "scenery/vehicles/Train.h"

#include "scenery/vehicles/TrainTestSupport.h"
#include "scenery/vehicles/VehicleTestSupport.h"

#include <cmath>

namespace {

using train_test::TrainPack;
using train_test::TrainPackOptions;
using vehicle_test::FakeSound;

// The shipped arc's radius. Over 240 degrees the arc length is 139.91 * 4.18879 ≈ 586.05.
constexpr float kRadius = 139.91f;

// SetUp starts the seeded 0.04 s clock. Build loads the train pack, updates the scene once and
// builds the train; Find looks up an object by name.
class Trains : public SceneTest::SceneFixture {
protected:
    void SetUp() override { train_test::StartTestingClock(); }
    void TearDown() override { SetTimerMode(0); }

    std::shared_ptr<CTrain> Build(const TrainPackOptions& options = {})
    {
        Load("train.sss", TrainPack(options));
        scene->Update();
        return BuildSceneTrain(*scene);
    }
    GeomObject* Find(const std::string& name) { return scene->GetGeomObject(name); }
};

TEST(TrainTrack, ShippedArcLengthEndsAndTangents)
{
    CTrain::ArcPath track;
    track.centerX = -165.26f;
    track.centerY = 88.1523f;
    track.centerZ = 12.5401f;
    track.radius = kRadius;
    track.startAngle = 0;
    track.endAngle = 240 * 0.017453292f;
    const float length = track.GetLength();
    EXPECT_NEAR(length, 586.05f, 0.01f);
    const D3DXVECTOR3 centre(-165.26f, 88.1523f, 12.5401f);
    struct Case {
        const char* what;
        float distance;
        bool reverse;
        D3DXVECTOR3 position;
        D3DXVECTOR3 tangent;
        bool atEnd;
    };
    // Position on the arc is centre + R * (sin a, cos a, 0). Its forward tangent is R * (cos a,
    // -sin a, 0), with length R, not 1.
    const float s = std::sin(240 * 0.017453292f), c = std::cos(240 * 0.017453292f);
    // A negative distance clamps to the start and anything at or past the length clamps to the end
    // with atEnd set. Reversed runs start at the end angle with the tangent negated.
    const Case cases[] = {
        {"start, forward: due +y", 0, false, centre + D3DXVECTOR3(0, kRadius, 0), {kRadius, 0, 0}, false},
        {"negative distance", -5, false, centre + D3DXVECTOR3(0, kRadius, 0), {kRadius, 0, 0}, false},
        {"start, reversed: end angle", 0, true, centre + D3DXVECTOR3(s, c, 0) * kRadius, {-c * kRadius, s * kRadius, 0}, false},
        {"whole length, forward", length, false, centre + D3DXVECTOR3(s, c, 0) * kRadius, {c * kRadius, -s * kRadius, 0}, true},
        {"whole length, reversed", length, true, centre + D3DXVECTOR3(0, kRadius, 0), {-kRadius, 0, 0}, true},
        {"beyond", 2 * length, false, centre + D3DXVECTOR3(s, c, 0) * kRadius, {c * kRadius, -s * kRadius, 0}, true},
    };
    for (const Case& k : cases) {
        const CTrain::TrackPoint p = track.GetPoint(k.distance, k.reverse);
        const D3DXVECTOR3 offPosition = p.position - k.position, offTangent = p.tangent - k.tangent;
        EXPECT_NEAR(D3DXVec3Length(&offPosition), 0, 0.01f) << k.what;
        EXPECT_NEAR(D3DXVec3Length(&offTangent), 0, 0.01f) << k.what;
        EXPECT_EQ(p.atEnd, k.atEnd) << k.what;
    }
}

TEST_F(Trains, BuildsNamedCoupledUnitsWithClonedCarriagesAndSharedGlass)
{
    auto train = Build();
    ASSERT_NE(train, nullptr);
    CTrain::Locomotive& loco = *train->m_pLocomotive;
    EXPECT_EQ(loco.m_Id, "Loco_01_01");
    // Only the carriages, which are clones, get a suffix; the locomotive's is empty.
    EXPECT_EQ(loco.m_Suffix, "");
    EXPECT_EQ(loco.m_pBackDummy, Find("Dummy_Loco_01_01_back"));
    EXPECT_EQ(loco.m_pFrontTruck, Find("Loco_01_01_cart_01"));
    // Diameters are measured as twice the half extents, 0.4 and 0.8.
    EXPECT_NEAR(loco.m_WheelDiameter, 0.8f, 1e-5f);
    EXPECT_NEAR(loco.m_BigWheelDiameter, 1.6f, 1e-5f);
    EXPECT_EQ(loco.m_SmallWheels, (std::set<GeomObject*>{Find("Loco_01_01_wheel_01"), Find("Loco_01_01_wheel_03")}));
    EXPECT_EQ(loco.m_SmokeDummies.size(), 2u);
    ASSERT_NE(train->m_pTender, nullptr);
    EXPECT_EQ(train->m_pTender->m_Id, "Tender_01_01");
    EXPECT_EQ(train->m_pTender->m_pRoot->GetParent(), loco.m_pBackDummy);
    // The tender's back dummy sits 6 + 4 = 10 behind the locomotive root.
    EXPECT_NEAR(train->m_CouplingLength, 10, 1e-4f) << "locomotive root to the tender's back dummy";

    ASSERT_EQ(train->m_Carriages.size(), 3u);
    EXPECT_FALSE(Find("Dummy_Passcarriage_01_01_front")->m_bVisible) << "the template is hidden";
    const char* names[] = {"FirstCarriage", "Carriage", "Carriage"};
    const char* suffixes[] = {"_01", "_02", "_03"};
    // The chain starts at the tender's back dummy, and each carriage hangs under the back dummy of
    // the one before.
    Object* parent = train->m_pTender->m_pBackDummy;
    Material* glass = scene->GetMaterial("Train_glass_01");
    for (std::size_t i = 0; i < 3; ++i) {
        const CTrain::Carriage& carriage = *train->m_Carriages[i];
        EXPECT_EQ(carriage.m_Name, names[i]);
        EXPECT_EQ(carriage.m_Id, "Passcarriage_01_01");
        EXPECT_EQ(carriage.m_Suffix, suffixes[i]);
        // Clone roots take the template's name plus the carriage's suffix.
        EXPECT_EQ(carriage.m_pRoot->GetName(), std::string("Dummy_Passcarriage_01_01_front") + suffixes[i]);
        EXPECT_TRUE(carriage.m_pRoot->m_bVisible);
        EXPECT_EQ(carriage.m_pRoot->GetParent(), parent) << "coupled to the unit before";
        ASSERT_NE(carriage.m_pBody, nullptr);
        EXPECT_EQ(carriage.m_pBody->GetMesh(0)->GetMaterial(), glass) << "clone glass shares the scene's";
        EXPECT_NEAR(carriage.m_WheelDiameter, 0.76f, 1e-5f);
        parent = carriage.m_pBackDummy;
    }
    // Three carriages together span 42.
    EXPECT_NEAR(train->m_CarriagesLength, 42, 1e-3f);
    // Every object the train collects carries at least one mesh.
    for (GeomObject* object : train->CollectObjects())
        EXPECT_GT(object->GetNumMeshes(), 0u) << object->GetName();
}

TEST_F(Trains, WheelsTurnAtTheRollingSpeedAndCarriagesSwayOnlyWhenMoving)
{
    auto train = Build();
    ASSERT_NE(train, nullptr);
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText(train_test::ShippedTuningText()));
    train->Init(&tuning, "Vehicles.Train");
    CTrain::Locomotive& loco = *train->m_pLocomotive;
    EXPECT_FLOAT_EQ(loco.m_WheelDiameter, 0.808225f) << "the tuned diameter replaces the measured one";
    loco.SetSpeed(3.1f);
    // The wheel animation runs at speed / (π * d), one animation second per turn: 3.1 / (π *
    // 0.808225) ≈ 1.22.
    EXPECT_NEAR(Find("Loco_01_01_wheel_03")->m_AnimTimer.GetSpeed(), 3.1f / (3.14159265f * 0.808225f), 1e-4f);
    // The big wheel's tuned diameter 1.66264 likewise replaces the measured 1.6.
    EXPECT_NEAR(Find("Loco_01_01_bigwheel_01")->m_AnimTimer.GetSpeed(), 3.1f / (3.14159265f * 1.66264f), 1e-4f);

    CTrain::Carriage& carriage = *train->m_Carriages[0];
    carriage.SetSpeed(0);
    for (int i = 0; i < 50; ++i) {
        GetGlobalTimer()->Update();
        EXPECT_EQ(carriage.m_Sway.Evaluate(), D3DXVECTOR3(0, 0, 0)) << "no sway at rest";
    }
    carriage.SetSpeed(3.1f);
    float largest = 0;
    for (int i = 0; i < 200; ++i) {
        GetGlobalTimer()->Update();
        largest = std::max(largest, std::fabs(carriage.m_Sway.Evaluate().x));
    }
    EXPECT_GT(largest, 0.0f);
    // The bound allows x sway up to speed times 0.005, plus 1%.
    EXPECT_LE(largest, 3.1f * 0.005f * 1.01f);
}

TEST_F(Trains, BadInputIsSkippedOrLoggedWithoutACrash)
{
    {
        LogWatch log;
        // Without a locomotive no train is built, and the missing dummy is logged.
        EXPECT_EQ(Build({.locomotive = false}), nullptr);
        EXPECT_TRUE(log.Has("has no Dummy_Loco_01_01"));
    }
    // A fresh scene, so the second pack does not load on top of the first.
    scene = std::make_unique<Scene>(holder.device);
    {
        LogWatch log;
        auto train = Build({.tenderBackDummy = false, .carriageBackDummy = false});
        ASSERT_NE(train, nullptr);
        // Without the tender's back dummy the coupling length is 0.
        EXPECT_EQ(train->m_CouplingLength, 0);
        EXPECT_TRUE(log.Has("no back dummy"));
        ASSERT_EQ(train->m_Carriages.size(), 3u);
        for (const auto& carriage : train->m_Carriages)
            EXPECT_EQ(carriage->m_pRoot->GetParent(), scene->m_pRoot) << "uncoupled: stays where the scene put it";
        TuningControl tuning;
        train->Init(&tuning, "Vehicles.Train");
        // An empty tuning store and a hundred frames must not crash.
        for (int i = 0; i < 100; ++i) {
            train->Update();
            GetGlobalTimer()->Update();
        }
    }
}

// ---- The six-hour run ------------------------------------------------------------------------------

struct Transition {
    // The frame on which the state changed, and the states before and after.
    int64_t frame;
    int32_t from;
    int32_t to;
};

class TrainSoak : public Trains {
protected:
    void Start(const std::string& extraTuning = {})
    {
        train = Build();
        ASSERT_NE(train, nullptr);
        // Extra tuning lines are appended after the shipped file's text.
        ASSERT_TRUE(tuning.LoadFromText(train_test::ShippedTuningText() + extraTuning));
        train->Init(&tuning, "Vehicles.Train");
        train->m_pSteamSound = &steam;
        train->m_pWheelsSound = &wheels;
        train->m_pIdleSound = &idle;
        // The idle sound's range starts at 0; the zero-speed test later expects it to match the
        // steam sound's.
        idle.maxDistance = 0;
        train->m_HornSelector.Add(&horns[0]);
        train->m_HornSelector.Add(&horns[1]);
    }
    // The sum of both horns' plays, so a change between frames means one horn played.
    int Horns() const { return horns[0].oncePlays + horns[1].oncePlays; }
    static bool Finite(const D3DXMATRIX& m)
    {
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite(static_cast<const float*>(m)[i]))
                return false;
        return true;
    }

    std::shared_ptr<CTrain> train;
    TuningControl tuning;
    FakeSound steam, wheels, idle;
    FakeSound horns[2];
};

TEST_F(TrainSoak, SixHoursOfIdenticalCyclesWithExactStopsHornsAndSounds)
{
    Start();
    // Six hours at 25 frames a second (0.04 s each) is 540000 frames.
    const int64_t frames = 6 * 3600 * 25;
    std::vector<Transition> transitions;
    int hornsThisRun = 0;
    int stopsForward = 0, stopsReversed = 0;
    int departureHorns = 0, signalHorns = 0;
    for (int64_t frame = 0; frame < frames; ++frame) {
        const int32_t state = train->m_State;
        const int horns = Horns();
        const float clockBefore = static_cast<float>(train->m_Clock.GetTime());
        train->Update();
        if (train->m_State != state)
            transitions.push_back({frame, state, train->m_State});
        // Leaving the end wait starts a new run, so the horn count for the run starts again.
        if (state == CTrain::kWaitingAtEnd && train->m_State != state)
            hornsThisRun = 0;
        if (Horns() != horns) {
            ++hornsThisRun;
            // A horn while standing is the departure horn, due when the train clock reaches 119 s.
            // Any other horn is a signal horn within 50.2 of the stop target.
            if (state == CTrain::kStanding) {
                ++departureHorns;
                EXPECT_NEAR(clockBefore, 119.0f, 0.05f) << "departure horn at frame " << frame;
            } else {
                ++signalHorns;
                EXPECT_LE(std::fabs(train->GetStopTarget() - train->m_Position), 50.2f) << "signal horn at " << frame;
            }
            EXPECT_LE(hornsThisRun, 2) << "at frame " << frame;
        }
        if (state != CTrain::kStanding && train->m_State == CTrain::kStanding) {
            // Every arrival at standing must end within 0.3 of the stop target.
            EXPECT_NEAR(train->m_Position, train->GetStopTarget(), 0.3f) << "stop at frame " << frame;
            (train->m_bReversed ? stopsReversed : stopsForward)++;
        }
        // Running sounds follow the speed (waiting at the end keeps the last frame's state).
        if (train->m_State != CTrain::kWaitingAtEnd || state != CTrain::kWaitingAtEnd) {
            const float speed = train->m_Speed;
            if (speed < 0.1f) {
                ASSERT_FALSE(steam.playing || wheels.playing) << "sound below 0.1 at frame " << frame;
            } else {
                ASSERT_TRUE(steam.playing && wheels.playing) << "silent at speed " << speed << " frame " << frame;
                // The frequency is 44100 * speed * 0.2, truncated: speed 3 gives 26460, and the
                // wheels' factor 0.3 gives 39690.
                ASSERT_EQ(steam.frequency, static_cast<uint32_t>(44100.0 * speed * 0.2f)) << frame;
                ASSERT_EQ(wheels.frequency, static_cast<uint32_t>(44100.0 * speed * 0.3f)) << frame;
            }
        }
        ASSERT_TRUE(std::isfinite(train->m_Position) && std::isfinite(train->m_Speed)) << frame;
        ASSERT_TRUE(Finite(train->m_pLocomotive->m_pRoot->m_LocalMatrix)) << frame;
        GetGlobalTimer()->Update();
    }
    EXPECT_GE(stopsForward, 10);
    EXPECT_GE(stopsReversed, 10);
    // The run may end after a stop but before its departure horn, so one horn fewer than stops is
    // allowed.
    EXPECT_GE(departureHorns, stopsForward + stopsReversed - 1) << "one departure horn a stop";
    EXPECT_LE(departureHorns, stopsForward + stopsReversed);
    EXPECT_GE(signalHorns, departureHorns);
    // A cycle is two runs of five transitions each; every cycle repeats the first frame for frame.
    ASSERT_GE(transitions.size(), 40u);
    // Transition i + 10 must repeat transition i's state and its gap from the transition before. i
    // starts at 1 because the gap needs a previous transition.
    for (std::size_t i = 1; i + 10 < transitions.size(); ++i) {
        EXPECT_EQ(transitions[i + 10].frame - transitions[i + 9].frame, transitions[i].frame - transitions[i - 1].frame) << i;
        EXPECT_EQ(transitions[i + 10].to, transitions[i].to) << i;
    }
}

TEST_F(TrainSoak, ZeroSpeedOrDecelerationNeverGivesNaN)
{
    struct Case {
        const char* what;
        const char* tuning;
    };
    const Case cases[] = {{"deceleration 0", "Vehicles.Train.Deceleration 0\n"}, {"speed 0", "Vehicles.Train.Speed 0\n"}};
    for (const Case& c : cases) {
        // Each case starts over with no train, a new scene, the clock at 0 and fresh fake sounds,
        // so nothing carries over from the previous case.
        train.reset();
        scene = std::make_unique<Scene>(holder.device);
        GetGlobalTimer()->SetTime(0.0f);
        steam = wheels = idle = FakeSound{};
        Start(c.tuning);
        std::set<int32_t> states;
        int ends = 0;
        for (int64_t frame = 0; frame < 3600 * 25; ++frame) {
            const int32_t state = train->m_State;
            train->Update();
            states.insert(train->m_State);
            // Counts each entry into the end wait, not the frames spent in it.
            ends += state != CTrain::kWaitingAtEnd && train->m_State == CTrain::kWaitingAtEnd;
            ASSERT_TRUE(std::isfinite(train->m_Position) && std::isfinite(train->m_Speed)) << c.what << frame;
            ASSERT_TRUE(Finite(train->m_pLocomotive->m_pRoot->m_LocalMatrix)) << c.what << frame;
            ASSERT_TRUE(std::isfinite(idle.minDistance) && std::isfinite(idle.maxDistance)) << c.what << frame;
            GetGlobalTimer()->Update();
        }
        // With zero speed or zero deceleration the train never brakes or stands, in either case.
        EXPECT_FALSE(states.count(CTrain::kBraking) || states.count(CTrain::kStanding)) << c.what << ": no stop";
        if (std::string(c.what) == "speed 0") {
            EXPECT_EQ(train->m_Position, 0) << "stands";
            EXPECT_EQ(idle.maxDistance, steam.maxDistance) << "idle hiss at full range";
        } else {
            EXPECT_GE(ends, 2) << "runs end to end";
        }
    }
}

}  // namespace
