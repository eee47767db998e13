/*
 * ChimeClock compares the local calendar time now with the time at the previous step to start
 * quarters and to queue hour strokes, playing one stroke per step while nothing sounds. The music
 * functions turn shot time and program time into a fade level, a distance into a dip, and both
 * into local and theme volumes. NamePatterns caches compiled regexes by their pattern text.
 */
#include "scenery/SceneSoundRules.h"

#include "Foundation/Log.h"
#include "platform/system/CalendarClock.h"
#include "platform/system/Regex.h"

#include <algorithm>
#include <cmath>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

void ChimeClock::Step(int64_t now, const std::function<bool()>& anyPlaying,
                      const std::function<void(const char*)>& play)
{
    if (!m_bStarted) {
        // The first look back is one second: a start on a quarter or an hour chimes at once.
        m_bStarted = true;
        m_Previous = now - 1;
    }
    const platform::system::CalendarTime current = platform::system::LocalCalendarTimeAt(now);
    const platform::system::CalendarTime previous = platform::system::LocalCalendarTimeAt(m_Previous);
    // The change of hour sets the stroke count: 13:00 and 1:00 give 1, 0:00 and 12:00 give 12.
    if (current.hour != previous.hour) {
        m_bStrikePending = true;
        m_StrikesDone = 0;
        m_StrikesDue = current.hour % 12 == 0 ? 12 : current.hour % 12;
    }
    static constexpr struct {
        int minute;
        const char* key;
    } kQuarters[] = {{15, "FirstQuarter"}, {30, "SecondQuarter"}, {45, "ThirdQuarter"}};
    for (const auto& quarter : kQuarters)
        if (previous.minute < quarter.minute && current.minute == quarter.minute)
            play(quarter.key);
    // At 3 o'clock the steps play Hour, then three Bells as m_StrikesDone goes from 1 to 4. The
    // fifth free step clears the pending flag.
    if (m_bStrikePending && !anyPlaying()) {
        if (m_StrikesDone == 0) {
            play("Hour");
            ++m_StrikesDone;
        } else if (m_StrikesDone > m_StrikesDue) {
            m_bStrikePending = false;
        } else {
            play("Bell");
            ++m_StrikesDone;
        }
    }
    m_Previous = now;
}

MusicFade MusicFadeLevel(float shotSeconds, float shotLength, double appSeconds, float fadeDuration)
{
    MusicFade fade;
    if (!(fadeDuration > 0.0f))
        return fade;  // no fade at all (the editor lets the duration reach 0)
    // During the program's first fadeDuration seconds, program time replaces shot time. With
    // duration 2, shot length 10 and shot time 9, x is 0.5 and the level is sin(pi/4), about 0.71.
    float c = shotSeconds;
    if (appSeconds <= fadeDuration) {
        c = static_cast<float>(appSeconds);
        fade.startWindow = true;
    }
    float x = 1.0f;
    // A shot shorter than twice the duration uses the rising ramp whenever c lies within it.
    if (c <= fadeDuration)
        x = c / fadeDuration;
    else if (c >= shotLength - fadeDuration)
        x = (shotLength - c) / fadeDuration;
    x = std::clamp(x, 0.0f, 1.0f);
    fade.level = std::sin(x * 1.5707964f);
    return fade;
}

float LocalMusicDip(float distance, float maxDistance, float fadeoutDistance, float crossfadeLength)
{
    const float farEdge = maxDistance + fadeoutDistance;
    const float nearEdge = maxDistance - crossfadeLength;
    // An empty or inverted band becomes a hard step at nearEdge.
    if (!(nearEdge < farEdge))
        return distance <= nearEdge ? 1.0f : 0.0f;
    // With max 50, fadeout 10 and crossfade 20 the edges are 30 and 60; at 45 the dip is (45 - 60)
    // / (30 - 60) = 0.5.
    return std::clamp((distance - farEdge) / (nearEdge - farEdge), 0.0f, 1.0f);
}

MusicLevels MusicLevelsFor(bool soundShot, float dip, const MusicFade& fade)
{
    MusicLevels levels;
    if (soundShot) {
        levels.local = fade.level;
        // With dip 0.5 and level 1 the theme plays at 0.5.
        levels.theme = 1.0f - dip * fade.level;
    }
    // In the start window both volumes are capped by the fade, so the theme also rises from 0.
    if (fade.startWindow) {
        levels.local = std::min(levels.local, fade.level);
        levels.theme = std::min(levels.theme, fade.level);
    }
    return levels;
}

int PlaylistTrackKind(const std::string& name)
{
    // "song.ogg" is kind 1, "song.OGG" is kind 2, and "dogg" is kind 1, since only the last three
    // characters are read.
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "ogg") == 0 ? 1 : 2;
}

bool NamePatterns::Matches(const std::string& pattern, const std::string& name)
{
    auto found = m_Compiled.find(pattern);
    if (found == m_Compiled.end()) {
        std::unique_ptr<std::regex> compiled;
        try {
            compiled = std::make_unique<std::regex>(MakeRegex(pattern, std::regex::ECMAScript));
        } catch (const std::regex_error&) {
            LogPrintf(g_Log, "ERROR: invalid camera name pattern \"%s\"\n", pattern.c_str());
        }
        // A pattern that fails to compile is cached as null, so the error is logged once and later
        // calls return false without compiling again.
        found = m_Compiled.emplace(pattern, std::move(compiled)).first;
    }
    return found->second && RegexMatch(name, *found->second);
}
