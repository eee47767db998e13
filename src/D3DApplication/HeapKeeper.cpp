/*
 * Implements the heap keeper's per-frame bookkeeping. BeforeDrawing gives the heap back at a noted
 * quiet moment; AfterFrame records the growth base, tracks scene time since the last quiet moment
 * and writes the optional report. They are called around each frame in that order, since a
 * hand-back sets a flag that the next AfterFrame consumes.
 */
#include "D3DApplication/HeapKeeper.h"

#include "Foundation/Log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

HeapKeeper::HeapKeeper() = default;

HeapKeeper::HeapKeeper(Heap heap) : m_Heap(std::move(heap)) {}

void HeapKeeper::WriteToLog(const std::string& line) { LogWriteStamped(g_Log, line); }

double HeapKeeper::ReportIntervalFrom(const char* text)
{
    if (!text || !*text)
        return 0.0;
    char* end = nullptr;
    // The whole text must parse: "10" gives 10, while "10s", "-5", "inf" or "nan" give 0.
    const double seconds = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}

void HeapKeeper::BeforeDrawing()
{
    if (!m_bQuietMoment)
        return;
    m_bQuietMoment = false;
    m_bQuietMomentPassed = true;
    // No base yet: the first quiet moment (the loading screen's end) returns what loading freed.
    if (m_Base != 0 && m_Heap.read().resident <= m_Base + kSlack)
        return;
    m_Heap.giveBack(kKeptTop);
    ++m_HandBacks;
    // The base is read after the next frame, once that frame has faulted in what it uses.
    m_bBaseDue = true;
}

void HeapKeeper::AfterFrame(double sceneSeconds, unsigned frame)
{
    if (m_bBaseDue) {
        m_bBaseDue = false;
        m_Base = m_Heap.read().resident;
    }
    // A passed quiet moment, or scene time going backwards, restarts the wait from the current
    // scene time.
    if (m_bQuietMomentPassed || sceneSeconds < m_LastQuiet) {
        m_bQuietMomentPassed = false;
        m_LastQuiet = sceneSeconds;
    } else if (sceneSeconds - m_LastQuiet >= kLongestWait) {
        m_bQuietMoment = true;
    }
    if (m_ReportInterval <= 0.0 || sceneSeconds < m_NextReport || !m_Heap.log)
        return;
    // The next report falls on the next multiple of the interval: interval 10 at 23.4 s gives 30
    // s, so late frames do not shift the schedule.
    m_NextReport = (std::floor(sceneSeconds / m_ReportInterval) + 1.0) * m_ReportInterval;
    const platform::system::HeapFigures figures = m_Heap.read();
    constexpr double kMiB = 1.0 / (1 << 20);
    char line[256];
    std::snprintf(line, sizeof line,
                  "Heap at %.1f s, frame %u: resident %.1f MiB, in use %.1f MiB, free %.1f MiB, "
                  "minor page faults %ld, hand-backs %u\n",
                  sceneSeconds, frame, static_cast<double>(figures.resident) * kMiB,
                  static_cast<double>(figures.inUse) * kMiB, static_cast<double>(figures.free) * kMiB,
                  m_Heap.pageFaults(), m_HandBacks);
    m_Heap.log(line);
}
