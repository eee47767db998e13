// The heap keeper on a model heap: freed memory stays resident until a quiet moment finds the
// process grown past its slack; then all but the kept top goes back. The report lines on request.
#include "D3DApplication/HeapKeeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Resident = code and other mappings + the heap in use + the free heap still resident.
struct ModelHeap {
    size_t other = 100 * kMiB;
    size_t inUse = 200 * kMiB;
    size_t freeResident = 0;
    size_t freeReturned = 0;
    long faults = 0;
    std::vector<size_t> giveBacks;  // the kept top of each hand-back
    std::vector<std::string> lines;

    // A frame takes `cycled` bytes (from the free heap first, faulting in what is not resident) and
    // frees them again; `kept` of them stay in use.
    void Frame(size_t cycled, size_t kept = 0)
    {
        const size_t reused = std::min(cycled, freeResident);
        const size_t faulted = cycled - reused;
        faults += static_cast<long>(faulted / 4096);
        freeReturned -= std::min(freeReturned, faulted);
        freeResident += faulted - kept;
        inUse += kept;
    }
    HeapKeeper Keeper()
    {
        HeapKeeper::Heap heap;
        heap.read = [this] {
            return platform::system::HeapFigures{other + inUse + freeResident, inUse, freeResident + freeReturned};
        };
        heap.giveBack = [this](size_t keep) {
            giveBacks.push_back(keep);
            const size_t back = freeResident - std::min(freeResident, keep);
            freeResident -= back;
            freeReturned += back;
            return back > 0;
        };
        heap.pageFaults = [this] { return faults; };
        heap.log = [this](const std::string& line) { lines.push_back(line); };
        return HeapKeeper(heap);
    }
};

// One frame through the keeper as the main loop runs it.
void RunFrame(HeapKeeper& keeper, ModelHeap& heap, size_t cycled, size_t kept, bool cut, double seconds = 0.0,
              unsigned frame = 0)
{
    if (cut)
        keeper.NoteQuietMoment();
    keeper.BeforeDrawing();
    heap.Frame(cycled, kept);
    keeper.AfterFrame(seconds, frame);
}

TEST(HeapKeeper, AfterACutTheFreeHeapIsBackUnderItsBoundAndSteadyFramesFaultNothing)
{
    ModelHeap heap;
    heap.freeResident = 300 * kMiB;  // what loading freed
    HeapKeeper keeper = heap.Keeper();
    RunFrame(keeper, heap, 40 * kMiB, 0, true);  // the loading screen's end
    ASSERT_EQ(heap.giveBacks, std::vector<size_t>{HeapKeeper::kKeptTop});
    EXPECT_LE(heap.freeResident, std::max(HeapKeeper::kKeptTop, 40 * kMiB));

    // Steady frames reuse what the first one faulted in.
    const long faultsBefore = heap.faults;
    for (int i = 0; i < 50; ++i)
        RunFrame(keeper, heap, 40 * kMiB, 0, false);
    EXPECT_EQ(heap.faults, faultsBefore);

    // Frames that take more each time (fragmentation, a bigger view) grow the free heap; cuts within
    // the slack leave it alone, the first cut past it gives all but the kept top back.
    const size_t base = heap.other + heap.inUse + heap.freeResident;
    size_t cycled = 40 * kMiB;
    while (heap.other + heap.inUse + heap.freeResident <= base + HeapKeeper::kSlack) {
        RunFrame(keeper, heap, cycled += 8 * kMiB, 0, true);
        EXPECT_EQ(keeper.HandBacks(), 1u);
    }
    RunFrame(keeper, heap, 40 * kMiB, 0, true);
    EXPECT_EQ(keeper.HandBacks(), 2u);
    EXPECT_LE(heap.freeResident, std::max(HeapKeeper::kKeptTop, 40 * kMiB));

    // Without a cut the heap is not given back, however far it grows, until the longest wait is over.
    double seconds = 0.0;
    for (int i = 0; i < 20; ++i)
        RunFrame(keeper, heap, (100 + 20 * i) * kMiB, 0, false, seconds += 1.0);
    EXPECT_EQ(keeper.HandBacks(), 2u);
    while (seconds < HeapKeeper::kLongestWait + 2.0)
        RunFrame(keeper, heap, 40 * kMiB, 0, false, seconds += 1.0);
    EXPECT_EQ(keeper.HandBacks(), 3u);
    EXPECT_LE(heap.freeResident, std::max(HeapKeeper::kKeptTop, 40 * kMiB));
}

TEST(HeapKeeper, ReportsEveryIntervalOfSceneTimeOnlyWhenAsked)
{
    ModelHeap heap;
    HeapKeeper keeper = heap.Keeper();
    for (unsigned frame = 1; frame <= 100; ++frame)
        RunFrame(keeper, heap, kMiB, 0, false, frame * 0.04, frame);
    EXPECT_TRUE(heap.lines.empty());

    keeper.SetReportInterval(1.0);
    for (unsigned frame = 101; frame <= 200; ++frame)
        RunFrame(keeper, heap, kMiB, 0, false, frame * 0.04, frame);
    // 4.04 s, then 5.0, 6.0, 7.0 and 8.0 (float steps may land just below a whole second).
    ASSERT_GE(heap.lines.size(), 4u);
    ASSERT_LE(heap.lines.size(), 5u);
    EXPECT_EQ(heap.lines[0], "Heap at 4.0 s, frame 101: resident 301.0 MiB, in use 200.0 MiB, free 1.0 MiB, "
                             "minor page faults 256, hand-backs 0\n");
}

TEST(HeapKeeper, ReportIntervalComesFromAPositiveNumber)
{
    struct Case {
        const char* text;
        double seconds;
    } cases[] = {{"10", 10.0}, {"2.5", 2.5}, {nullptr, 0.0}, {"", 0.0}, {"0", 0.0}, {"-5", 0.0}, {"10s", 0.0},
                 {"nan", 0.0}, {"inf", 0.0}};
    for (const Case& c : cases)
        EXPECT_EQ(HeapKeeper::ReportIntervalFrom(c.text), c.seconds) << (c.text ? c.text : "(none)");
}

}  // namespace
