// Streaming: the ring's arithmetic and fill policy, the end silence and the watchdog on a fake
// clock, looping, lost buffers, and media files through the media source. These tests also run
// under ThreadSanitizer (see the closing note of the sound work for the command).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "D3DApplication/Sound/DirectShowObject.h"
#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/OggStream.h"
#include "D3DApplication/Sound/SoundClock.h"
#include "D3DApplication/SoundTestSupport.h"
#include "Foundation/Log.h"
#include "support/ScopedTestDirs.h"

namespace {

using sound_test::WaitFor;

using SoundStreams = sound_test::SoundDeviceTest;

TEST_F(SoundStreams, RingArithmeticAndFillPolicy)
{
    const std::string path = m_Dir / "long.ogg";
    ASSERT_TRUE(sound_test::MakeOggTone(path, 440, 6.0, 44100, 2));
    std::atomic<uint32_t> clock{5000};  // stands still: the watchdog never ends the play
    SetSoundClockForTesting(&clock);
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(path.c_str()));
    DirectSoundStream& ring = *stream.GetSoundStream();
    EXPECT_EQ(ring.GetRingSize(), 3u * 44100 * 4);
    // Empty ring: play cursor = write offset = 0, one block kept unwritten.
    EXPECT_EQ(ring.GetAvailableSize(), 3u * 44100 * 4 - 4);

    const size_t mark = g_Log.Position();
    std::vector<BYTE> tooMuch(ring.GetRingSize(), 0);
    EXPECT_FALSE(ring.AddSoundData(tooMuch.data(), ring.GetRingSize()));
    EXPECT_EQ(ring.GetBytesWritten(), 0u);
    EXPECT_NE(g_Log.TextSince(mark).find("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"),
              std::string::npos);

    stream.Play(false);
    // Play writes the first blocks itself and wakes the worker, which may already be filling: the
    // count right after Play is a race, so only the filled ring is checked.
    ASSERT_TRUE(WaitFor([&] { return ring.GetAvailableSize() <= COggStream::kKeepFreeBytes; }))
        << "timed out waiting for the worker to fill the ring";
    EXPECT_GT(ring.GetAvailableSize() + COggStream::kBlockBytes, COggStream::kKeepFreeBytes);
    EXPECT_TRUE(stream.IsPlaying());
    stream.Stop();
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_EQ(ring.GetWriteOffset(), 0u);
}

TEST_F(SoundStreams, EndSilenceThenTheWatchdogEndsThePlay)
{
    const std::string path = m_Dir / "short.ogg";
    ASSERT_TRUE(sound_test::MakeOggTone(path, 440, 0.5, 44100, 2));
    std::atomic<uint32_t> clock{5000};
    SetSoundClockForTesting(&clock);
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(path.c_str()));
    stream.Play(false);
    ASSERT_TRUE(WaitFor([&] { return stream.GetState() == COggStream::kEndOfData; })) << "timed out";
    EXPECT_EQ(stream.GetSoundStream()->GetBytesWritten(), 22050u * 4 + 17640u);  // data, then 100 ms silence
    EXPECT_TRUE(stream.IsPlaying());  // until the watchdog finds it played out
    clock += 1000;
    ASSERT_TRUE(WaitFor([&] { return !stream.IsPlaying(); })) << "timed out waiting for the end";
    EXPECT_TRUE(stream.GetSoundStream()->IsStoppedAtEnd());
}

TEST_F(SoundStreams, LoopingStreamRewindsAndNeverEnds)
{
    const std::string path = m_Dir / "loop.ogg";
    ASSERT_TRUE(sound_test::MakeOggTone(path, 440, 0.3, 22050, 1));
    std::atomic<uint32_t> clock{5000};
    SetSoundClockForTesting(&clock);
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(path.c_str()));
    stream.Play(true);
    ASSERT_TRUE(WaitFor([&] { return stream.GetSoundStream()->GetAvailableSize() <= COggStream::kKeepFreeBytes; }));
    EXPECT_GT(stream.GetSoundStream()->GetBytesWritten(), 3u * 22050 * 2 * 3 / 10);  // more than one pass
    EXPECT_EQ(stream.GetState(), COggStream::kPlayingLooped);
}

TEST_F(SoundStreams, LostRingContinuesWhereTheDataWent)
{
    const std::string path = m_Dir / "lost.ogg";
    ASSERT_TRUE(sound_test::MakeOggTone(path, 440, 1.0, 22050, 1));
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(path.c_str()));
    DirectSoundStream& ring = *stream.GetSoundStream();
    std::vector<BYTE> block(4000, 1);
    ASSERT_TRUE(ring.AddSoundData(block.data(), 4000));
    EXPECT_EQ(ring.GetWriteOffset(), 4000u);
    platform::audio::LoseAllBuffersForTesting(0);
    ASSERT_TRUE(ring.AddSoundData(block.data(), 4000));
    // The lost buffer's data went to its write cursor (0 after the loss): the ring goes on from there.
    EXPECT_EQ(ring.GetWriteOffset(), 4000u);
}

TEST_F(SoundStreams, MediaFilesPlayAndBadOnesFailWithALogLine)
{
    const std::string good = m_Dir / "tone.flac";
    ASSERT_TRUE(sound_test::MakeMediaTone(good, 700, 0.3));
    const std::vector<unsigned char> bytes = sound_test::ReadFile(good);
    sound_test::WriteFile(m_Dir / "text.mp3", {'I', 'D', 'x', ' ', 'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c'});
    sound_test::WriteFile(m_Dir / "empty.m4a", {});
    sound_test::WriteFile(m_Dir / "song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
    sound_test::WriteFile(m_Dir / "half.flac", std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    std::vector<unsigned char> flipped = bytes;
    for (size_t i = 100; i < flipped.size(); i += 53)
        flipped[i] ^= 0xA5;
    sound_test::WriteFile(m_Dir / "flipped.flac", flipped);

    for (const char* name : {"text.mp3", "empty.m4a", "song.mid"}) {
        SCOPED_TRACE(name);
        const size_t mark = g_Log.Position();
        DirectShowObject media;
        ASSERT_TRUE(media.Init());
        EXPECT_FALSE(media.Open((m_Dir / name).c_str()));
        EXPECT_NE(g_Log.TextSince(mark).find("m_pGraphBuilder->RenderFile FAILED"), std::string::npos);
    }
    for (const char* name : {"tone.flac", "half.flac", "flipped.flac"}) {
        SCOPED_TRACE(name);
        DirectShowObject media;
        ASSERT_TRUE(media.Init());
        if (!media.Open((m_Dir / name).c_str()))
            continue;  // a damaged file may be refused at once
        ASSERT_TRUE(media.Play(false));
        EXPECT_TRUE(WaitFor([&] { return media.GetState() == DirectShowObject::kStopped; }))
            << "timed out waiting for the media's end";
        EXPECT_TRUE(media.Stop());  // stopped already: true, nothing happens
    }
}

}  // namespace
