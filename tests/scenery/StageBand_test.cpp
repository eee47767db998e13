// The band on the stage: its members and heads on a small scene, and the restart after a camera
// switch with fake music tracks (when it happens, the draws in order, the tempo and the start).
#include "Scene/SceneTestSupport.h"
#include "Utils/Timer.h"
#include "platform/system/CrtRand.h"
#include "scenery/StageBand.h"

#include <cmath>

namespace {

using namespace SceneTest;

// A track whose state the tests set and read: stops counts each StopAndRewind, and playedFrom
// keeps the last position passed to PlayLoopedFrom.
class FakeTrack : public IStageTrack {
public:
    explicit FakeTrack(float length) : length(length) {}
    bool IsPlaying() override { return playing; }
    void StopAndRewind() override
    {
        playing = false;
        ++stops;
    }
    float GetLengthSeconds() override { return length; }
    // Every track reports a range of 40, which is the limit the restart cases test: a camera 40
    // from the stage still hears the music, and one at 41 does not.
    float GetMaxDistance() override { return 40.0f; }
    void PlayLoopedFrom(float seconds) override
    {
        playing = true;
        playedFrom = seconds;
    }

    float length;
    bool playing = false;
    int stops = 0;
    // -1 means PlayLoopedFrom has not been called yet, so a test can tell an untouched track from
    // one started at 0.
    float playedFrom = -1.0f;
};

// Builds an object with two translation keys that rise one unit over 5300, so it has an animation
// for the band's Init to start.
ObjectDesc Dancing(const std::string& name, const std::string& parent)
{
    return ObjectDesc{.name = name,
                      .parent = parent,
                      .keys = {Key{0, Translation(0, 0, 0)}, Key{5300, Translation(0, 0, 1)}},
                      .animTimeEnd = 5300};
}

class BandTest : public SceneFixture {
protected:
    BandTest()
    {
        // The global timer starts at zero, so the animation states the tests read begin from a
        // known clock.
        GetGlobalTimer()->SetTime(0.0f);
        PackBuilder pack;
        pack.AddMaterial({.name = "Skin"});
        pack.AddGeomObject(Box(At("Dummy_music_stage_01", 0, 0, 0), "Skin"));
        // The guitarist: body, head, and a geometry view-direction dummy under the head.
        pack.AddGeomObject({.object = Dancing("Unit_band_guitar_01_dummy", "")});
        pack.AddGeomObject(Box(Dancing("Unit_band_guitar_01", "Unit_band_guitar_01_dummy"), "Skin"));
        pack.AddGeomObject({.object = At("Unit_band_guitar_01_head", 0, 0, 1.6f, "Unit_band_guitar_01")});
        pack.AddGeomObject({.object = At("Unit_band_guitar_01_viewdirection_dummy", 0, 1, 0, "Unit_band_guitar_01_head")});
        // The drummer's view-direction dummy is a light, not geometry.
        pack.AddGeomObject({.object = Dancing("Unit_band_drums_02_dummy", "")});
        pack.AddGeomObject(Box(Dancing("Unit_band_drums_02", "Unit_band_drums_02_dummy"), "Skin"));
        pack.AddGeomObject({.object = At("Unit_band_drums_02_head", 0, 0, 1.6f, "Unit_band_drums_02")});
        pack.AddLight({.object = At("Unit_band_drums_02_viewdirection_dummy", 0, 1, 0, "Unit_band_drums_02_head")});
        // Not a member: no number before "_dummy".
        pack.AddGeomObject({.object = Dancing("Unit_band_stagehand_dummy", "")});
        Load("vellmoor.sss", pack);
        // The root is updated after loading and before band.Init, so Init finds the loaded
        // hierarchy already updated.
        scene->m_pRoot->Update();
        // The callback records each visited object's name in order before preparing it. The member
        // test reads the last three names in this list.
        band.Init(*scene, tuning, [this](Object* object, Object*& viewDirection) {
            visited.push_back(object->GetName());
            PrepareBandObject(object, viewDirection, nullptr);
        });
    }
    // Clear runs in the destructor before the fixture's scene is released, so the modifiers the
    // band put on heads are removed first.
    ~BandTest() override { band.Clear(); }

    Object* Get(const std::string& name) const { return scene->GetObject(name, Object::kAny); }

