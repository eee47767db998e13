// Without a sound device every sound operation fails quietly and the program runs silent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "D3DApplication/Sound/OggStream.h"
#include "D3DApplication/Sound/SoundObject.h"
#include "Foundation/Log.h"

namespace {

// Before any test, points OpenAL Soft at a config file and a driver list that name only a driver
// that does not exist, so no playback device can be opened.
class NoDeviceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string conf = std::string(VELLMOOR_TEST_BINARY_DIR) + "/nodevice.conf";
        // The config is written to the test binary directory; the temporary stream closes it at
        // the end of the statement, before the variables are set.
        std::ofstream(conf) << "[general]\ndrivers = no-such-driver\n";
        ::setenv("ALSOFT_CONF", conf.c_str(), 1);
        ::setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    }
};
// Registered during static initialization; Google Test owns the environment and calls SetUp before
// the first test.
const auto* g_Environment = ::testing::AddGlobalTestEnvironment(new NoDeviceEnvironment);

TEST(SoundWithoutDevice, EverythingFailsQuietlyAndNothingCrashes)
{
    const size_t mark = g_Log.Position();
    // With no driver InitDirectSound returns DSERR_NODRIVER, leaves g_pDS null and logs the
    // reason.
    EXPECT_EQ(InitDirectSound(nullptr), DSERR_NODRIVER);
    EXPECT_EQ(g_pDS, nullptr);
    EXPECT_NE(g_Log.TextSince(mark).find("  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n"),
              std::string::npos);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");

    SoundObject sound;
    // Every SoundObject call fails or reports not playing because there is no interface, and the
    // static helpers must return quietly.
    EXPECT_EQ(sound.Create("any.ogg", 1, true, false), E_FAIL);
    EXPECT_NE(g_Log.TextSince(mark).find("  SoundObject error: No DirectSound interface\n"), std::string::npos);
    EXPECT_EQ(sound.PlayBuffer(true), E_FAIL);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    SoundObject::UpdateAll();
    SoundObject::ToggleMuteAll();

    COggStream stream;
    // The stream's Init succeeds even without a device; only opening the missing file fails, and
    // Play after that plays nothing.
    EXPECT_TRUE(stream.Init());
    EXPECT_FALSE(stream.Open("missing.ogg"));
    stream.Play(false);
    EXPECT_FALSE(stream.IsPlaying());

    CMusicPlayer player;
    // No kind can add a track, and the player's commands on its empty list must return without
    // effect.
    for (int kind : {0, 1, 2})
        EXPECT_FALSE(player.AddTrack("missing", kind));
    player.PlayTrack(false, false);
    player.Update();
    player.TogglePause();
    player.Shutdown();
    ShutdownDirectSound();
}

}  // namespace
