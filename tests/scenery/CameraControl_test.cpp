// Camera groups file and camera control: the grammar, the shipped file, and long seeded runs of
// shots checked against the rules of the selection, the tracking interval and the fade.

#include "Foundation/StringsFile.h"
#include "Scene/Camera.h"
#include "platform/system/CrtRand.h"
#include "scenery/CameraGroupsFile.h"
#include "scenery/VellmoorCameraControl.h"
#include "support/LogCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::LogCount;

TEST(CameraGroupsFile, NumbersAreTheDigitRunsOfALine)
{
    const struct {
        const char* line;
        std::vector<int32_t> numbers;
    } cases[] = {
        {"", {}},
        {"1, 2, 3", {1, 2, 3}},
        {"Start groups: 12,-7 x09", {12, 7, 9}},
        {"a1b22c333", {1, 22, 333}},
        {"99999999999999999999 5", {INT32_MAX, 5}},
    };
    // Digit runs are split by anything else, so "-7" gives 7 and "x09" gives 9. A 20-digit run
    // saturates at INT32_MAX.
    for (const auto& c : cases)
        EXPECT_EQ(ParseIntegerList(c.line), c.numbers) << c.line;
}

TEST(CameraGroupsFile, LinesAreClassifiedByTheirFirstWords)
{
    const CameraGroupsFile file = ParseCameraGroups({
        "# comment 1, 2",
        "",
        "Start groups: 1, 2",
        "Start groups: 2, 4",
        "Reversive groups: 6",
        "Static groups: 7",
        "Cycled groups: 8",
        "Groups with fade: 3",
        "Groups with music: 5",
        " Start groups: 9",      // not in the first column: an exclusion line
        "start groups: 10, 11",  // keywords are case-sensitive
        "12 - 14",
    });
    // Two Start lines merge into one set, so group 2 appears once.
    EXPECT_EQ(file.startGroups, (std::set<int32_t>{1, 2, 4}));
    EXPECT_EQ(file.reversiveGroups, std::set<int32_t>{6});
    EXPECT_EQ(file.staticGroups, std::set<int32_t>{7});
    EXPECT_EQ(file.cycledGroups, std::set<int32_t>{8});
    EXPECT_EQ(file.fadeGroups, std::set<int32_t>{3});
    EXPECT_EQ(file.musicGroups, std::set<int32_t>{5});
    // A line that does not begin with a keyword in the first column, and is neither a comment nor
    // empty, becomes an exclusion line of its numbers. "12 - 14" is two numbers, not a range.
    EXPECT_EQ(file.exclusionLines, (std::vector<std::vector<int32_t>>{{9}, {10, 11}, {12, 14}}));
}

// Reads CameraGroups.txt relative to the working directory. Because the check is an EXPECT, a
// missing file fails the test but the lines that were read are still parsed.
CameraGroupsFile ShippedGroups()
{
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadStringsFile("CameraGroups.txt", lines));
    return ParseCameraGroups(lines);
}

