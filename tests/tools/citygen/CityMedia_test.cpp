// The generated pictures and sounds read back with the engine's own DDS reader and with
// libvorbisfile: formats, mip chains, cube faces, channels, and content that is not silence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include <vorbis/vorbisfile.h>

#include "TheCity.h"
#include "Images.h"
#include "platform/d3dx9/DdsFile.h"
#include "platform/d3d9/Dxt.h"

namespace {

using platform::d3dx9::DdsFile;

DdsFile Parse(const std::string& bytes, const std::string& name)
{
    DdsFile dds;
    std::string error;
    EXPECT_TRUE(platform::d3dx9::ParseDds(bytes.data(), bytes.size(), dds, &error)) << name << ": " << error;
    return dds;
}

TEST(CityMedia, NamedTexturesAreTheKindsTheirUsersLoad)
{
    const struct {
        const char* name;
        D3DFORMAT format;
        bool cube;
    } kTextures[] = {
        {"Bump.dds", D3DFMT_DXT1, false},
        {"EnvironmentWaterfall.dds", D3DFMT_DXT1, true},
        {"EnvironmentGlass.dds", D3DFMT_DXT1, true},
        {"Sun_halo01.dds", D3DFMT_DXT5, false},
    };
    for (const auto& texture : kTextures) {
        const DdsFile dds = Parse(TheCity().files.at(texture.name), texture.name);
        EXPECT_EQ(dds.Format, texture.format) << texture.name;
        EXPECT_EQ(dds.Cube, texture.cube) << texture.name;
        // The whole chain down to 1 x 1.
        EXPECT_EQ(dds.MipLevels, UINT(std::log2(double(dds.Width))) + 1) << texture.name;
    }
    EXPECT_EQ(TheCity().files.at("Light_halo01.png").substr(1, 3), "PNG");
    for (const char* tga : {"WaterParticle.tga", "SmokeParticle.tga"})
        EXPECT_EQ(TheCity().files.at(tga)[2], 2) << tga << ": an uncompressed true-colour TGA";
}

TEST(CityMedia, DdsLevelsDecodeToTheSourcePictureAndItsAverages)
{
    // Colours along one line (what a block's palette can hold) and alpha across them; level 0 must
    // come back close, the 1 x 1 level near the mean.
    const CityGen::Image image = CityGen::Paint(16, [](float u, float v) { return CityGen::Argb(u, u * 0.5f, 0.5f, 1 - v); });
    const std::string bytes = CityGen::EncodeDds(image, CityGen::Dxt::Dxt5);
    const DdsFile dds = Parse(bytes, "gradient");
    ASSERT_EQ(dds.MipLevels, 5u);
    std::vector<uint32_t> top(16 * 16);
    platform::d3d9::DecodeDxt(D3DFMT_DXT5, reinterpret_cast<const uint8_t*>(bytes.data()) + dds.Level(0, 0).Offset, 4 * 16,
                               16, 16, top.data());
    int worst = 0;
    for (size_t i = 0; i < top.size(); ++i)
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(int((top[i] >> shift) & 0xFF) - int((image.pixels[i] >> shift) & 0xFF)));
    EXPECT_LE(worst, 16);
    uint32_t last[16];
    platform::d3d9::DecodeDxtBlock(D3DFMT_DXT5, reinterpret_cast<const uint8_t*>(bytes.data()) + dds.Level(0, 4).Offset, last);
    EXPECT_NEAR(int((last[0] >> 16) & 0xFF), 128, 12);  // red: the mean of u
    EXPECT_NEAR(int(last[0] & 0xFF), 128, 12);          // blue: 0.5 throughout
}

struct Memory {
    const std::string* bytes;
    size_t position = 0;
};

size_t ReadMemory(void* out, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<Memory*>(source);
    const size_t bytes = std::min(size * count, memory->bytes->size() - memory->position);
    std::memcpy(out, memory->bytes->data() + memory->position, bytes);
    memory->position += bytes;
    return size ? bytes / size : 0;
}

