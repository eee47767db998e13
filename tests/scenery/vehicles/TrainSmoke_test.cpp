// The train's smoke: a system per smoke dummy with its tuning names, the blend of the tunnel and
// open-air options by distance and speed, and drawing at the frame.

#include "scenery/vehicles/Train.h"

#include "scenery/vehicles/TrainTestSupport.h"
#include "support/LogCount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using train_test::TrainPack;

// A 2 x 2 32-bit TGA with alpha, enough for the smoke texture.
void WriteSmokeTexture(const std::filesystem::path& path)
{
    // Fixed 18-byte header written as-is before the pixels.
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // Four pixels of four bytes each make up the whole 2 x 2 image body.
    for (int i = 0; i < 4; ++i)
        out.write("\x80\x80\x80\xFF", 4);
}

// SetUp starts the 0.04 s testing clock with a fixed seed; TearDown drops the train before
// switching the timer back to mode 0.
class TrainSmoke : public SceneTest::SceneFixture {
protected:
    void SetUp() override { train_test::StartTestingClock(); }
    void TearDown() override
    {
        train.reset();
        SetTimerMode(0);
    }
    // Writes the texture when asked and copies the shipped smoke effect description next to the
    // pack. It then loads the train pack, updates the scene once and builds the train from it.
    void Build(bool withTexture)
    {
        if (withTexture)
            WriteSmokeTexture(dir / "SmokeParticle.tga");
        std::filesystem::copy_file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/SmokeParticles.xml",
                                   dir / "SmokeParticles.xml");
        Load("train.sss", TrainPack());
        scene->Update();
        train = BuildSceneTrain(*scene);
        ASSERT_NE(train, nullptr);
    }
    std::shared_ptr<CTrain> train;
    TuningControl tuning;
};

TEST(TrainSmokeNames, TheSecondNumberOfTheDummyNamesTheTuning)
{
    struct Case {
        const char* dummy;
        const char* prefix;  // null: no tuning
    };
    const Case cases[] = {{"Dummy_train_smoke_01_01", "Vehicles.Train.Smoke01"},
                          {"Dummy_train_smoke_02_07", "Vehicles.Train.Smoke07"},
                          {"Dummy_train_smoke_1_123", "Vehicles.Train.Smoke123"},
                          {"Dummy_train_smoke_01_01_x", nullptr},
                          {"Chimney", nullptr}};
    for (const Case& c : cases) {
        // The prefix takes the dummy's second number exactly as written, so 07 gives Smoke07 and
        // 123 gives Smoke123. A name with anything after that number, or one not following the
        // pattern, gets no tuning.
        const auto prefix = CTrain::SmokeTuningPrefix("Vehicles.Train", c.dummy);
        EXPECT_EQ(prefix.has_value(), c.prefix != nullptr) << c.dummy;
        if (prefix && c.prefix) {
            EXPECT_EQ(*prefix, c.prefix);
        }
    }
}

TEST_F(TrainSmoke, WithoutTheTextureTheLocomotiveStillSmokesAndSaysSoOnce)
{
    Build(false);
    ASSERT_EQ(train->m_pSmokeTexture, nullptr);
    ASSERT_TRUE(tuning.LoadFromText(train_test::ShippedTuningText()));
    // Taking the count first means only the line logged by this Init is counted.
    const size_t before = testing_support::LogCount("no SmokeParticle.tga");
    train->Init(&tuning, "Vehicles.Train");
    EXPECT_EQ(testing_support::LogCount("no SmokeParticle.tga"), before + 1);
    // Both dummies get a system even without the texture.
    ASSERT_EQ(train->m_SmokeEntries.size(), 2u) << "a system per dummy all the same";
    EXPECT_TRUE(tuning.HasParameter("Vehicles.Train.Smoke02.Emitter.Color.r"));
    holder.device->BeginScene();
    for (int frame = 0; frame < 10; ++frame) {
        GetGlobalTimer()->Update();
        // A null camera is accepted; ten frames are enough for particles to appear and be drawn.
        train->RenderSmoke(nullptr);
    }
    holder.device->EndScene();
    for (const auto& entry : train->m_SmokeEntries)
        EXPECT_GT(entry->system->GetParticleCount(), 0u) << "the smoke rises";
    EXPECT_GE(holder.device->Draws().size(), 2u) << "and is drawn";
}

