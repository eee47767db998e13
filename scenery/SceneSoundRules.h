#pragma once
// The rules behind the city's sounds that stand on their own: the clock tower's chimes by the
// local clock, the music's fades and its dip near a local music source, which player a playlist
// entry goes to, and whole-name camera patterns compiled once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>

// The chime sounds by key, in the order they are loaded.
inline constexpr const char* kChimeKeys[] = {"FirstQuarter", "SecondQuarter", "ThirdQuarter", "Hour", "Bell"};

// Quarters as the minute hand passes 15, 30 and 45; at a new hour the hour chime and then one bell
// stroke per hour (twelve at noon and midnight), each sound only once the chimes before it have
// ended.
class ChimeClock {
public:
    // One step at `now` (seconds since 1970, read as local time). anyPlaying says whether one of the
    // five chimes still sounds; play starts the chime of that key.
    void Step(int64_t now, const std::function<bool()>& anyPlaying, const std::function<void(const char*)>& play);
    // Whether hour strokes are still to come.
    bool StrikePending() const { return m_bStrikePending; }

private:
    bool m_bStarted = false;
    int64_t m_Previous = 0;
    bool m_bStrikePending = false;
    int m_StrikesDone = 0;
    int m_StrikesDue = 0;
};

// The fade level of the music at a moment: a quarter sine over the first and last fadeDuration
// seconds of a shot, and over the first fadeDuration seconds of the program (the start window).
// A fade duration of 0 or less means no fade: level 1, no start window.
struct MusicFade {
    float level = 1.0f;
    bool startWindow = false;
};
MusicFade MusicFadeLevel(float shotSeconds, float shotLength, double appSeconds, float fadeDuration);

// How far a local music source pushes the theme down at a distance: 1 within maxDistance -
// crossfadeLength, 0 beyond maxDistance + fadeoutDistance, linear between.
float LocalMusicDip(float distance, float maxDistance, float fadeoutDistance, float crossfadeLength);

// The local music's and the theme's share of their full volume. On a 3D-sound shot the local music
// follows the fade and the theme dips by the strongest source; elsewhere the local music is silent.
struct MusicLevels {
    float local = 0.0f;
    float theme = 1.0f;
};
MusicLevels MusicLevelsFor(bool soundShot, float dip, const MusicFade& fade);

// Kind 1 (the Ogg stream) when the name's last three characters are "ogg", else 2 (the media
// decoder); the comparison minds case.
int PlaylistTrackKind(const std::string& name);

// Whole-name ECMAScript patterns, each compiled on first use. A pattern that does not compile is
// logged once and matches nothing.
class NamePatterns {
public:
    bool Matches(const std::string& pattern, const std::string& name);

private:
    std::map<std::string, std::unique_ptr<std::regex>> m_Compiled;
};
