// Sound objects on the OpenAL wave output: volumes, mute, virtual playback (fake clock), lost
// buffers, and what really reaches the output (levels, left and right, silence out of range).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/SoundClock.h"
#include "D3DApplication/Sound/SoundObject.h"
#include "D3DApplication/Sound/SoundSetupRules.h"
#include "D3DApplication/Sound/SoundVolume.h"
#include "D3DApplication/SoundTestSupport.h"
#include "Foundation/Log.h"
#include "support/ScopedTestDirs.h"

namespace {

// This gives an attached sound a position that the test moves by writing where.
struct FixedPlace : IWorldPositioned {
    explicit FixedPlace(D3DXVECTOR3 at) : where(at) {}
    D3DXVECTOR3 GetPosition() override { return where; }
    D3DXVECTOR3 where;
};

using sound_test::WaitFor;

class SoundObjects : public sound_test::SoundDeviceTest {
protected:
    // EXPECT rather than ASSERT lets a failed tone still return its path, so the following Create
    // fails visibly.
    std::string Tone(const char* name, double hz, double seconds, int rate = 22050, int bits = 16)
    {
        const std::string path = m_Dir / name;
        EXPECT_TRUE(sound_test::MakeTone(path, hz, seconds, rate, 1, bits));
        return path;
    }
    static LONG BufferVolume(SoundObject& s)
    {
        // DirectSound volumes lie between -10000 and 0, so the starting 1 stands out if GetVolume
        // writes nothing.
        LONG v = 1;
        s.m_pDSBuffer->GetVolume(&v);
        return v;
    }
    static DWORD Cursor(SoundObject& s)
    {
        // The value is the play cursor in bytes, not samples.
        DWORD play = 0;
        s.m_pDSBuffer->GetCurrentPosition(&play, nullptr);
        return play;
    }
};

TEST(SoundVolumeLaw, PercentAndHundredthsOfADecibel)
{
    // Each entry fits 5000·log10(percent/100) in hundredths of a decibel; for example, 50% gives
    // 5000·(−0.30103) ≈ −1505, and 1% reaches the −10000 floor that 0% also gets.
    const std::pair<uint32_t, int32_t> table[] = {{100, 0}, {50, -1505}, {20, -3495}, {10, -5000}, {1, -10000}, {0, -10000}};
    for (const auto& [percent, volume] : table)
        EXPECT_EQ(PercentToDirectSoundVolume(percent), volume) << percent;
    EXPECT_EQ(DirectSoundVolumeToPercent(0), 100u);
    EXPECT_EQ(DirectSoundVolumeToPercent(-1505), 50u);
    EXPECT_EQ(DirectSoundVolumeToPercent(-10000), 0u);
}

TEST(SoundFalloff, QuadraticCurve)
{
    SoundObject::QuadraticFalloffCurve curve(2.0f);
    // Beyond the maximum the curve yields 0, and below the minimum it yields 1.
    EXPECT_EQ(curve.Evaluate(11.0f, 1.0f, 10.0f), 0.0f);
    EXPECT_EQ(curve.Evaluate(0.5f, 1.0f, 10.0f), 1.0f);
    // At 5.5 the position within 1..10 is t = 0.5, and 1 − t² = 0.75 matches a curve made with
    // 2.0.
    EXPECT_FLOAT_EQ(curve.Evaluate(5.5f, 1.0f, 10.0f), 0.75f);
    EXPECT_EQ(curve.Evaluate(3.0f, 3.0f, 3.0f), 1.0f);  // empty range: no division by zero
}

TEST_F(SoundObjects, VolumeMapsIntoTheRangeAndMuteTwiceRestoresStoredVolumes)
{
    SoundObject a, b;
    ASSERT_EQ(a.Create(Tone("a.wav", 440, 0.2).c_str(), 0, true, false), S_OK);
    ASSERT_EQ(b.Create(Tone("b.wav", 440, 0.2).c_str(), 0, false, true), S_OK);
    ASSERT_EQ(a.SetVolume(50), S_OK);
    EXPECT_EQ(BufferVolume(a), -1505);
    // With a maximum of 40, 50% of it is 20%, which maps to −3495 in the table above.
    b.m_nVolumeMax = 40;
    ASSERT_EQ(b.SetVolume(50), S_OK);
    EXPECT_EQ(BufferVolume(b), -3495);

    // The return value is the number of registered sounds, which is every sound in g_SoundObjects
    // and not just these two.
    EXPECT_EQ(SoundObject::ToggleMuteAll(), g_SoundObjects.size());
    EXPECT_EQ(BufferVolume(a), -10000);
    EXPECT_EQ(BufferVolume(b), -10000);
    EXPECT_EQ(a.SetVolume(10), E_FAIL);  // remembered while muted
    EXPECT_EQ(BufferVolume(a), -10000);
    SoundObject::ToggleMuteAll();
    // Unmuting applies the 10% remembered while muted (−5000), and b gets back its earlier −3495.
    EXPECT_EQ(BufferVolume(a), -5000);
    EXPECT_EQ(BufferVolume(b), -3495);
}

TEST_F(SoundObjects, NamesDistancesAndRegistration)
{
    const size_t before = g_SoundObjects.size();
    auto sound = std::make_unique<SoundObject>();
    // Constructing a sound registers it before any Create.
    EXPECT_EQ(g_SoundObjects.size(), before + 1);
    EXPECT_NE(sound->Create("", 0, true, false), S_OK);
    // A failed Create still names the sound by its id.
    EXPECT_EQ(sound->m_strName, "Sound id 0");
    ASSERT_EQ(sound->Create(Tone("t.wav", 440, 0.2).c_str(), 0, true, false), S_OK);
    SoundObject::QuadraticFalloffCurve curve(1.0f);
    sound->m_pFalloffCurve = &curve;
    ASSERT_EQ(sound->SetObjectProperties(0.0f, 10.0f), S_OK);
    // A minimum distance of 0 is raised to 1.1920929e-7, which is FLT_EPSILON.
    EXPECT_FLOAT_EQ(sound->m_fMinDistance, 1.1920929e-7f);
    DS3DBUFFER params{};
    sound->m_pDS3DBuffer->GetAllParameters(&params);
    EXPECT_EQ(params.flMinDistance, FLT_MAX);  // the curve attenuates; DirectSound does not
    sound.reset();
    EXPECT_EQ(g_SoundObjects.size(), before);  // a destroyed sound leaves the list
    // UpdateAll then runs over the list without the destroyed sound.
    SoundObject::UpdateAll();
}

TEST_F(SoundObjects, PlayBufferRestartsAPlayingNonPositionalSound)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(Tone("long.wav", 440, 3.0).c_str(), 0, false, false), S_OK);
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    // A 16-bit mono tone at 22050 Hz plays 44100 bytes a second, so a cursor past 22050 bytes
    // means half a second has played.
    ASSERT_TRUE(WaitFor([&] { return Cursor(sound) > 22050; })) << "timed out waiting for half a second of play";
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    EXPECT_LT(Cursor(sound), 22050u);
    EXPECT_TRUE(sound.IsPlaying());
}