TEST_F(TrainSmoke, EachDummyGetsASystemSortedByNameAndTunedByItsNumber)
{
    Build(true);
    ASSERT_NE(train->m_pSmokeTexture, nullptr);
    auto& dummies = train->m_pLocomotive->m_SmokeDummies;
    ASSERT_EQ(dummies.size(), 2u);
    // Swapping the dummies shows that Init orders the systems by dummy name, not by their order in
    // the locomotive.
    std::swap(dummies[0], dummies[1]);
    train->Init(&tuning, "Vehicles.Train");
    ASSERT_EQ(train->m_SmokeEntries.size(), 2u);
    EXPECT_EQ(train->m_SmokeEntries[0]->system->m_Emitter.m_pSource->GetName(), "Dummy_train_smoke_01_01");
    EXPECT_EQ(train->m_SmokeEntries[1]->system->m_Emitter.m_pSource->GetName(), "Dummy_train_smoke_01_02");
    // Each system gets open-air keys under SmokeNN and tunnel keys under SmokeNN_Inside.
    for (const char* key : {"Vehicles.Train.Smoke01.ParticleLifeTimeFrom", "Vehicles.Train.Smoke02_Inside.ParticleWindSpeed",
                            "Vehicles.Train.Smoke01.Emitter.Color.r", "Vehicles.Train.Smoke02.Emitter.DispersionRadius"})
        EXPECT_TRUE(tuning.HasParameter(key)) << key;
    tuning.Get("Vehicles.Train.Smoke02_Inside.ParticleLifeTimeTo", 0.0f) = 4.5f;
    // The link pushes the changed tuning value into the live entry's inside options without
    // another Init.
    tuning.CallParameterLinks("Vehicles.Train.Smoke02_Inside.ParticleLifeTimeTo");
    EXPECT_EQ(train->m_SmokeEntries[1]->inside.ParticleLifeTimeTo, 4.5f);
}

TEST_F(TrainSmoke, OptionsBlendByDistanceAndSpeed)
{
    Build(true);
    train->Init(&tuning, "Vehicles.Train");
    ASSERT_FALSE(train->m_SmokeEntries.empty());
    CTrain::SmokeEntry& entry = *train->m_SmokeEntries[0];
    // Inside lifetime 2 and outside lifetime 4 make the distance blend visible. Fade 1 on both
    // sides isolates the speed factor.
    entry.inside.ParticleLifeTimeFrom = 2.0f;
    entry.outside.ParticleLifeTimeFrom = 4.0f;
    entry.inside.ParticleEndTransparenceTime = entry.outside.ParticleEndTransparenceTime = 1.0f;
    train->m_pLocomotive->m_LastTrackPoint.tangent = D3DXVECTOR3(1, 0, 0);
    // The track runs along +x, and the smoke centre sits at the origin, so the distance given is
    // the offset along y.
    train->m_SmokeCenter = D3DXVECTOR3(0, 0, 0);
    struct Case {
        const char* what;
        float inner, outer, maximum, speed, distance;
        float lifetime, endFade, wind;
    };
    // Distance 15 between radii 10 and 20 gives weight 0.5, so lifetime 2 + 0.5 * (4 - 2) = 3. The
    // cases fit a speed factor going from 0.5 at standstill to 1 at cruising speed: half speed
    // gives 4 * 0.75 = 3 and fade 0.75. Wind runs from 2 at standstill to 0 at cruising speed. A
    // cruising speed of 0 counts as standing.
    const Case cases[] = {
        {"at the inner radius, full speed: inside", 10, 20, 4, 4, 10, 2, 1, 0},
        {"at the outer radius, full speed: outside", 10, 20, 4, 4, 20, 4, 1, 0},
        {"half-way", 10, 20, 4, 4, 15, 3, 1, 0},
        {"standing: lifetimes and fade-out halved, wind 2", 10, 20, 4, 0, 30, 2, 0.5f, 2},
        {"half speed", 10, 20, 4, 2, 30, 3, 0.75f, 1},
        {"maximum speed 0: standing", 10, 20, 0, 3, 30, 2, 0.5f, 2},
        {"equal radii, on the radius: inside", 10, 10, 4, 4, 10, 2, 1, 0},
        {"equal radii, beyond it: outside", 10, 10, 4, 4, 10.5f, 4, 1, 0},
    };
    for (const Case& c : cases) {
        train->m_SmokeInnerRadius = c.inner;
        train->m_SmokeOuterRadius = c.outer;
        train->m_CruisingSpeed = c.maximum;
        train->m_Speed = c.speed;
        const TParticleOptions o = train->BlendSmokeOptions(entry, D3DXVECTOR3(0, c.distance, 0));
        EXPECT_FLOAT_EQ(o.ParticleLifeTimeFrom, c.lifetime) << c.what;
        EXPECT_FLOAT_EQ(o.ParticleEndTransparenceTime, c.endFade) << c.what;
        EXPECT_FLOAT_EQ(o.ParticleWindSpeed, c.wind) << c.what;
        // The wind blows against the track tangent (1, 0, 0).
        EXPECT_EQ(o.ParticleWindDirectionX, -1.0f) << "against the track's direction";
    }
}

TEST_F(TrainSmoke, TheFrameStepsAndDrawsEverySystem)
{
    Build(true);
    ASSERT_TRUE(tuning.LoadFromText(train_test::ShippedTuningText()));
    train->Init(&tuning, "Vehicles.Train");
    ASSERT_EQ(train->m_SmokeEntries.size(), 2u);
    holder.device->BeginScene();
    for (int frame = 0; frame < 10; ++frame) {
        GetGlobalTimer()->Update();
        // Unlike the texture-less test, this one renders through the scene's active camera.
        train->RenderSmoke(scene->m_pActiveCamera);
    }
    holder.device->EndScene();
    for (const auto& entry : train->m_SmokeEntries)
        EXPECT_GT(entry->system->GetParticleCount(), 0u);
    EXPECT_GE(holder.device->Draws().size(), 2u);
    // With the effect file copied in, no missing-effect line is logged.
    EXPECT_EQ(testing_support::LogCount("no effect \"SmokeParticle\""), 0u);
}

}  // namespace