TEST(CameraGroupsFile, TheShippedFileHoldsTheCityGroups)
{
    const CameraGroupsFile file = ShippedGroups();
    EXPECT_EQ(file.startGroups, (std::set<int32_t>{1, 2, 4}));
    EXPECT_EQ(file.fadeGroups, (std::set<int32_t>{1, 2, 3, 4, 8, 10, 12, 14, 15}));
    EXPECT_EQ(file.reversiveGroups, (std::set<int32_t>{6, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(file.staticGroups.empty());
    EXPECT_TRUE(file.cycledGroups.empty());
    EXPECT_EQ(file.exclusionLines,
              (std::vector<std::vector<int32_t>>{{1, 2, 3, 4, 8, 9}, {5, 10, 13, 16}, {6, 7, 11, 15}, {12, 14}}));
}

// A control over cameras made by name, registered as the scene set-up registers them.
struct ShotRig {
    // The debug clock drives the control's shot timing.
    CGlobalDebugTimer clock;
    VellmoorCameraControl control{&clock};
    std::vector<std::unique_ptr<Camera>> cameras;
    // Maps each camera back to its group so that the checks can speak in group numbers.
    std::map<const Camera*, int32_t> groupOf;

    void AddCamera(int32_t group, int32_t kind, float duration)
    {
        // Names are Camera_<group>_<index>; the running index keeps them unique.
        cameras.push_back(std::make_unique<Camera>("Camera_" + std::to_string(group) + "_" +
                                                   std::to_string(cameras.size())));
        groupOf[cameras.back().get()] = group;
        CameraInfo info;
        info.camera = cameras.back().get();
        info.duration = duration;
        info.group = group;
        info.kind = kind;
        // The direction preference comes from CrtRand, so a seeded run repeats exactly.
        info.prefersForward = (platform::system::CrtRand() & 1) != 0;
        control.AddCamera(info);
    }

    // Sixteen groups of two cameras under the given file; a duration 0 ends every shot at once.
    void Build(const CameraGroupsFile& file, float duration = 0.0f)
    {
        // A group's kind is static before reversive before cycled before ordinary.
        for (int32_t group = 1; group <= 16; ++group)
            for (int i = 0; i < 2; ++i)
                AddCamera(group,
                          file.staticGroups.count(group)      ? kCameraStatic
                          : file.reversiveGroups.count(group) ? kCameraReversive
                          : file.cycledGroups.count(group)    ? kCameraCycled
                                                              : kCameraOrdinary,
                          duration);
        // The start list takes zero-based group indices, so group s is s − 1. m_ExclusionTable is
        // indexed the same way.
        for (int32_t s : file.startGroups)
            control.m_StartList.Add(s - 1);
        for (const auto& line : file.exclusionLines)
            control.AddExclusionList(line);
        control.m_FadeGroups = file.fadeGroups;
    }

    // map::at throws if Update returns a camera the rig did not add, for example nullptr or the
    // tracking camera.
    int32_t Shot() { return groupOf.at(control.Update()); }
};

TEST(CameraControl, FirstShotComesFromTheStartGroupsAboutEquallyOften)
{
    const CameraGroupsFile file = ShippedGroups();
    std::map<int32_t, int> firsts;
    // Each of the three start groups should come first 1000 ± 150 times in 3000 runs.
    constexpr int kRuns = 3000;
    // A new seed per run, so the rigs differ only in their draws.
    for (uint32_t seed = 1; seed <= kRuns; ++seed) {
        platform::system::CrtSrand(seed);
        ShotRig rig;
        rig.Build(file);
        ++firsts[rig.Shot()];
    }
    ASSERT_EQ(firsts.size(), 3u);
    for (int32_t group : {1, 2, 4})
        EXPECT_NEAR(firsts[group], kRuns / 3, kRuns / 20) << "group " << group;
}

TEST(CameraControl, TenThousandShotsKeepTheSelectionRules)
{
    const CameraGroupsFile file = ShippedGroups();
    // One fixed seed for a repeatable run of 10000 shots.
    platform::system::CrtSrand(2024);
    ShotRig rig;
    rig.Build(file);
    std::map<int32_t, int> shots;
    int32_t previous = rig.Shot();
    for (int i = 1; i < 10000; ++i) {
        const int32_t group = rig.Shot();
        ++shots[group];
        // A group never follows itself.
        EXPECT_NE(group, previous) << "shot " << i;
        // A group barred after the previous one never follows it.
        EXPECT_EQ(rig.control.m_ExclusionTable[previous - 1].count(group - 1), 0u)
            << group << " after " << previous << " at shot " << i;
        // The counter never goes below −2, that is, never more than two backward shots in a row.
        EXPECT_GE(rig.control.m_RunCounter, -2) << "more than 2 backward shots in a row at shot " << i;
        // Ordinary shots count as forwards without a limit; a reversive shot never runs a fourth one.
        if (file.reversiveGroups.count(group)) {
            EXPECT_LE(rig.control.m_RunCounter, 3) << "a reversive shot ran forwards a fourth time at shot " << i;
        }
        previous = group;
    }
    // All 16 groups get filmed.
    EXPECT_EQ(shots.size(), 16u);
}

TEST(CameraControl, AGroupRepeatsOnlyWhenEveryOtherIsBarred)
{
    platform::system::CrtSrand(5);
    ShotRig rig;
    rig.AddCamera(1, kCameraOrdinary, 0.0f);
    rig.AddCamera(2, kCameraOrdinary, 0.0f);
    // Groups 1 and 2 bar each other, so after the first shot the only choice left is to repeat.
    rig.control.AddExclusionList({1, 2});
    const int32_t first = rig.Shot();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.Shot(), first);
}

TEST(CameraControl, GroupsWithoutCamerasAreNeverDrawn)
{
    platform::system::CrtSrand(9);
    ShotRig rig;
    rig.AddCamera(3, kCameraOrdinary, 0.0f);  // groups 1 and 2 of the moving set stay empty
    rig.AddCamera(5, kCameraOrdinary, 0.0f);
    rig.AddCamera(1, kCameraStatic, 0.0f);    // group 2 of the static set stays empty
    rig.control.m_StartList.Add(1);           // a start group without a camera
    for (int i = 0; i < 50; ++i) {
        const int32_t group = rig.Shot();
        // Only groups with cameras are drawn, the start group 2 included.
        EXPECT_TRUE(group == 1 || group == 3 || group == 5) << group;
    }
}

TEST(CameraControl, WithoutCamerasTheControlKeepsWhatItHasAndLogsOnce)
{
    ShotRig rig;
    // 2000 is above 999 and is logged.
    rig.control.AddExclusionList({1, 2000});
    // A null camera with group 1000 is rejected and adds a second "above 999" log.
    rig.control.AddCamera({nullptr, 1.0f, 1.0f, 1000, 0, kCameraOrdinary, true});
    // The count before the updates, so that only the new log lines are counted.
    const std::size_t logged = LogCount("no grouped camera");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.control.Update(), nullptr);
    // Three empty updates log only once.
    EXPECT_EQ(LogCount("no grouped camera"), logged + 1);
    EXPECT_GE(LogCount("is above 999"), 2u);
    // The null camera was never kept.
    EXPECT_TRUE(rig.control.m_AllCameras.empty());
}

TEST(CameraControl, InitialGroupSetWhileRunningFilmsTheShotAfterNext)
{
    const CameraGroupsFile file = ShippedGroups();
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        platform::system::CrtSrand(seed);
        ShotRig rig;
        rig.Build(file);
        TuningControl tuning;
        // The first registration reads the tuning value; after the change, registering again makes
        // the control pick up 7.
        rig.control.RegisterTuning(tuning);
        for (int i = 0; i < 5; ++i)
            rig.Shot();
        // Get returns a reference, so assigning to it changes the stored value.
        tuning.Get("CameraSelector.InitialCameraGroup", 0.0f) = 7.0f;
        rig.control.RegisterTuning(tuning);
        rig.Shot();  // drawn one shot ahead, before the change
        EXPECT_EQ(rig.Shot(), 7) << "seed " << seed;
    }
}

