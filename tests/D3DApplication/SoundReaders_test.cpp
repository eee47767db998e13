// The wave and Ogg readers on files made by sox and oggenc, program resources and damaged data.

#include <gtest/gtest.h>

#include <cstring>

#include "D3DApplication/Sound/OggSoundRead.h"
#include "D3DApplication/Sound/WaveSoundRead.h"
#include "D3DApplication/SoundTestSupport.h"
#include "Foundation/Log.h"
#include "platform/system/Resources.h"
#include "support/ScopedTestDirs.h"

namespace {

using sound_test::MakeOggTone;
using sound_test::MakeTone;

// Every test in this fixture is skipped in SetUp when the external tone-making tools are missing,
// so a missing tool shows up as skips rather than failures; m_Dir gives each test its own
// directory for generated files.
class SoundReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sound_test::HaveTools())
            GTEST_SKIP() << "sox, oggenc and ffmpeg are needed (scripts/setup installs them)";
    }
    // Tests call g_Log.Position() before the action they check and pass that mark here, so only
    // the lines logged afterwards are searched.
    std::string LogSince(size_t mark) { return g_Log.TextSince(mark); }
    testing_support::ScratchDir m_Dir;
};

struct WaveCase {
    int rate, channels, bits;
};

TEST_F(SoundReaders, WaveFormatsReadWholeAndRestartAfterReset)
{
    // The four cases cover both rates, both channel counts and both sample widths, each combined
    // differently, so a reader that mixed up any two fields would fail at least one case.
    for (const WaveCase c : {WaveCase{22050, 1, 8}, WaveCase{44100, 1, 16}, WaveCase{22050, 2, 16}, WaveCase{44100, 2, 8}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.bits << " bit");
        const std::string path = m_Dir / "tone.wav";
        ASSERT_TRUE(MakeTone(path, 440, 0.25, c.rate, c.channels, c.bits));
        CWaveSoundRead reader;
        ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
        const WAVEFORMATEX f = reader.GetFormat();
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, static_cast<DWORD>(c.rate));
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.cbSize, 0);
        const DWORD size = reader.GetSize();
        // 0.25 s gives rate/4 frames of nBlockAlign bytes each; for 22050 Hz stereo 16-bit that is
        // 5512 frames × 4 = 22048 bytes.
        EXPECT_EQ(size, static_cast<DWORD>(c.rate / 4) * f.nBlockAlign);

        // The buffer and request are 100 bytes larger than the data, so Read must stop at the
        // data's end and report only the bytes that were there.
        std::vector<BYTE> all(size + 100);
        UINT got = 0;
        ASSERT_EQ(reader.Read(size + 100, all.data(), &got), S_OK);
        EXPECT_EQ(got, size);
        // GetSize reports what is left to read, not the total: it is 0 after a full read, and
        // Reset restores it to the full size.
        EXPECT_EQ(reader.GetSize(), 0u);
        ASSERT_EQ(reader.Read(100, all.data(), &got), S_OK);  // past the end: success, nothing
        EXPECT_EQ(got, 0u);

        ASSERT_EQ(reader.Reset(), S_OK);
        EXPECT_EQ(reader.GetSize(), size);
        BYTE first[8];
        ASSERT_EQ(reader.Read(8, first, &got), S_OK);
        // After Reset, the first 8 bytes must match the start of the first full read, which shows
        // the reader went back to the start of the data.
        EXPECT_EQ(std::memcmp(first, all.data(), 8), 0);
        reader.Close();
        reader.Close();  // a second Close releases nothing twice
    }
}