    TuningControl tuning;
    CStageBand band;
    std::vector<std::string> visited;
};

TEST(BandTempo, TrackTempoAndTheDanceStartOfAMusicPosition)
{
    // Track 0 has a tempo of its own. Indexes 1 and 7 both give 1.124.
    EXPECT_FLOAT_EQ(BandTempo(0), 1.195f);
    EXPECT_FLOAT_EQ(BandTempo(1), 1.124f);
    EXPECT_FLOAT_EQ(BandTempo(7), 1.124f);
    struct Case {
        float seconds, tempo, startMs;
    };
    const Case cases[] = {
        {6.0f, 1.195f, 1836.7f},         // 7.17 s of dance is one 5.333 s period and 1.8367 s
        {0.0f, 1.124f, 0.0f},            // the start of the music is the start of the loop
        {4.74f, 1.124f, 5327.8f},        // just short of one whole period
        {4.75f, 1.124f, 5.7f},           // just past it: the loop starts again
    };
    // Each expected start is seconds × tempo, wrapped into the 5.333 s loop and given in ms. For
    // example, 4.75 × 1.124 = 5.339 s, and 5.339 − 5.3333 leaves 5.7 ms. The tolerance is 0.3 ms.
    for (const Case& c : cases)
        EXPECT_NEAR(BandDanceStartMs(c.seconds, c.tempo), c.startMs, 0.3f) << c.seconds << " s at " << c.tempo;
}

TEST_F(BandTest, MembersDanceAndOnlyAGeometryViewDirectionGetsAHead)
{
    std::vector<std::string> members;
    for (const Object* member : band.GetMembers())
        members.push_back(member->GetName());
    // The stagehand dummy is not in the list because it has no number before "_dummy". The drummer
    // is listed before the guitarist.
    EXPECT_EQ(members, (std::vector<std::string>{"Unit_band_drums_02_dummy", "Unit_band_guitar_01_dummy"}));
    for (const Object* member : band.GetMembers())
        EXPECT_TRUE(member->IsAnimationStarted(true)) << member->GetName();

    // The children of a member first, then the deeper objects; the member itself never.
    const std::vector<std::string> guitar(visited.end() - 3, visited.end());
    EXPECT_EQ(guitar, (std::vector<std::string>{"Unit_band_guitar_01", "Unit_band_guitar_01_head",
                                                "Unit_band_guitar_01_viewdirection_dummy"}));
    // The guitarist's view-direction dummy is geometry, so its head gets exactly one pending
    // modifier.
    EXPECT_EQ(Get("Unit_band_guitar_01_head")->m_PendingModifiers.size(), 1u);
    EXPECT_TRUE(Get("Unit_band_drums_02_head")->m_PendingModifiers.empty()) << "a light is not a head";

    band.Clear();
    EXPECT_TRUE(Get("Unit_band_guitar_01_head")->m_PendingModifiers.empty()) << "taken off before the scene goes";
}

TEST_F(BandTest, RestartsOnlyWhenTheMusicCannotBeHeard)
{
    struct Case {
        const char* what;
        bool playing;
        D3DXVECTOR3 camera;
        bool withStage;
        int tracks;
        CStageBand::Restart result;
    };
    // Only funk2 is ever playing. The stage is at the origin, so each camera's y value is its
    // distance from the stage, compared against the tracks' range of 40.
    const Case cases[] = {
        {"playing, camera at 40 of the stage", true, {0, 40, 0}, true, 2, CStageBand::Restart::kMusicHeard},
        {"playing, camera at 41", true, {0, 41, 0}, true, 2, CStageBand::Restart::kRestarted},
        {"silent, camera at the stage", false, {0, 1, 0}, true, 2, CStageBand::Restart::kRestarted},
        {"no stage", false, {0, 1, 0}, false, 2, CStageBand::Restart::kNothingToPlay},
        {"no music", false, {0, 1, 0}, true, 0, CStageBand::Restart::kNothingToPlay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTrack funk1(200), funk2(180);
        funk2.playing = c.playing;
        std::vector<IStageTrack*> tracks{&funk1, &funk2};
        // With a count of 0 both pointers are dropped, which gives the "no music" case. With 2
        // both tracks stay.
        tracks.resize(static_cast<size_t>(c.tracks));
        const Object* stage = c.withStage ? Get("Dummy_music_stage_01") : nullptr;
        EXPECT_EQ(band.RestartAfterSwitch(tracks, stage, c.camera), c.result);
        const bool restarted = c.result == CStageBand::Restart::kRestarted;
        // A restart stops every track (two here), and no other outcome stops any.
        EXPECT_EQ(funk1.stops + funk2.stops, restarted ? 2 : 0);
        // After a restart some track plays. Otherwise the tracks keep their state, so only funk2's
        // own flag decides.
        EXPECT_EQ(funk1.playing || funk2.playing, restarted || c.playing);
    }
}

TEST_F(BandTest, TheTrackIsDrawnBeforeItsPositionAndTheDanceFollowsIt)
{
    // The test makes the same two CRT draws the band makes from the same seed. The first, taken %
    // 2, picks the track. The second scales the track's length by draw / 32767. For example, a
    // draw of 16384 on the 180 s track gives about 90.0 s.
    for (uint32_t seed : {1u, 5u, 77u, 1234u}) {
        SCOPED_TRACE(seed);
        platform::system::CrtSrand(seed);
        const int trackDraw = platform::system::CrtRand();
        const int positionDraw = platform::system::CrtRand();
        const size_t index = static_cast<size_t>(trackDraw) % 2;
        FakeTrack funk1(200), funk2(180);
        const float length = index == 0 ? 200.0f : 180.0f;
        const float offset = static_cast<float>(positionDraw) * length / 32767.0f;

        // Reseeding replays the same sequence for RestartAfterSwitch. The camera is at distance
        // 100, past the range of 40, so a restart is expected.
        platform::system::CrtSrand(seed);
        GetGlobalTimer()->SetTime(0.0f);
        ASSERT_EQ(band.RestartAfterSwitch({&funk1, &funk2}, Get("Dummy_music_stage_01"), {0, 100, 0}),
                  CStageBand::Restart::kRestarted);
        FakeTrack& played = index == 0 ? funk1 : funk2;
        EXPECT_TRUE(played.playing);
        EXPECT_NEAR(played.playedFrom, offset, 1e-3f);
        EXPECT_EQ(band.m_LastTrack, index);
        const float tempo = index == 0 ? 1.195f : 1.124f;
        EXPECT_FLOAT_EQ(band.m_LastTempo, tempo);
        for (Object* member : band.GetMembers()) {
            EXPECT_FLOAT_EQ(member->m_AnimTimer.GetSpeed(), tempo);
            // Each member's animation runs at the track's tempo, starting at offset × tempo
            // wrapped into the 5.333 s loop.
            EXPECT_NEAR(member->m_AnimTimer.GetTime(), std::fmod(offset * tempo, 5.3333335f), 1e-3);
        }
    }
}

}  // namespace
