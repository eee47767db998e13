/*
 * Test helpers for sound tests. They send OpenAL Soft's mix to a WAVE file in a directory of this
 * process's own, generate input tones with the sox, oggenc and ffmpeg command-line tools, and read
 * the captured file back as left and right 16-bit sample vectors for measurement. The global
 * environment must write its configuration and set the variables before any test opens a device,
 * because the output format it chooses (stereo, 44100 Hz, int16) is the format TakeWaveOutput
 * assumes. SoundDeviceTest brackets each test with device start-up and shutdown.
 */
#include "D3DApplication/SoundTestSupport.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/SoundClock.h"
#include "D3DApplication/Sound/SoundObject.h"

namespace sound_test {

namespace {
// The process id in the name keeps test processes running at the same time from writing to the
// same out.wav.
std::string WaveDir() { return std::string(VELLMOOR_TEST_BINARY_DIR) + "/wave-" + std::to_string(::getpid()); }

// Runs before any test: points OpenAL Soft at a configuration that writes its mix to a file.
class WaveOutputEnvironment : public ::testing::Environment {
public:
    // gtest runs a registered environment's SetUp before the first test, so the configuration is
    // in place before any device opens.
    void SetUp() override
    {
        std::filesystem::create_directories(WaveDir());
        const std::string conf = WaveDir() + "/alsoft.conf";
        std::ofstream out(conf);
        // The wave driver writes everything mixed to the file named under [wave]. Stereo, 44100 Hz
        // and int16 must match Capture's rate and the 4-byte frames TakeWaveOutput decodes.
        out << "[general]\ndrivers = wave\nchannels = stereo\nfrequency = 44100\nsample-type = int16\n"
               "hrtf = false\nperiod_size = 512\n[wave]\nfile = "
            << WaveDir() << "/out.wav\n";
        // Closing flushes the file before the library can read it.
        out.close();
        ::setenv("ALSOFT_CONF", conf.c_str(), 1);
        ::setenv("ALSOFT_LOGLEVEL", "0", 1);
    }
    // Runs once after the last test.
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload reports a failure through ignored instead of throwing.
        std::filesystem::remove_all(WaveDir(), ignored);
    }
};
// Registration happens during static initialisation, so it comes before the tests run; gtest takes
// ownership of the object.
const auto* g_Environment = ::testing::AddGlobalTestEnvironment(new WaveOutputEnvironment);
}  // namespace

void SoundDeviceTest::SetUp()
{
    // GTEST_SKIP inside SetUp marks the test skipped, and its body does not run.
    if (!HaveTools())
        GTEST_SKIP() << "sox, oggenc and ffmpeg are needed (scripts/setup installs them)";
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
}

void SoundDeviceTest::TearDown()
{
    // Puts back the default clock and falloff curve that a test may have replaced, so the next
    // test starts from the defaults.
    SetSoundClockForTesting(nullptr);
    g_pDefaultFalloffCurve = nullptr;
    ShutdownDirectSound();
}

// Output is discarded. A zero result from std::system means the shell ran the command and it
// exited with status 0.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// `command -v` exits nonzero when the tool is not on PATH. The && chain stops at the first missing
// tool.
bool HaveTools() { return Run("command -v sox") && Run("command -v oggenc") && Run("command -v ffmpeg"); }

bool MakeTone(const std::string& path, double hz, double seconds, int rate, int channels, int bits)
{
    char command[1024];
    // sox writes 8-bit WAVE as unsigned and wider samples as signed, so the encoding follows bits.
    // `vol 0.5` halves the amplitude.
    std::snprintf(command, sizeof command, "sox -n -r %d -c %d -b %d -e %s '%s' synth %g sine %g vol 0.5", rate,
                  channels, bits, bits == 8 ? "unsigned-integer" : "signed-integer", path.c_str(), seconds, hz);
    return Run(command);
}