TEST_F(SoundReaders, OggMono22050ReportsItsFormatAndDeliversFullReads)
{
    const std::string path = m_Dir / "tone.ogg";
    // 3 s at 22050 Hz mono is 66150 frames; at 2 bytes per frame GetSize gives 132300 bytes and
    // nAvgBytesPerSec is 44100, while GetRemaining counts frames.
    ASSERT_TRUE(MakeOggTone(path, 440, 3.0, 22050, 1));
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
    const WAVEFORMATEX f = reader.GetFormat();
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(reader.GetSize(), 3u * 22050 * 2);
    EXPECT_EQ(reader.GetRemaining(), 3u * 22050);

    std::vector<BYTE> block(100000);
    UINT got = 0;
    ASSERT_EQ(reader.Read(100000, block.data(), &got), S_OK);
    EXPECT_EQ(got, 100000u);
    // 100000 bytes are 50000 two-byte frames, so 16150 frames remain.
    EXPECT_EQ(reader.GetRemaining(), 3u * 22050 - 50000);
    std::vector<BYTE> first(block.begin(), block.begin() + 64);

    // The next read delivers the last 132300 − 100000 = 32300 bytes, and the read after it returns
    // 0, which ends the loop.
    while (got > 0)
        ASSERT_EQ(reader.Read(100000, block.data(), &got), S_OK);
    EXPECT_EQ(reader.GetRemaining(), 0u);

    ASSERT_EQ(reader.Reset(), S_OK);
    ASSERT_EQ(reader.Read(64, block.data(), &got), S_OK);
    EXPECT_EQ(std::vector<BYTE>(block.begin(), block.begin() + 64), first);
}

// The file is stereo at 44100 Hz and the resource is mono at 22050 Hz, so the channel count shows
// which of the two Open read.
TEST_F(SoundReaders, ResourceTakesPrecedenceOverTheFileOfTheSameName)
{
    const std::string path = m_Dir / "same.ogg";
    ASSERT_TRUE(MakeOggTone(path, 440, 0.5, 44100, 2));
    const std::string resourceOgg = m_Dir / "resource.ogg";
    ASSERT_TRUE(MakeOggTone(resourceOgg, 440, 0.5, 22050, 1));
    const std::vector<unsigned char> bytes = sound_test::ReadFile(resourceOgg);
    platform::system::RegisterResource("RCDATA", path, bytes.data(), bytes.size());
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
    EXPECT_EQ(reader.GetFormat().nChannels, 1);  // the resource's, not the file's
    reader.Close();
    platform::system::UnregisterResource("RCDATA", path);
    // Once the resource is unregistered, the same path falls through to the file on disk.
    ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
    EXPECT_EQ(reader.GetFormat().nChannels, 2);
}

TEST_F(SoundReaders, MissingSoundsFailWithTheirLogLines)
{
    const size_t mark = g_Log.Position();
    COggSoundRead ogg;
    // An empty name and a path with no file must both give E_FAIL; the second search covers the
    // whole log since the mark, so it finds both lines.
    EXPECT_EQ(ogg.Open(0, ""), E_FAIL);
    EXPECT_NE(LogSince(mark).find("  CCOggSoundRead::Open error: fopen call failed\n"), std::string::npos);
    CWaveSoundRead wave;
    EXPECT_EQ(wave.Open(0, (m_Dir / "none.wav").c_str()), E_FAIL);
    EXPECT_NE(LogSince(mark).find("  WaveOpenFile error: mmioOpen returned NULL\n"), std::string::npos);
}

// Builds a RIFF/WAVE image in memory. Each chunk gets a 4-byte id, a little-endian 32-bit size and
// its data, plus a pad byte when the size is odd; the size field keeps the unpadded length. A
// nonzero riffSizeOverride replaces the computed RIFF size. For example, fmt (16) plus data (400)
// gives a body of 4 + 24 + 408 = 436 and a 444-byte image.
std::vector<unsigned char> Riff(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& chunks,
                                uint32_t riffSizeOverride = 0)
{
    std::vector<unsigned char> body = {'W', 'A', 'V', 'E'};
    for (const auto& [id, data] : chunks) {
        body.insert(body.end(), id.begin(), id.end());
        const uint32_t size = static_cast<uint32_t>(data.size());
        // The size is written byte by byte, low byte first, so the result does not depend on the
        // host's byte order.
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<unsigned char>(size >> (8 * i)));
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() & 1)
            body.push_back(0);
    }
    std::vector<unsigned char> out = {'R', 'I', 'F', 'F'};
    const uint32_t size = riffSizeOverride ? riffSizeOverride : static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Builds the 16-byte fmt body: tag, channels, rate, average bytes per second, block align and
