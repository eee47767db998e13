// Timed run of the sound layer at the city's load: N positional looping sounds and a streamed
// music track mixed to OpenAL Soft's wave output in real time, updated at 30 Hz. Prints the
// process CPU time per 33 ms frame with sound, minus a run of the same loop without sound.
// Usage: sound_load_bench [seconds per run (10) [sources virtual]...]; without pairs it runs 8, 32
// and 64 audible sources and the city's load, 50 sources of which 40 are out of range.
// Needs sox and oggenc for the test sounds.

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "D3DApplication/Sound/SoundObject.h"

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Result {
    double cpuPerFrameMs = 0.0;
    int frames = 0;
};

// One run: `sources` positional sounds of which `virtualSources` stand beyond their maximum distance.
Result RunLoad(const std::string& dir, int sources, int virtualSources, bool music, bool device, double seconds)
{
    std::vector<std::unique_ptr<SoundObject>> sounds;
    SoundObject::QuadraticFalloffCurve curve(2.0f);
    std::unique_ptr<CMusicPlayer> player;
    const bool withSound = device;
    if (withSound) {
        if (FAILED(InitDirectSound(nullptr))) {
            std::fprintf(stderr, "no sound output\n");
            std::exit(1);
        }
        g_pDefaultFalloffCurve = &curve;
        for (int i = 0; i < sources; ++i) {
            auto sound = std::make_unique<SoundObject>();
            sound->Create((dir + "/loop" + std::to_string(i % 4) + ".wav").c_str(), 0, true, false);
            sound->SetObjectProperties(2.0f, 60.0f);
            const float angle = i * 0.7f;
            const float radius = i < virtualSources ? 200.0f + i : 5.0f + (i % 40);
            sound->m_vPosition = {radius * std::cos(angle), radius * std::sin(angle), 1.0f};
            sound->SetVolume(80);
            sound->PlayBuffer(true);
            sounds.push_back(std::move(sound));
        }
        if (music) {
            player = std::make_unique<CMusicPlayer>();
            player->AddTrack((dir + "/music.ogg").c_str(), 1);
            player->PlayTrack(false, false);
        }
    }
    const auto frame = std::chrono::microseconds(33333);
    const double cpuStart = ProcessCpuSeconds();
    auto next = std::chrono::steady_clock::now();
    Result result;
    const int frames = static_cast<int>(seconds * 30.0);
    for (int f = 0; f < frames; ++f) {
        // The listener walks slowly through the city, as the camera does.
        g_vListenerPosition = {std::sin(f * 0.01f) * 10.0f, std::cos(f * 0.01f) * 10.0f, 1.7f};
        if (withSound) {
            SoundObject::UpdateAll();
            g_pDSListener->SetPosition(g_vListenerPosition.x, g_vListenerPosition.z, g_vListenerPosition.y,
                                       DS3D_IMMEDIATE);
        }
        if (player)
            player->Update();
        next += frame;
        std::this_thread::sleep_until(next);
        ++result.frames;
    }
    result.cpuPerFrameMs = (ProcessCpuSeconds() - cpuStart) * 1000.0 / result.frames;
    sounds.clear();
    if (player)
        player->ReleaseTracks();
    player.reset();
    g_pDefaultFalloffCurve = nullptr;
    ShutdownDirectSound();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    char pattern[] = "/tmp/vellmoor-soundbench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/alsoft.conf") << "[general]\ndrivers = wave\nchannels = stereo\nfrequency = 44100\n"
                                           "sample-type = int16\nhrtf = false\n[wave]\nfile = "
                                        << dir << "/out.wav\n";
    setenv("ALSOFT_CONF", (dir + "/alsoft.conf").c_str(), 1);
    for (int i = 0; i < 4; ++i) {
        const std::string command = "sox -n -r 22050 -c 1 -b 16 " + dir + "/loop" + std::to_string(i) +
                                    ".wav synth 1.5 sine " + std::to_string(300 + 100 * i) + " vol 0.3";
        if (std::system(command.c_str()) != 0)
            return 1;
    }
    if (std::system(("sox -n -r 44100 -c 2 -b 16 " + dir + "/music.wav synth " + std::to_string(seconds + 5) +
                     " sine 440 && oggenc -Q -o " + dir + "/music.ogg " + dir + "/music.wav")
                        .c_str()) != 0)
        return 1;

    const Result base = RunLoad(dir, 0, 0, false, false, seconds);
    std::printf("frame budget 33.3 ms; loop without sound: %.3f ms CPU per frame\n", base.cpuPerFrameMs);
    const Result idle = RunLoad(dir, 0, 0, false, true, seconds);
    std::printf("output open, nothing playing (OpenAL's mixer and wave writer alone): %.3f ms per frame (%.2f %%)\n",
                idle.cpuPerFrameMs - base.cpuPerFrameMs, (idle.cpuPerFrameMs - base.cpuPerFrameMs) / 33.333 * 100.0);
    struct Load {
        int sources, virtualSources;
    };
    std::vector<Load> runs = {{8, 0}, {32, 0}, {64, 0}, {50, 40}};
    if (argc > 3) {
        runs.clear();
        for (int i = 2; i + 1 < argc; i += 2)
            runs.push_back({std::atoi(argv[i]), std::atoi(argv[i + 1])});
    }
    for (const Load& run : runs) {
        const Result r = RunLoad(dir, run.sources, run.virtualSources, true, true, seconds);
        const double sound = r.cpuPerFrameMs - base.cpuPerFrameMs;
        std::printf("%2d sources (%2d virtual) + streamed track: %.3f ms sound CPU per frame (%.2f %% of a frame)\n",
                    run.sources, run.virtualSources, sound, sound / 33.333 * 100.0);
    }
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