// The first channel of an Ogg Vorbis file, decoded, with the file's rate and channel count; nothing
// when it does not open.
std::vector<float> Decode(const std::string& bytes, long* rate, int* channels = nullptr)
{
    Memory memory{&bytes};
    OggVorbis_File file;
    const ov_callbacks callbacks = {&ReadMemory, nullptr, nullptr, nullptr};
    std::vector<float> samples;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0)
        return samples;
    *rate = ov_info(&file, -1)->rate;
    if (channels)
        *channels = ov_info(&file, -1)->channels;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long got = ov_read_float(&file, &pcm, 4096, &section);
        if (got <= 0)
            break;
        samples.insert(samples.end(), pcm[0], pcm[0] + got);
    }
    ov_clear(&file);
    return samples;
}

TEST(CityMedia, SoundsDecodeWithTheirChannelsAndAreAudible)
{
    int checked = 0;
    for (const auto& [name, bytes] : TheCity().files) {
        if (!name.ends_with(".ogg"))
            continue;
        long rate = 0;
        int channels = 0;
        const std::vector<float> samples = Decode(bytes, &rate, &channels);
        ASSERT_GT(rate, 0) << name << " does not open";
        // Only the theme plays without a place in the city; everything else is mono.
        EXPECT_EQ(channels, name == "Vellmoor.ogg" ? 2 : 1) << name;
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::abs(sample));
        EXPECT_GT(long(samples.size()), rate / 4) << name;
        EXPECT_GT(peak, 0.05f) << name << " is silent";
        EXPECT_LE(peak, 1.05f) << name << " clips";
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(CityMedia, LoopsJoinWithoutAStepRunAMinuteBeforeRepeatingAndTheBandsMusicFitsItsDance)
{
    // The band's dance period is 5.3333 s, played 1.195 / 1.124 times as fast as the music: the
    // loop holds whole periods of music. The music and the sounds heard everywhere (sea, birds) run
    // a minute before they repeat; the waterfall and the river play together, of unequal lengths.
    const struct {
        const char* name;
        double period;      // the loop holds a whole number of these; 0: any length
        double atLeast;     // seconds
    } kLoops[] = {{"Funk_01.ogg", 5.3333 / 1.195, 60},  {"Funk_02.ogg", 5.3333 / 1.124, 60}, {"Circus_01.ogg", 0, 60},
                  {"Vellmoor.ogg", 0, 60},             {"seashore_mono.ogg", 0, 60},        {"ambient_short_01_mono.ogg", 0, 60},
                  {"clocktowergears_mono.ogg", 0, 0},  {"Waterfall_short_01.ogg", 0, 0},    {"Waterfall01.ogg", 0, 10},
                  {"river_flow_mono.ogg", 0, 10}};
    std::map<std::string, double> seconds;
    for (const auto& loop : kLoops) {
        long rate = 0;
        int channels = 0;
        const std::vector<float> samples = Decode(TheCity().files.at(loop.name), &rate, &channels);
        ASSERT_GT(samples.size(), 2u) << loop.name;
        seconds[loop.name] = double(samples.size()) / double(rate);
        EXPECT_GE(seconds[loop.name], loop.atLeast) << loop.name;
        if (loop.period > 0) {
            const double periods = seconds[loop.name] / loop.period;
            EXPECT_NEAR(periods, std::round(periods), 4.0 / double(rate) / loop.period) << loop.name;
        }
        // The first channel's samples only: the join of the loop.
        double steps = 0;
        for (size_t i = 1; i < samples.size(); ++i)
            steps += std::abs(samples[i] - samples[i - 1]);
        const double meanStep = steps / double(samples.size() - 1);
        if (channels == 1) {
            EXPECT_LE(std::abs(samples.front() - samples.back()), 4 * meanStep + 0.01) << loop.name << " clicks where it joins";
        }
    }
    EXPECT_GT(std::abs(seconds["Waterfall01.ogg"] - seconds["river_flow_mono.ogg"]), 1.0);
}

}  // namespace