// bits. The defaults give align 1 × 16 / 8 = 2 and avg 22050 × 2 = 44100. memcpy writes each field
// in the host's byte order.
std::vector<unsigned char> Fmt(uint16_t tag, uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 16)
{
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    const uint32_t avg = rate * align;
    std::vector<unsigned char> f(16);
    std::memcpy(&f[0], &tag, 2);
    std::memcpy(&f[2], &channels, 2);
    std::memcpy(&f[4], &rate, 4);
    std::memcpy(&f[8], &avg, 4);
    std::memcpy(&f[12], &align, 2);
    std::memcpy(&f[14], &bits, 2);
    return f;
}

TEST_F(SoundReaders, NonPcmWaveKeepsItsExtraBytesButReturnsOnlyTheHead)
{
    std::vector<unsigned char> fmt = Fmt(2);
    // cbSize 4 (the bytes 4, 0) followed by four extra bytes makes a 22-byte fmt chunk for a
    // non-PCM tag.
    fmt.insert(fmt.end(), {4, 0, 0xA1, 0xA2, 0xA3, 0xA4});
    const auto bytes = Riff({{"fmt ", fmt}, {"data", std::vector<unsigned char>(64, 0)}});
    platform::system::RegisterResource("RCDATA", "adpcm.wav", bytes.data(), bytes.size());
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, "adpcm.wav"), S_OK);
    EXPECT_EQ(reader.GetFormat().wFormatTag, 2);
    EXPECT_EQ(reader.GetFormat().cbSize, 4);
    // GetFormat keeps cbSize 4, but the extra bytes themselves come only from GetExtraFormatBytes.
    EXPECT_EQ(reader.GetExtraFormatBytes(), (std::vector<BYTE>{0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(reader.GetSize(), 64u);
    platform::system::UnregisterResource("RCDATA", "adpcm.wav");
}

// Damaged and lying files: a log line and a failure, or sizes cut to what the file holds.
TEST_F(SoundReaders, DamagedWavesFailOrAreCutToTheirData)
{
    const std::vector<unsigned char> pcm(400, 7);
    auto lyingData = Riff({{"fmt ", Fmt(1)}, {"data", pcm}});
    // The 12-byte RIFF/WAVE header plus the 24-byte fmt chunk puts the data id at 36 and its size
    // at 40..43; this overwrites that size with 0x7FFFFFFF.
    lyingData[40] = 0xFF, lyingData[41] = 0xFF, lyingData[42] = 0xFF, lyingData[43] = 0x7F;  // data claims 2 GiB
    auto lyingExtra = Fmt(2);
    // cbSize 0xFFFF with nothing after it, so reading the extra bytes comes up short.
    lyingExtra.insert(lyingExtra.end(), {0xFF, 0xFF});  // 65535 extra bytes that are not there
    // logLine is the line an E_FAIL open must log; when it is null, the open must succeed and size
    // is the byte count the data is expected to be cut to.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* logLine;  // null: opens, with the data cut to what is there
        DWORD size;
    } cases[] = {
        {"truncated header", {'R', 'I', 'F'}, "  ReadMMIO error: mmioDescend returned 109\n", 0},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "  ReadMMIO error: not RIFF/WAVE format\n", 0},
        {"no fmt", Riff({{"data", pcm}}), "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109\n", 0},
        {"short fmt", Riff({{"fmt ", std::vector<unsigned char>(12, 1)}, {"data", pcm}}),
         "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n", 0},
        {"lying extra count", Riff({{"fmt ", lyingExtra}}), "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n", 0},
        {"no data", Riff({{"fmt ", Fmt(1)}}), "  WaveStartDataRead error: mmioDescend returned 109\n", 0},
        {"lying data size", lyingData, nullptr, 400},
        {"lying riff size", Riff({{"fmt ", Fmt(1)}, {"data", pcm}}, 0xFFFFFFF0u), nullptr, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = g_Log.Position();
        // Every case registers under the same name and unregisters at the end of its round, so
        // each open sees only that case's bytes.
        platform::system::RegisterResource("RCDATA", "bad.wav", c.bytes.data(), c.bytes.size());
        CWaveSoundRead reader;
        const HRESULT hr = reader.Open(0, "bad.wav");
        if (c.logLine) {
            EXPECT_EQ(hr, E_FAIL);
            // On a mismatch, the whole log text since the mark is printed.
            EXPECT_NE(LogSince(mark).find(c.logLine), std::string::npos) << LogSince(mark);
        } else {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(reader.GetSize(), c.size);
            std::vector<BYTE> out(c.size);
            UINT got = 0;
            // A read of exactly the cut size must deliver all of it, so the reader never reaches
            // past the 400 bytes it reported.
            EXPECT_EQ(reader.Read(c.size, out.data(), &got), S_OK);
            EXPECT_EQ(got, c.size);
        }
        platform::system::UnregisterResource("RCDATA", "bad.wav");
    }
}

// Damaged Ogg data may fail to open or may open and end early; the test requires neither outcome,
// only that opening and reading do not crash.
TEST_F(SoundReaders, DamagedOggsFailOrEndWithoutCrashing)
{
    const std::string good = m_Dir / "good.ogg";
    ASSERT_TRUE(MakeOggTone(good, 440, 1.0, 22050, 1));
    const std::vector<unsigned char> bytes = sound_test::ReadFile(good);
    std::vector<unsigned char> flipped = bytes;
    // Every 97th byte from offset 200 on is XORed with 0x5A, so the first 200 bytes stay
    // unchanged.
    for (size_t i = 200; i < flipped.size(); i += 97)
        flipped[i] ^= 0x5A;
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'n', 'o', 't', ' ', 'o', 'g', 'g'}},
        {"truncated", std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2)},
        {"headers only", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 120)},
        {"flipped bytes", flipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::system::RegisterResource("RCDATA", "bad.ogg", c.bytes.data(), c.bytes.size());
        COggSoundRead reader;
        if (reader.Open(0, "bad.ogg") == S_OK) {
            std::vector<BYTE> out(8192);
            // got starts at 1 so the loop is entered. It stops after 1000 reads, on a read of 0
            // bytes, or on a failed Read.
            UINT got = 1;
            for (int i = 0; i < 1000 && got > 0; ++i)
                if (FAILED(reader.Read(8192, out.data(), &got)))
                    break;
            // The remaining frame count times the block align must still fit in 32 bits after the
            // damaged data has been read.
            EXPECT_LE(reader.GetRemaining() * reader.GetFormat().nBlockAlign, 0xFFFFFFFFu);
        }
        platform::system::UnregisterResource("RCDATA", "bad.ogg");
    }
}