TEST_F(SoundObjects, VirtualPlaybackResumesAtTheRightPlaceOrEnds)
{
    // The fake clock counts milliseconds: adding 2500 stands for 2.5 s of sound time.
    std::atomic<uint32_t> clock{100000};
    SetSoundClockForTesting(&clock);
    SoundObject::QuadraticFalloffCurve curve(2.0f);
    // Sounds without a curve of their own use this default one.
    g_pDefaultFalloffCurve = &curve;
    // This is an 8-bit mono file at 22050 Hz, so one byte is one sample and the cursor divided by
    // 22050 gives seconds.
    const std::string path = Tone("four.wav", 300, 4.0, 22050, 8);
    for (const bool looping : {true, false}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        SoundObject sound;
        ASSERT_EQ(sound.Create(path.c_str(), 0, true, false), S_OK);
        ASSERT_EQ(sound.SetObjectProperties(1.0f, 10.0f), S_OK);
        g_vListenerPosition = {0, 0, 0};
        // Two metres lies inside the 1..10 range, so the first Update keeps the sound real.
        sound.m_vPosition = {2, 0, 0};
        ASSERT_EQ(sound.PlayBuffer(looping), S_OK);
        sound.Update();
        sound.m_vPosition = {20, 0, 0};  // beyond the maximum distance
        sound.Update();
        ASSERT_TRUE(sound.m_bVirtual);
        EXPECT_TRUE(sound.IsPlaying());
        sound.m_fVirtualStartPos = 3.0f;  // as if it went virtual 3 s in
        // Looping: 3 s plus 2.5 s is 5.5 s, which on a 4 s tone resumes at 1.5 s; once: 3 s plus 2
        // s passes the 4 s end, so the sound has finished.
        clock += looping ? 2500 : 2000;
        sound.m_vPosition = {2, 0, 0};
        sound.Update();
        EXPECT_FALSE(sound.m_bVirtual);
        if (looping) {
            EXPECT_TRUE(sound.IsPlaying());
            EXPECT_NEAR(Cursor(sound) / 22050.0, 1.5, 0.25);
        } else {
            EXPECT_FALSE(sound.IsPlaying());
        }
    }
}

