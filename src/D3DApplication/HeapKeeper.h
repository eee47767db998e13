#pragma once
// Hands freed heap memory back to the kernel at moments where the page faults that follow do not
// show: the first frame after the loading screen and the first frame of a new camera shot.
//
// On a CPU renderer the heap keeps what it frees (HeapTuning.h), so that each frame's binning
// memory is reused instead of faulted in again. Kept for ever, that free memory grows and
// fragments over hours. At a quiet moment the heap is given back when the process has grown by
// more than kSlack since the frame after the last hand-back: the frame that follows faults in only
// what it uses, and steady frames keep reusing it. A scene that never cuts gets a quiet moment
// after kLongestWait scene seconds without one.
//
// On request (a report interval above 0, from VELLMOOR_HEAP_REPORT) every so many scene seconds
// a log line gives the resident set, the heap's in-use and free figures and the page faults.

#include "platform/system/HeapTuning.h"

#include <cstddef>
#include <functional>
#include <string>

class HeapKeeper {
public:
    static void WriteToLog(const std::string& line);  // to the program's log

    // What the keeper reads and does; the process's own heap by default.
    struct Heap {
        std::function<platform::system::HeapFigures()> read = platform::system::ReadHeapFigures;
        std::function<bool(size_t)> giveBack = platform::system::ReturnFreedHeap;
        std::function<long()> pageFaults = platform::system::MinorPageFaults;
        std::function<void(const std::string&)> log = WriteToLog;
    };

    // Growth of the resident set past the frame after the last hand-back that a quiet moment returns.
    // At 64 MiB a 30-minute run of the city peaked at 524 MiB resident, at 32 MiB under 480 (both
    // before the water and the shadows). With them a frame cycles more through the heap: 16 MiB keeps
    // the peak down for a few more hand-backs, each a few thousand page faults after a cut.
    static constexpr size_t kSlack = size_t{16} << 20;
    // Free heap top kept at a hand-back for the next frame's first allocations.
    static constexpr size_t kKeptTop = size_t{16} << 20;
    static constexpr double kLongestWait = 300.0;

    HeapKeeper();
    explicit HeapKeeper(Heap heap);

    // Report interval in scene seconds from the environment's text ("10"); 0 (off) when absent or not
    // a positive number.
    static double ReportIntervalFrom(const char* text);
    void SetReportInterval(double sceneSeconds) { m_ReportInterval = sceneSeconds; }

    // The next frame starts something new on screen (a camera cut, the end of the loading screen).
    void NoteQuietMoment() { m_bQuietMoment = true; }
    // Before the frame is drawn: at a noted quiet moment, the heap goes back when it has grown.
    void BeforeDrawing();
    // After the frame is drawn: the first frame after a hand-back sets the growth's base; a report
    // is written when due; a quiet moment is noted when none came for kLongestWait.
    void AfterFrame(double sceneSeconds, unsigned frame);

    unsigned HandBacks() const { return m_HandBacks; }

private:
    Heap m_Heap;
    double m_ReportInterval = 0.0;
    double m_NextReport = 0.0;
    size_t m_Base = 0;  // resident set after the frame that followed the last hand-back; 0 until known
    double m_LastQuiet = 0.0;  // scene seconds at the last quiet moment
    bool m_bQuietMoment = false;
    bool m_bQuietMomentPassed = false;
    bool m_bBaseDue = false;
    unsigned m_HandBacks = 0;
};