// The target pick succeeds or fails as `succeeds` says. The camera is always active and its shots
// last `duration`.
struct FakeCustomCamera : VellmoorCameraControl::CustomCamera {
    Camera camera{"Camera_tracking"};
    bool succeeds = true;
    float duration = 0.0f;
    Camera* GetCamera() override { return &camera; }
    bool PickTarget() override { return succeeds; }
    bool IsActive() override { return true; }
    float GetDuration() override { return duration; }
};

// Builds the rig over the shipped groups with a tracking camera due every min to max group shots.
std::shared_ptr<FakeCustomCamera> BuildWithTracking(ShotRig& rig, float minShots, float maxShots)
{
    rig.Build(ShippedGroups());
    auto tracking = std::make_shared<FakeCustomCamera>();
    rig.control.m_pCustomCamera = tracking;
    rig.control.SetTrackingInterval(minShots, maxShots);
    return tracking;
}

// Group shots between tracking shots, in order, over a run of frames.
std::vector<int> GroupShotsBetweenTracking(ShotRig& rig, const Camera* tracking, int frames)
{
    // The first entry counts the group shots before the first tracking shot.
    std::vector<int> runs{0};
    for (int i = 0; i < frames; ++i) {
        // With durations of 0, every Update is a new shot.
        if (rig.control.Update() == tracking)
            runs.push_back(0);
        else
            ++runs.back();
    }
    runs.pop_back();  // the last run is cut short
    return runs;
}

TEST(CameraControl, TrackingShotsComeAfterTheTunedNumberOfGroupShots)
{
    platform::system::CrtSrand(77);
    ShotRig rig;
    auto tracking = BuildWithTracking(rig, 7.0f, 12.0f);
    // 2000 shots give more than 100 runs.
    const std::vector<int> runs = GroupShotsBetweenTracking(rig, &tracking->camera, 2000);
    ASSERT_GT(runs.size(), 100u);
    std::set<int> lengths(runs.begin(), runs.end());
    // Every length from 7 to 12 occurs, and no other.
    EXPECT_EQ(lengths, (std::set<int>{7, 8, 9, 10, 11, 12}));

    // Forced tracking puts a tracking shot after every single group shot.
    rig.control.m_bForceTracking = true;
    const std::vector<int> forced = GroupShotsBetweenTracking(rig, &tracking->camera, 100);
    // The first run began before tracking was forced, so it is left out.
    EXPECT_EQ(std::set<int>(forced.begin() + 1, forced.end()), std::set<int>{1});
}