TEST_F(SoundObjects, LostBuffersAreRestoredWithinBoundedTries)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(Tone("lost.wav", 440, 0.3).c_str(), 0, false, false), S_OK);
    // The count sets how many restore attempts fail: 3 fail and then succeed, −1 never succeeds,
    // and 0 loses nothing.
    platform::audio::LoseAllBuffersForTesting(3);
    EXPECT_EQ(sound.PlayBuffer(false), S_OK);  // three failed tries, then restored and refilled
    sound.Stop();

    // The log mark limits the search below to lines written after this point.
    const size_t mark = g_Log.Position();
    platform::audio::LoseAllBuffersForTesting(-1);  // never comes back
    EXPECT_EQ(sound.PlayBuffer(false), DSERR_BUFFERLOST);
    EXPECT_NE(g_Log.TextSince(mark).find("  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for"),
              std::string::npos);
    platform::audio::LoseAllBuffersForTesting(0);
    EXPECT_EQ(sound.PlayBuffer(false), S_OK);
}

// Sounds loaded from one file with the same controls share one copy of the bytes and still play,
// stop and change volume each on their own; one written after loading keeps its new bytes to
// itself, and a duplicate outlives the sound it was made from. On the wave output: the written
// sound's 1000 Hz, then the shared 440 Hz after its first holder is gone.
TEST_F(SoundObjects, SoundsOfOneFileShareTheirBytesUntilOneIsWritten)
{
    const std::string path = Tone("shared.wav", 440, 0.4);
    using platform::audio::SharesSoundData;
    {
        // The first holder is on the heap so it can be destroyed while the others still share its
        // bytes.
        auto first = std::make_unique<SoundObject>();
        SoundObject written, kept, positional;
        ASSERT_EQ(first->Create(path.c_str(), 0, false, false), S_OK);
        ASSERT_EQ(written.Create(path.c_str(), 0, false, false), S_OK);
        ASSERT_EQ(kept.Create(path.c_str(), 0, false, false), S_OK);
        // A positional sound asks for other controls, so it gets its own load even from the same
        // file.
        ASSERT_EQ(positional.Create(path.c_str(), 0, true, false), S_OK);
        EXPECT_TRUE(SharesSoundData(first->m_pDSBuffer, written.m_pDSBuffer));
        EXPECT_TRUE(SharesSoundData(first->m_pDSBuffer, kept.m_pDSBuffer));
        EXPECT_FALSE(SharesSoundData(first->m_pDSBuffer, positional.m_pDSBuffer)) << "other controls, other load";
        EXPECT_EQ(kept.m_dwBufferBytes, first->m_dwBufferBytes);
        EXPECT_FLOAT_EQ(kept.m_fDuration, first->m_fDuration);

        kept.SetVolume(50);
        // Volume is per sound: kept's change leaves first at full volume (0).
        EXPECT_EQ(BufferVolume(*first), 0);
        EXPECT_EQ(BufferVolume(kept), -1505);
        kept.SetVolume(0);  // silent while play and stop are checked: the output shows the later plays
        first->SetVolume(0);
        ASSERT_EQ(first->PlayBuffer(true), S_OK);
        EXPECT_TRUE(first->IsPlaying());
        EXPECT_FALSE(kept.IsPlaying());
        ASSERT_EQ(kept.PlayBuffer(true), S_OK);
        ASSERT_EQ(first->Stop(), S_OK);
        EXPECT_FALSE(first->IsPlaying());
        EXPECT_TRUE(kept.IsPlaying());
        ASSERT_EQ(kept.Stop(), S_OK);
        EXPECT_FALSE(kept.IsPlaying());
        kept.SetVolume(100);

        void* audio = nullptr;
        DWORD bytes = 0;
        // Locking the whole buffer gives direct access to written's 16-bit samples.
        ASSERT_EQ(written.m_pDSBuffer->Lock(0, 0, &audio, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
        auto* samples = static_cast<int16_t*>(audio);
        for (DWORD i = 0; i < bytes / 2; ++i)
            samples[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 22050.0));
        ASSERT_EQ(written.m_pDSBuffer->Unlock(audio, bytes, nullptr, 0), S_OK);
        // After the write, written has its own copy while first and kept still share theirs.
        EXPECT_FALSE(SharesSoundData(first->m_pDSBuffer, written.m_pDSBuffer));
        EXPECT_TRUE(SharesSoundData(first->m_pDSBuffer, kept.m_pDSBuffer));

        // Releasing the first holder must leave kept's shared bytes intact for the 440 Hz check
        // later.
        first.reset();
        ASSERT_EQ(written.PlayBuffer(false), S_OK);
        ASSERT_TRUE(WaitFor([&] { return !written.IsPlaying(); })) << "timed out";
        ASSERT_EQ(kept.PlayBuffer(false), S_OK);
        ASSERT_TRUE(WaitFor([&] { return !kept.IsPlaying(); })) << "timed out";
    }
    ShutdownDirectSound();
    const sound_test::Capture out = sound_test::TakeWaveOutput();
    // The first sound on the output is written's 1000 Hz tone; the window from 50 ms to 300 ms
    // lies inside its 0.4 s.
    const size_t start = sound_test::FindSound(out.left, 0, 200.0, out.rate);
    ASSERT_NE(start, std::string::npos) << "nothing was played";
    const size_t a = start + out.rate / 20, b = start + out.rate * 3 / 10;
    EXPECT_GT(sound_test::Goertzel(out.left, a, b, 1000, out.rate),
              10.0 * sound_test::Goertzel(out.left, a, b, 440, out.rate))
        << "the written sound does not play its own bytes";
    // The search resumes 0.4 s later, past the written tone, to find kept's 440 Hz.
    const size_t later = sound_test::FindSound(out.left, start + out.rate * 2 / 5, 200.0, out.rate);
    ASSERT_NE(later, std::string::npos) << "the shared sound was not heard after its first holder went";
    const size_t c = later + out.rate / 20, d = later + out.rate * 3 / 10;
    EXPECT_GT(sound_test::Goertzel(out.left, c, d, 440, out.rate),
              10.0 * sound_test::Goertzel(out.left, c, d, 1000, out.rate))
        << "the shared sound lost its bytes";
}

// On the wave output: half volume is 15 dB down; a sound on the camera's right is louder on the
// right; beyond its maximum distance a sound falls silent and comes back.
TEST_F(SoundObjects, WhatReachesTheOutput)
{
    SoundObject::QuadraticFalloffCurve curve(1.0f);
    {
        SoundObject full, half, side;
        // full at 500 Hz and half at 1250 Hz play together, so one window measures both and their
        // ratio gives the volume law.
        ASSERT_EQ(full.Create(Tone("f.wav", 500, 0.6, 44100).c_str(), 0, false, false), S_OK);
        ASSERT_EQ(half.Create(Tone("h.wav", 1250, 0.6, 44100).c_str(), 0, false, false), S_OK);
        // The 30 s looping tone outlasts every check, so its level over time shows when it is
        // heard.
        ASSERT_EQ(side.Create(Tone("s.wav", 3000, 30.0, 22050).c_str(), 0, true, false), S_OK);
        full.SetVolume(100);
        half.SetVolume(50);
        side.m_pFalloffCurve = &curve;
        // The range 1..20 puts 5 m audible and 40 m beyond the maximum.
        side.SetObjectProperties(1.0f, 20.0f);
        // Camera at the origin looking along the scene's +Y, Z up; the sound 5 m to its right.
        D3DMATRIX view{};
        view._13 = 0.0f, view._23 = 1.0f, view._33 = 0.0f;
        g_vListenerPosition = {0, 0, 0};
        const DS3DLISTENER listener = ListenerAtCamera(g_dsListenerParams, {0, 0, 0}, view, {0, 0, 1});
        ASSERT_EQ(g_pDSListener->SetAllParameters(&listener, DS3D_IMMEDIATE), S_OK);
        FixedPlace place{{5, 0, 0}};
        side.m_pAttachedObject = &place;
        side.Update();
        full.PlayBuffer(false);
        half.PlayBuffer(false);
        side.PlayBuffer(true);
        ASSERT_TRUE(WaitFor([&] { return !full.IsPlaying() && !half.IsPlaying(); })) << "timed out";
        // At 40 m the sound goes virtual; each 400 ms sleep leaves time for the silent stretch and
        // for the return to be captured.
        place.where = {40, 0, 0};
        side.Update();
        ASSERT_TRUE(side.m_bVirtual);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        place.where = {5, 0, 0};
        side.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    ShutdownDirectSound();
    const sound_test::Capture out = sound_test::TakeWaveOutput();
    const size_t start = sound_test::FindSound(out.left, 0, 200.0, out.rate);
    ASSERT_NE(start, std::string::npos) << "nothing was played";
    const size_t a = start + out.rate / 10, b = start + out.rate / 2;
    const double g500 = sound_test::Goertzel(out.left, a, b, 500, out.rate);
    const double g1250 = sound_test::Goertzel(out.left, a, b, 1250, out.rate);
    // Half volume is −1505 hundredths, that is −15.05 dB, between the two tones' magnitudes.
    EXPECT_NEAR(20.0 * std::log10(g1250 / g500), -15.05, 0.75);
    const double right = sound_test::Goertzel(out.right, a, b, 3000, out.rate);
    const double left = sound_test::Goertzel(out.left, a, b, 3000, out.rate);
    EXPECT_GT(right, 1.5 * left) << "the sound on the right is not louder on the right";

    // After the tones: the side sound alone, then silence while out of range, then back.
    const size_t tonesEnd = start + out.rate * 6 / 10;
    std::vector<double> levels;
    // Each level is the 3000 Hz energy of one 50 ms window on the right channel.
    for (size_t i = tonesEnd + out.rate / 20; i + out.rate / 20 < out.right.size(); i += out.rate / 20)
        levels.push_back(sound_test::Goertzel(out.right, i, i + out.rate / 20, 3000, out.rate));
    ASSERT_GE(levels.size(), 8u);
    const double peak = *std::max_element(levels.begin(), levels.end());
    // Loud, then a silent stretch while out of range, then loud again.
    const auto quiet = [&](double l) { return l < peak * 0.01; };
    const auto firstQuiet = std::find_if(levels.begin(), levels.end(), quiet);
    ASSERT_NE(firstQuiet, levels.end()) << "no silence while the sound was out of range";
    // This counts every quiet window from the first one on, not only consecutive ones; three is at
    // least 150 ms.
    EXPECT_GE(std::count_if(firstQuiet, levels.end(), quiet), 3) << "the silence was too short";
    const auto loudAfter = std::find_if(firstQuiet, levels.end(), [&](double l) { return l > peak * 0.5; });
    EXPECT_NE(loudAfter, levels.end()) << "the sound did not come back";
}

}  // namespace
