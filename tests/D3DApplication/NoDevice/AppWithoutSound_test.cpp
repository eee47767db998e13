// The application without a sound device: a warning, sound and music switched off for the run,
// and every sound operation of the application still safe.
#include "D3DApplication/Shell/ShellTestDirs.h"
#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/StandInScene.h"
#include "Foundation/Log.h"

#include <gtest/gtest.h>

namespace {

// Counts occurrences of what in text; the search resumes one character after each hit, so
// overlapping matches are counted too.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(AppWithoutSoundDevice, WarnsSwitchesSoundOffAndRunsSilent)
{
    struct Case {
        int disableSound, disableMusic;
        size_t warnings;
        int storedSound, storedMusic;
    } cases[] = {{0, 0, 2, 1, 1}, {1, 0, 1, 1, 1}, {0, 1, 1, 1, 1}, {1, 1, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DisableSound " << c.disableSound << ", DisableMusic " << c.disableMusic);
        ShellTestDirs isolated;
        CStandInScene app("");
        app.SetDefaultSettings();
        app.m_Settings.GetValue("DisableSound") = Node::Value(c.disableSound);
        app.m_Settings.GetValue("DisableMusic") = Node::Value(c.disableMusic);
        const size_t mark = g_Log.Position();
        app.InitSound();
        app.InitSound();  // a second call does nothing, also after a failure
        EXPECT_EQ(Count(g_Log.TextSince(mark), "Warning: DirectSound init failed!\n"), c.warnings);
        EXPECT_EQ(app.SettingInt("DisableSound"), c.storedSound);
        EXPECT_EQ(app.SettingInt("DisableMusic"), c.storedMusic);
        EXPECT_FALSE(app.m_bUpdateSounds);
        EXPECT_FALSE(app.m_bMusicReady);
        // The player object exists even though music is not ready; DeleteSounds is what frees it,
        // as checked below.
        EXPECT_NE(app.m_pMusicPlayer, nullptr);

        // Loading still returns an object, only without a DirectSound buffer, and each call after
        // it must run without one.
        SoundObject* sound = app.LoadSoundByName("anything.wav");
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->m_pDSBuffer, nullptr);
        app.SetSoundsVolume(50, false);
        app.UpdateSounds();
        app.ToggleSoundsInWallpaper();
        app.ToggleMusicInWallpaper();
        app.DeleteSounds();
        EXPECT_EQ(app.m_pMusicPlayer, nullptr);
        // Each case ends with DirectSound shut down, so the next case's InitSound starts from no
        // interface.
        ShutdownDirectSound();
    }
}

}  // namespace