TEST(CameraControl, AHeldGroupFilmsEveryShotWithItsCamerasInTurnAndNoTrackingShot)
{
    platform::system::CrtSrand(31);
    ShotRig rig;
    auto tracking = BuildWithTracking(rig, 1.0f, 1.0f);
    rig.control.m_HeldGroup = 3;  // not a start group, and barred after itself by the shipped file
    std::set<const Camera*> filmed;
    // With an interval of 1, a tracking shot would otherwise come after every group shot.
    for (int i = 0; i < 40; ++i) {
        Camera* camera = rig.control.Update();
        ASSERT_NE(camera, &tracking->camera) << "shot " << i;
        EXPECT_EQ(rig.groupOf.at(camera), 3) << "shot " << i;
        filmed.insert(camera);
    }
    // Both cameras of group 3 took turns.
    EXPECT_EQ(filmed.size(), 2u);

    // A group the city lacks leaves the choice to the rules.
    ShotRig lacking;
    lacking.Build(ShippedGroups());
    // No camera has group 40, so the hold has nothing to film.
    lacking.control.m_HeldGroup = 40;
    std::set<int32_t> groups;
    for (int i = 0; i < 40; ++i)
        groups.insert(lacking.Shot());
    EXPECT_GT(groups.size(), 8u);
}

TEST(CameraControl, AFailedPickIsLoggedAndGroupShotsGoOn)
{
    ShotRig rig;
    auto tracking = BuildWithTracking(rig, 1.0f, 1.0f);
    // Every target pick fails.
    tracking->succeeds = false;
    const std::size_t logged = LogCount("Tracking camera: can't find suitable target.\n");
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(rig.control.Update(), &tracking->camera);
    // With an interval of 1, at least 8 of the 10 updates try a pick and log the failure.
    EXPECT_GE(LogCount("Tracking camera: can't find suitable target.\n"), logged + 8);
}

TEST(CameraControl, TrackingIntervalTakesBadTunedValuesAsZero)
{
    // Negative and NaN bounds become 0, a minimum above the maximum raises the maximum to it, and
    // huge values saturate at UINT64_MAX.
    const struct {
        float min, max;
        uint64_t wantMin, wantMax;
    } cases[] = {
        {7.0f, 12.0f, 7, 12},
        {-3.0f, 2.0f, 0, 2},
        {NAN, INFINITY, 0, 0},
        {5.0f, 1.0f, 5, 5},
        {1e30f, 1e30f, UINT64_MAX, UINT64_MAX},
        {0.0f, 1e30f, 0, UINT64_MAX},  // the full range: no division by 0
    };
    for (const auto& c : cases) {
        VellmoorCameraControl control;
        // With 3 shots already taken, the next tracking shot lands at least 3 + min shots in,
        // saturating rather than overflowing.
        control.m_ShotsSinceStart = 3;
        control.SetTrackingInterval(c.min, c.max);
        EXPECT_EQ(control.m_IntervalMin, c.wantMin) << c.min << " " << c.max;
        EXPECT_EQ(control.m_IntervalMax, c.wantMax) << c.min << " " << c.max;
        EXPECT_GE(control.m_NextTrackingShot, std::min<uint64_t>(UINT64_MAX, 3 + c.wantMin));
    }
}

TEST(CameraControl, AShotIntoAFadeGroupFadesOutAndTheNextFadesIn)
{
    ShotRig rig;
    // Two cameras whose shots each last 10 s.
    rig.AddCamera(1, kCameraOrdinary, 10.0f);
    rig.AddCamera(2, kCameraOrdinary, 10.0f);
    rig.control.m_StartList.Add(0);
    // Cutting to group 2 fades over a black time of 2 s. The clock runs at half speed, and each
    // step below adds 0.5 s of run time.
    rig.control.m_FadeGroups = {2};
    rig.control.m_BlackTime = 2.0f;
    rig.clock.SetSpeed(0.5f);
    // (time in the run, shot's group, fade); shots: group 1 from 0 to 10, group 2 from 10 to 20.
    const struct {
        float time;
        int32_t group;
        float fade;
    } frames[] = {
        {0.0f, 1, 1.0f},    {1.0f, 1, 1.0f},   {8.0f, 1, 1.0f},  {9.0f, 1, 0.5f},
        {9.5f, 1, 0.1464f}, {10.0f, 2, 0.0f},  {11.0f, 2, 0.5f}, {12.0f, 2, 1.0f},
        {19.0f, 2, 1.0f},   {20.0f, 1, 1.0f},
    };
    // The fade holds at 1 until 8, falls to 0 at the cut at 10 (0.5 at 9), rises back to 1 by 12,
    // and group 1 at 20 gets no fade.
    float now = 0.0f;
    for (const auto& f : frames) {
        // Steps the clock and the control in 0.5 s steps up to the time of the next row.
        while (now < f.time - 0.01f) {
            rig.clock.Update();
            now += 0.5f;
            rig.Shot();
            rig.control.GetFadeFactor();
        }
        EXPECT_EQ(rig.Shot(), f.group) << "at " << f.time;
        EXPECT_NEAR(rig.control.GetFadeFactor(), f.fade, 1e-3f) << "at " << f.time;
    }
}

}  // namespace
