// Synthesised sounds: engines, horns, the train, chimes and gears, water and sea, the band's and
// the circus's tunes and the theme. Positional sounds are mono; only the theme is stereo.

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "City.h"
#include "OggVorbis.h"
#include "Random.h"

namespace CityGen {

namespace {

constexpr int kRate = 22050;
constexpr float kDancePeriod = 5.3333f;  // seconds of the band's dance
constexpr float kTwoPi = 6.2831853f;

using Buffer = std::vector<float>;

Buffer Silence(float seconds) { return Buffer(size_t(seconds * kRate), 0.0f); }

// Adds f(t) for t in [start, start + length) seconds.
void Mix(Buffer& buffer, float start, float length, const std::function<float(float)>& f)
{
    const size_t first = size_t(start * kRate), count = size_t(length * kRate);
    for (size_t i = 0; i < count && first + i < buffer.size(); ++i)
        buffer[first + i] += f(float(i) / kRate);
}

// A tone with a few harmonics and a soft attack and release.
float Tone(float t, float frequency, float length, float brightness = 0.4f)
{
    const float envelope = std::min({1.0f, t * 40, (length - t) * 20});
    float value = 0, amplitude = 1;
    for (int harmonic = 1; harmonic <= 4; ++harmonic, amplitude *= brightness)
        value += amplitude * std::sin(kTwoPi * frequency * float(harmonic) * t);
    return envelope * value * 0.5f;
}

// A struck bell: inharmonic partials with their own decays.
float Bell(float t, float frequency)
{
    const float partials[][3] = {{0.5f, 0.6f, 1.2f}, {1, 1, 0.9f}, {1.19f, 0.5f, 0.7f}, {1.56f, 0.4f, 0.5f}, {2.0f, 0.3f, 0.35f}, {2.74f, 0.2f, 0.25f}};
    float value = 0;
    for (const auto& p : partials)
        value += p[1] * std::exp(-t / (p[2] * 2.5f)) * std::sin(kTwoPi * frequency * p[0] * t);
    return 0.3f * value * std::min(1.0f, t * 200);
}

// Noise through a one-pole low-pass; smoothing near 1 gives a deeper rumble.
Buffer Noise(float seconds, float smoothing, uint64_t seed)
{
    Random random(seed);
    Buffer buffer = Silence(seconds);
    float state = 0;
    for (float& sample : buffer) {
        state = smoothing * state + (1 - smoothing) * random.Range(-1, 1);
        sample = state;
    }
    // Scale to a steady level.
    float peak = 1e-6f;
    for (float sample : buffer)
        peak = std::max(peak, std::abs(sample));
    for (float& sample : buffer)
        sample *= 0.5f / peak;
    return buffer;
}

// Fades the ends so that a loop joins without a click.
void LoopEdges(Buffer& buffer)
{
    const size_t fade = std::min(buffer.size() / 4, size_t(kRate / 50));
    for (size_t i = 0; i < fade; ++i) {
        const float k = float(i) / float(fade);
        buffer[i] *= k;
        buffer[buffer.size() - 1 - i] *= k;
    }
}

void Limit(Buffer& buffer)
{
    for (float& sample : buffer)
        sample = std::tanh(sample);
}

// An engine: pulses at the firing rate with harmonics and a little noise; whole cycles fill the
// loop.
Buffer Engine(float frequency, float seconds, uint64_t seed, float roughness)
{
    const float cycles = std::round(frequency * seconds);
    seconds = cycles / frequency;
    Buffer noise = Noise(seconds, 0.7f, seed);
    Buffer buffer = Silence(seconds);
    for (size_t i = 0; i < buffer.size(); ++i) {
        const float t = float(i) / kRate;
        float value = 0;
        for (int h = 1; h <= 6; ++h)
            value += std::sin(kTwoPi * frequency * float(h) * t + float(h) * 0.7f) / float(h);
        buffer[i] = 0.35f * value + roughness * noise[i];
    }
    Limit(buffer);
    return buffer;
}

Buffer Horn(float frequency, float seconds, float gap = 0)
{
    Buffer buffer = Silence(seconds * (gap > 0 ? 2 : 1) + gap + 0.2f);
    Mix(buffer, 0, seconds, [=](float t) { return Tone(t, frequency, seconds, 0.7f) + 0.6f * Tone(t, frequency * 1.26f, seconds, 0.7f); });
    if (gap > 0)
        Mix(buffer, seconds + gap, seconds, [=](float t) { return Tone(t, frequency, seconds, 0.7f); });
    Limit(buffer);
    return buffer;
}

// Short noise bursts at a steady rate: the engine's puffs, the rails' joints.
Buffer Bursts(float perSecond, float seconds, float length, float smoothing, uint64_t seed)
{
    Buffer buffer = Silence(seconds);
    Buffer noise = Noise(seconds, smoothing, seed);
    const int count = int(perSecond * seconds);
    for (int k = 0; k < count; ++k) {
        const float start = float(k) / perSecond;
        const size_t first = size_t(start * kRate);
        Mix(buffer, start, length, [&](float t) {
            const size_t index = std::min(buffer.size() - 1, first + size_t(t * kRate));
            return noise[index] * std::exp(-t / (length * 0.3f)) * 1.6f;
        });
    }
    LoopEdges(buffer);
    return buffer;
}

// Notes as (start beat, beats, frequency); the tempo in beats a second.
struct Note {
    float beat, beats, frequency;
};

float Pitch(int semitonesFromA4) { return 440.0f * std::pow(2.0f, float(semitonesFromA4) / 12.0f); }

void Play(Buffer& buffer, const std::vector<Note>& notes, float beatsPerSecond, float brightness, float volume)
{
    for (const Note& note : notes) {
        const float length = note.beats / beatsPerSecond;
        Mix(buffer, note.beat / beatsPerSecond, length, [=](float t) { return volume * Tone(t, note.frequency, length, brightness); });
    }
}

// A drum: a falling sine for the kick, noise for the snare.
void Drums(Buffer& buffer, float beatsPerSecond, int beats, uint64_t seed)
{
    Buffer noise = Noise(0.2f, 0.2f, seed);
    for (int beat = 0; beat < beats; ++beat) {
        const float at = float(beat) / beatsPerSecond;
        if (beat % 2 == 0)
            Mix(buffer, at, 0.25f, [](float t) { return 0.8f * std::exp(-t * 14) * std::sin(kTwoPi * (60 + 80 * std::exp(-t * 30)) * t); });
        else
            Mix(buffer, at, 0.18f, [&](float t) { return 0.5f * std::exp(-t * 20) * noise[size_t(t * kRate) % noise.size()]; });
    }
}

// Folds what rings on past the loop's end back onto its start, so that the loop joins seamlessly.
void FoldLoop(Buffer& buffer, size_t length)
{
    for (size_t i = length; i < buffer.size(); ++i)
        buffer[(i - length) % length] += buffer[i];
    buffer.resize(length);
}

// A tune from a scale-degree melody over a bass on the first degree of each bar. A looped tune is
// exactly its beats long, its last notes ringing on into its start.
Buffer Tune(const std::vector<int>& melody, const std::vector<int>& bass, float beatsPerSecond, float brightness, bool drums,
            uint64_t seed, bool looped = false)
{
    const float beats = float(melody.size());
    Buffer buffer = Silence(beats / beatsPerSecond + 0.5f);
    std::vector<Note> notes, low;
    for (size_t i = 0; i < melody.size(); ++i)
        if (melody[i] > -100)
            notes.push_back({float(i), 0.9f, Pitch(melody[i])});
    for (size_t i = 0; i < bass.size(); ++i)
        low.push_back({float(i) * 2, 1.8f, Pitch(bass[i] - 24)});
    Play(buffer, notes, beatsPerSecond, brightness, 0.5f);
    Play(buffer, low, beatsPerSecond, 0.5f, 0.6f);
    if (drums)
        Drums(buffer, beatsPerSecond, int(beats), seed);
    if (looped)
        FoldLoop(buffer, size_t(std::lround(beats / beatsPerSecond * kRate)));
    Limit(buffer);
    return buffer;
}

Buffer Chimes(const std::vector<int>& notes, int strikes)
{
    const float step = 0.6f;
    Buffer buffer = Silence(float(notes.size()) * step + float(strikes) * 1.5f + 3);
    for (size_t i = 0; i < notes.size(); ++i)
        Mix(buffer, float(i) * step, 3, [=](float t) { return Bell(t, Pitch(notes[i])); });
    for (int s = 0; s < strikes; ++s)
        Mix(buffer, float(notes.size()) * step + 1 + float(s) * 1.5f, 3, [](float t) { return Bell(t, Pitch(-17)); });
    Limit(buffer);
    return buffer;
}

// Water: deep rumble plus a brighter hiss, slowly swelling for the sea.
Buffer Water(float seconds, float rumble, float hiss, float swell, uint64_t seed)
{
    Buffer low = Noise(seconds, 0.97f, seed), high = Noise(seconds, 0.5f, seed + 1);
    Buffer buffer = Silence(seconds);
    // Waves of about 4.5 s, some quicker, some slower, a whole number of them in the loop.
    const float waves = std::max(2.0f, std::round(seconds / 4.5f));
    for (size_t i = 0; i < buffer.size(); ++i) {
        const float t = float(i) / kRate;
        const float phase = kTwoPi * waves * t / seconds + 0.8f * std::sin(kTwoPi * 3 * t / seconds);
        const float level = 1 - swell * 0.5f * (1 + std::cos(phase));
        buffer[i] = level * (rumble * low[i] + hiss * high[i]);
    }
    LoopEdges(buffer);
    return buffer;
}

Buffer Ambient(float seconds, uint64_t seed)
{
    Buffer buffer = Water(seconds, 0.2f, 0.05f, 0.2f, seed);
    Random random(seed + 7);
    for (int chirp = 0; chirp < int(seconds * 1.5f); ++chirp) {
        const float start = random.Range(0.2f, seconds - 0.6f), base = random.Range(2500, 4000);
        Mix(buffer, start, 0.15f, [=](float t) { return 0.15f * std::sin(kTwoPi * (base + 3000 * t) * t) * std::sin(3.14159265f * t / 0.15f); });
    }
    return buffer;
}

// A phrase through a round of keys (semitones), its two shapes taking turns; rests stay rests.
std::vector<int> Rounds(const std::vector<int>& first, const std::vector<int>& second, const std::vector<int>& keys)
{
    std::vector<int> notes;
    for (size_t round = 0; round < keys.size(); ++round)
        for (int note : round % 2 ? second : first)
            notes.push_back(note > -100 ? note + keys[round] : note);
    return notes;
}

}  // namespace

void AddSounds(City& city)
{
    int serial = 1;
    auto mono = [&](const std::string& name, const Buffer& buffer) {
        city.files[name] = EncodeOggVorbis(buffer, 1, kRate, serial++);
    };
    // Long rushing loops: noise needs many bits, and a lower quality keeps them small.
    auto noise = [&](const std::string& name, const Buffer& buffer) {
        city.files[name] = EncodeOggVorbis(buffer, 1, kRate, serial++, 0.0f);
    };

    for (int n = 1; n <= 7; ++n)
        mono("carengine0" + std::to_string(n) + "_mono.ogg", Engine(28.0f + 6.0f * float(n), 2, uint64_t(100 + n), 0.15f));
    const float beeps[4][2] = {{400, 0.25f}, {480, 0.4f}, {350, 0.2f}, {520, 0.3f}};
    for (int n = 1; n <= 4; ++n)
        mono("carbeep0" + std::to_string(n) + "_mono.ogg", Horn(beeps[n - 1][0], beeps[n - 1][1], n % 2 ? 0.1f : 0));

    mono("Ship_Liner_01.ogg", Horn(98, 2.5f));
    mono("Motorboat_01.ogg", Engine(55, 2, 201, 0.3f));
    mono("plane.ogg", Engine(90, 2, 202, 0.2f));
    mono("chuh_chuh.ogg", Bursts(4, 2, 0.2f, 0.6f, 301));
    mono("wheels_rails_3.ogg", Bursts(2, 2, 0.05f, 0.2f, 302));
    mono("Steam_Train_Idle_01.ogg", Water(3, 0.2f, 0.3f, 0.3f, 303));
    mono("steam_1.ogg", Bursts(0.5f, 2, 1.6f, 0.4f, 304));
    mono("steam_2.ogg", Bursts(0.5f, 2, 1.0f, 0.3f, 305));

    // Bells: the quarters run through a four-note peal.
    const std::vector<int> peal = {7, 3, 5, -2, -2, 5, 7, 3, 7, 5, 3, -2, 3, 7, 5, -2};
    // Each quarter in its own key, so that a listener (and a test) tells them apart.
    auto transposed = [&](size_t notes, int semitones) {
        std::vector<int> out(peal.begin(), peal.begin() + std::ptrdiff_t(notes));
        for (int& note : out)
            note += semitones;
        return out;
    };
    mono("first_quarter.ogg", Chimes(transposed(4, 12), 0));
    mono("second_quarter_f.ogg", Chimes(transposed(8, 7), 0));
    mono("third_quarter_f.ogg", Chimes(transposed(12, 2), 0));
    mono("hour_f.ogg", Chimes(peal, 3));
    mono("timebell_v2_f.ogg", Chimes({-5}, 0));
    mono("clocktowergears_mono.ogg", Bursts(2, 2, 0.04f, 0.1f, 401));

    mono("Waterfall_short_01.ogg", Water(2, 0.5f, 0.4f, 0, 501));
    // The sea and the birds play wherever the camera is: over a minute each. The waterfall and the
    // river play together, of unequal lengths, so that their sum repeats only after minutes.
    noise("Waterfall01.ogg", Water(13, 0.5f, 0.4f, 0.1f, 502));
    noise("river_flow_mono.ogg", Water(17, 0.3f, 0.25f, 0.15f, 503));
    noise("seashore_mono.ogg", Water(67, 0.4f, 0.3f, 0.8f, 504));
    noise("ambient_short_01_mono.ogg", Ambient(61, 505));

    // A waltzing circus tune and two funk loops for the stage, each a minute or more before it
    // repeats: a phrase played through a round of keys and in two shapes. The band dances one
    // period of 5.3333 s at 1.195 times (Funk_01) or 1.124 times (Funk_02) the music's pace: two
    // bars of music to a period, so the steps fall on the beat, and every loop holds whole periods.
    constexpr int R = -1000;  // rest
    mono("Circus_01.ogg", Tune(Rounds({3, 7, 10, 7, 15, R, 14, 10, 12, 8, 5, 8, 12, R, 10, 7, 3, 7, 10, 7, 15, 14, 12, 10},
                                      {3, 5, 7, 5, 3, R, 2, 3, 5, 8, 7, 5, 3, R, 7, 10, 12, 10, 8, 7, 5, 3, 2, 3},
                                      {0, 0, 5, 5, 7, 5, 0, -2, 0, 5, 7, 0, 0}),
                               Rounds({-9, -9, -14, -14, -9, -9, -14, -9, -9, -9, -14, -9}, {-9, -14, -9, -14, -9, -9, -14, -14, -9, -14, -9, -9},
                                      {0, 0, 5, 5, 7, 5, 0, -2, 0, 5, 7, 0, 0}),
                               5, 0.8f, false, 601, true));
    const float funkBeats[] = {8.0f / (kDancePeriod / 1.195f), 8.0f / (kDancePeriod / 1.124f)};
    const std::vector<int> funkKeys = {0, 0, 5, 0, 7, 5, 0};  // seven phrases of two periods each
    mono("Funk_01.ogg", Tune(Rounds({0, R, 3, 5, R, 7, 5, 3, 0, R, 3, R, 10, 7, 5, 3}, {0, 3, R, 0, 5, R, 7, 10, 12, R, 10, 7, R, 5, 3, R},
                                    funkKeys),
                             Rounds({0, 0, 5, 7, 0, 0, 5, 7}, {0, 0, 3, 5, 0, 0, 7, 5}, funkKeys), funkBeats[0], 0.6f, true, 602, true));
    mono("Funk_02.ogg", Tune(Rounds({5, 7, R, 10, 12, R, 10, 7, 5, R, 3, 5, 7, R, 3, 0}, {12, R, 10, 7, R, 5, 7, R, 3, 5, R, 7, 10, R, 7, 5},
                                    funkKeys),
                             Rounds({5, 5, 3, 3, 0, 0, -2, 0}, {5, 3, 0, -2, 5, 3, 0, 0}, funkKeys), funkBeats[1], 0.6f, true, 603, true));

    // The theme: a calm evening melody in four parts (a minute long), stereo with the bass a little
    // to the left.
    const std::vector<int> theme = {7, 5, 3, 5, 7, 7, 7, R, 5, 5, 5, R, 7, 10, 10, R, 7, 5, 3, 5, 7, 7, 7, 7, 5, 5, 7, 5, 3, R, R, R};
    const std::vector<int> themeBass = {-9, -9, -14, -14, -9, -9, -14, -9, -9, -9, -14, -9, -9, -14, -9, -9};
    const std::vector<int> bridge = {10, 12, 14, 12, 10, R, 7, R, 8, 10, 12, 10, 8, R, 5, R, 7, 8, 10, 12, 14, 12, 10, 8, 7, 5, 3, 5, 7, R, R, R};
    const std::vector<int> bridgeBass = {-4, -4, -2, -2, -9, -9, -7, -7, -4, -4, -2, -2, -9, -14, -9, -9};
    const std::vector<int> ending = {7, 5, 3, 5, 7, 7, 7, R, 5, 5, 5, R, 7, 10, 12, R, 10, 7, 5, 7, 3, R, 5, 3, 2, 3, 5, 2, 3, R, R, R};
    std::vector<int> melodyNotes, bassNotes;
    for (const auto& [part, bass, key] : {std::tuple{&theme, &themeBass, 0}, {&bridge, &bridgeBass, 0}, {&theme, &themeBass, 5},
                                          {&ending, &themeBass, 0}}) {
        for (int note : *part)
            melodyNotes.push_back(note > -100 ? note + key : note);
        for (int note : *bass)
            bassNotes.push_back(note + key);
    }
    const Buffer melody = Tune(melodyNotes, bassNotes, 2, 0.3f, false, 701);
    Buffer stereo(melody.size() * 2);
    for (size_t i = 0; i < melody.size(); ++i) {
        const float delayed = i >= 300 ? melody[i - 300] : 0;
        stereo[2 * i] = 0.8f * melody[i] + 0.2f * delayed;
        stereo[2 * i + 1] = 0.6f * melody[i] + 0.4f * delayed;
    }
    city.files["Vellmoor.ogg"] = EncodeOggVorbis(stereo, 2, kRate, serial++);
}

}  // namespace CityGen