// The source starts at position 0 over 10 bytes. SEEK_SET 4 gives 4, SEEK_CUR 3 gives 7, SEEK_END
// −2 gives 8. SEEK_CUR 5 would give 13, so it returns −1, and the position stays at 8: the next
// read delivers 10 − 8 = 2 elements, and the one after it delivers 0.
TEST(OggMemorySource, SeeksFromEveryOrigin)
{
    const unsigned char data[10] = {};
    COggSoundRead::MemorySource source{data, 10, 0};
    EXPECT_EQ(COggSoundRead::MemorySeek(&source, 4, SEEK_SET), 0);
    EXPECT_EQ(COggSoundRead::MemorySeek(&source, 3, SEEK_CUR), 0);
    EXPECT_EQ(COggSoundRead::MemoryTell(&source), 7);
    EXPECT_EQ(COggSoundRead::MemorySeek(&source, -2, SEEK_END), 0);
    EXPECT_EQ(COggSoundRead::MemoryTell(&source), 8);
    EXPECT_EQ(COggSoundRead::MemorySeek(&source, 5, SEEK_CUR), -1);  // outside the data
    unsigned char out[10];
    EXPECT_EQ(COggSoundRead::MemoryRead(out, 1, 10, &source), 2u);
    EXPECT_EQ(COggSoundRead::MemoryRead(out, 1, 10, &source), 0u);
}

}  // namespace