bool MakeOggTone(const std::string& path, double hz, double seconds, int rate, int channels)
{
    // A 16-bit intermediate WAVE is written next to the target.
    const std::string wav = path + ".src.wav";
    const bool ok = MakeTone(wav, hz, seconds, rate, channels, 16) &&
                    Run("oggenc -Q -o '" + path + "' '" + wav + "'");
    // The intermediate is deleted whether or not encoding succeeded.
    std::remove(wav.c_str());
    return ok;
}

bool MakeMediaTone(const std::string& path, double hz, double seconds, bool withVideo)
{
    char command[1024];
    // Both inputs are synthetic lavfi sources, and -y overwrites an existing file. With video, a
    // test pattern is added and -shortest cuts the result to the tone's length. ffmpeg picks the
    // container and codec from the extension; only ".wma" forces the wmav2 audio codec. For
    // example, "t.wma" ends in ".wma", so it gets "-c:a wmav2".
    std::snprintf(command, sizeof command,
                  "ffmpeg -nostdin -y -loglevel error -f lavfi -i 'sine=frequency=%g:sample_rate=44100:duration=%g' "
                  "%s -ac 2 %s '%s'",
                  hz, seconds,
                  withVideo ? "-f lavfi -i 'testsrc=size=64x48:rate=10' -shortest -c:v mpeg4" : "",
                  path.size() > 4 && path.substr(path.size() - 4) == ".wma" ? "-c:a wmav2" : "", path.c_str());
    return Run(command);
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // If the file cannot be opened, the stream buffer reads end-of-file at once and the vector is
    // empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // Creates the file, or truncates an existing one, before writing.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Capture TakeWaveOutput()
{
    Capture capture;
    const std::string path = WaveDir() + "/out.wav";
    std::vector<unsigned char> bytes = ReadFile(path);
    // The file is deleted after reading, so the next device's output starts in an empty place.
    std::remove(path.c_str());
    // The writer's header is 44 bytes for 16-bit PCM; find "data" to be safe.
    size_t offset = 12;
    while (offset + 8 <= bytes.size() && std::memcmp(&bytes[offset], "data", 4) != 0) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[offset + 4], 4);
        offset += 8 + size;
    }
    // Steps over the data chunk's own header. If no "data" was found, offset is already past the
    // end and no samples are read.
    offset += 8;
    // Each frame is 4 bytes, left then right. A trailing partial frame is dropped.
    for (; offset + 4 <= bytes.size(); offset += 4) {
        int16_t l = 0, r = 0;
        std::memcpy(&l, &bytes[offset], 2);
        std::memcpy(&r, &bytes[offset + 2], 2);
        capture.left.push_back(l);
        capture.right.push_back(r);
    }
    return capture;
}

double Rms(const std::vector<int16_t>& samples, size_t begin, size_t end)
{
    // The end is clamped to the vector. An empty or inverted range gives 0.
    end = std::min(end, samples.size());
    if (begin >= end)
        return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    // For example, samples {3, -4} give sqrt((9 + 16) / 2), which is about 3.54.
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// The Goertzel recurrence measures one frequency. The squared magnitude is s1² + s2² −
// coeff·s1·s2, and it is divided by the sample count, so a pure sine of amplitude A that completes
// whole cycles in the window gives about A/2.
double Goertzel(const std::vector<int16_t>& samples, size_t begin, size_t end, double hz, int rate)
{
    end = std::min(end, samples.size());
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // std::max guards the sqrt against a slightly negative value from rounding.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return end > begin ? std::sqrt(std::max(power, 0.0)) / static_cast<double>(end - begin) : 0.0;
}

size_t FindSound(const std::vector<int16_t>& samples, size_t from, double threshold, int rate)
{
    // A 10 ms window, e.g. 441 samples at 44100 Hz. The windows move by half a window (220), so
    // they overlap and the index returned can be up to that step before the true onset.
    const size_t window = static_cast<size_t>(rate / 100);
    for (size_t i = from; i + window <= samples.size(); i += window / 2)
        if (Rms(samples, i, i + window) > threshold)
            return i;
    return std::string::npos;
}

}  // namespace sound_test
