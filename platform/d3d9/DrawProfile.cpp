/*
 * Sums the draw profile's timed draws and clears per pair of camera group and label, counts frames
 * per group, and writes both as one tab-separated table when the process exits. StartDraws
 * switches it on and registers the writer. SetLabel keeps the latest marker text. AddTimedDraw
 * files each timed call under the current g_Group and that label. CountTimedFrame counts each
 * finished frame for its group.
 */
#include "platform/d3d9/DrawProfile.h"
#include "platform/d3d9/FrameProfile.h"
#include "Foundation/Log.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace platform::d3d9::profile {

bool g_DrawsTimed = false;
bool g_DrawIsFixed = false;

namespace {

struct DrawLabelTotals {
    uint64_t draws = 0;
    uint64_t clears = 0;
    uint64_t fragments = 0;
    double seconds = 0.0;
};

std::string g_DrawLabel = "(unmarked)";
// Keyed by group, then label, so the table comes out sorted by group number and then by label
// bytes.
std::map<std::pair<int32_t, std::string>, DrawLabelTotals> g_LabelTotals;
std::map<int32_t, uint64_t> g_FramesPerGroup;
std::string g_DrawsPath;

void WriteDraws()
{
    std::FILE* file = std::fopen(g_DrawsPath.c_str(), "w");
    if (!file)
        return;
    // The frames column repeats the group's frame count on each of its label rows; operator[]
    // inserts 0 for a group that never finished a counted frame.
    std::fputs("group\tframes\tlabel\tdraws\tclears\tms\tfragments\n", file);
    for (const auto& [key, totals] : g_LabelTotals)
        std::fprintf(file, "%d\t%llu\t%s\t%llu\t%llu\t%.3f\t%llu\n", key.first,
                     static_cast<unsigned long long>(g_FramesPerGroup[key.first]), key.second.c_str(),
                     static_cast<unsigned long long>(totals.draws), static_cast<unsigned long long>(totals.clears),
                     totals.seconds * 1e3, static_cast<unsigned long long>(totals.fragments));
    std::fclose(file);
}

}  // namespace

void SetLabel(const wchar_t* label)
{
    // With the draw profile off, or a null label, the previous label stays in force.
    if (!g_DrawsTimed || !label)
        return;
    // Labels are the engine's ASCII names; anything wider is kept as '?'.
    g_DrawLabel.clear();
    for (const wchar_t* c = label; *c; ++c)
        g_DrawLabel.push_back(*c > 0 && *c < 128 && *c != '\t' && *c != '\n' ? static_cast<char>(*c) : '?');
}

void AddTimedDraw(double seconds, bool clear, uint64_t fragments)
{
    // All clears share one "(clear)" row whatever the label; fixed-function draws of a label get a
    // row of their own.
    std::string key = clear ? std::string("(clear)") : g_DrawIsFixed ? g_DrawLabel + " [fixed function]" : g_DrawLabel;
    DrawLabelTotals& totals = g_LabelTotals[{g_Group, std::move(key)}];
    ++(clear ? totals.clears : totals.draws);
    totals.seconds += seconds;
    totals.fragments += fragments;
}

void CountTimedFrame()
{
    if (g_DrawsTimed)
        ++g_FramesPerGroup[g_Group];
}

bool StartDraws(const char* profilePath)
{
    const char* wanted = std::getenv("VELLMOOR_FRAME_PROFILE_DRAWS");
    if (!wanted || std::strcmp(wanted, "1") != 0 || !profilePath)
        return false;
    g_DrawsPath = std::string(profilePath) + ".draws";
    // The table is written only on a normal exit, not when the process is killed.
    std::atexit(WriteDraws);
    g_DrawsTimed = true;
    LogPrintf(g_Log, "Frame profile: every draw finishes on its own, times per label into %s\n", g_DrawsPath.c_str());
    return true;
}

}  // namespace platform::d3d9::profile
