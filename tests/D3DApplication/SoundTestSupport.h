#pragma once
// Sound test helpers: test files made at test time with sox, oggenc and ffmpeg; the OpenAL wave
// output read back and measured (RMS per channel, Goertzel magnitude).

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/ScopedTestDirs.h"
#include <vector>

namespace sound_test {

// Runs a shell command quietly; true on exit status 0.
bool Run(const std::string& command);
// Whether sox, oggenc and ffmpeg are installed (scripts/setup installs them).
bool HaveTools();

// Polls the condition every 5 ms until it holds or the limit passes; returns whether it held.
template <class Pred>
bool WaitFor(Pred pred, int limitMs = 10000)
{
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// A sine tone made by sox: e.g. MakeTone(path, 440, 0.5, 22050, 1, 16).
bool MakeTone(const std::string& path, double hz, double seconds, int rate, int channels, int bits);
// An Ogg Vorbis tone (sox makes the WAVE, oggenc encodes it).
bool MakeOggTone(const std::string& path, double hz, double seconds, int rate, int channels);
// Any format ffmpeg writes, chosen by the file name's extension (mp3, flac, wma, m4a, aac, mp4).
bool MakeMediaTone(const std::string& path, double hz, double seconds, bool withVideo = false);

std::vector<unsigned char> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

// The process's sound output is OpenAL Soft's wave writer (set up once by the test main, 44.1 kHz
// 16-bit stereo, no HRTF). TakeWaveOutput returns what was mixed since the device opened; call it
// after every sound object is released (the device closes and finishes the file).
struct Capture {
    int rate = 44100;
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    double Seconds() const { return static_cast<double>(left.size()) / rate; }
};
Capture TakeWaveOutput();

double Rms(const std::vector<int16_t>& samples, size_t begin, size_t end);
double Goertzel(const std::vector<int16_t>& samples, size_t begin, size_t end, double hz, int rate);
// The first sample index from `from` on where a 10 ms window's RMS exceeds the threshold; npos if none.
size_t FindSound(const std::vector<int16_t>& samples, size_t from, double threshold, int rate);

// A test on the process's sound output: skipped without the tools, DirectSound up for its length,
// the fake clock and default curve taken back afterwards, a scratch directory for its files.
class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    testing_support::ScratchDir m_Dir;
};

}  // namespace sound_test
