/*
 * Profiles frames when VELLMOOR_FRAME_PROFILE names a file. Start copies the GL entry table gl::f
 * into g_Driver, then points each entry of gl::f at a Timed wrapper. Each wrapper counts the call
 * into g_Frame, times it, adds it to its per-entry totals and calls the saved driver entry.
 * EndFrame writes one row of the shared counters per frame and resets them. At exit WriteTotals
 * writes the per-entry table to "<path>.calls". The draw profile rides on the same wrappers,
 * finishing and timing each rasterizing call on its own.
 */
#include "platform/d3d9/FrameProfile.h"
#include "platform/d3d9/DrawProfile.h"

#include "Foundation/Log.h"
#include "platform/d3d9/GLFunctions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace platform::d3d9::profile {

bool g_Enabled = false;
FrameCounters g_Frame;
int32_t g_Group = 0;
// Stays 0 unless VELLMOOR_FRAME_PROFILE_GROUP holds a whole number from 1 to 999.
int32_t g_HeldGroup = 0;

namespace {

// The wrappers call through this copy so they never reach themselves through gl::f.
gl::Functions g_Driver;  // the driver's entry points, called by the wrappers
std::FILE* g_File = nullptr;
uint64_t g_FrameNumber = 0;
double g_FrameCpuStart = 0.0;
double g_FrameWallStart = 0.0;

double Seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What a GL call adds to the frame's counts besides its time: by default one state call.
template <auto Entry>
struct CallCount {
    template <class... Args>
    static void Add(Args...)
    {
        ++g_Frame.glStateCalls;
    }
};
template <>
struct CallCount<&gl::Functions::DrawArrays> {
    // Draws count only as draws, not as state calls.
    static void Add(GLenum, GLint, GLsizei) { ++g_Frame.draws; }
};
template <>
struct CallCount<&gl::Functions::DrawElementsBaseVertex> {
    static void Add(GLenum, GLsizei, GLenum, const void*, GLint) { ++g_Frame.draws; }
};
// Whether the renderer's own occlusion query is counting: GL counts into one at a time, so the
// draw profile counts a draw's fragments only outside it, into its own query.
bool g_OcclusionQueryOpen = false;
GLuint g_FragmentQuery = 0;
template <>
struct CallCount<&gl::Functions::BeginQuery> {
    static void Add(GLenum target, GLuint)
    {
        ++g_Frame.glStateCalls;
        // Only the GL_SAMPLES_PASSED target marks the renderer's occlusion query as counting.
        if (target == GL_SAMPLES_PASSED)
            g_OcclusionQueryOpen = true;
    }
};
template <>
struct CallCount<&gl::Functions::EndQuery> {
    static void Add(GLenum target)
    {
        ++g_Frame.glStateCalls;
        if (target == GL_SAMPLES_PASSED)
            g_OcclusionQueryOpen = false;
    }
};
template <>
struct CallCount<&gl::Functions::BufferData> {
    static void Add(GLenum, GLsizeiptr size, const void* data, GLenum)
    {
        ++g_Frame.glStateCalls;
        // A BufferData with null data only allocates storage and adds no upload bytes.
        if (data)
            g_Frame.uploadBytes += static_cast<uint64_t>(size);
    }
};
template <>
struct CallCount<&gl::Functions::BufferSubData> {
    static void Add(GLenum, GLintptr, GLsizeiptr size, const void*)
    {
        ++g_Frame.glStateCalls;
        g_Frame.uploadBytes += static_cast<uint64_t>(size);
    }
};
template <>
struct CallCount<&gl::Functions::TexSubImage2D> {
    static void Add(GLenum, GLint, GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, const void*)
    {
        ++g_Frame.glStateCalls;
        // Counts four bytes per texel whatever the format and type, so a 256x256 update counts
        // 262144 bytes.
        g_Frame.uploadBytes += static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    }
};
template <>
struct CallCount<&gl::Functions::CompressedTexSubImage2D> {
    static void Add(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei bytes, const void*)
    {
        ++g_Frame.glStateCalls;
        g_Frame.uploadBytes += static_cast<uint64_t>(bytes);
    }
};

// Calls that return something from the driver: a threaded GL dispatch has to wait for its
// thread to catch up before it can answer them.
constexpr bool Answers(const char* name)
{
    // Compares the name's start with the prefix; a shorter name stops at its terminator, which
    // mismatches. For example, "GetError" and "Finish" answer, while "Flush" does not.
    const auto starts = [name](const char* prefix) {
        size_t i = 0;
        for (; prefix[i]; ++i)
            if (name[i] != prefix[i])
                return false;
        return true;
    };
    return starts("Get") || starts("ReadPixels") || starts("ClientWaitSync") || starts("Finish") ||
           starts("CheckFramebufferStatus");
}

// Totals per entry point over the run, written beside the frame table when the process ends.
struct EntryTotals {
    const char* name = nullptr;
    uint64_t calls = 0;
    uint64_t bytes = 0;
    double seconds = 0.0;
};
// One slot per wrapped entry, found through that wrapper's s_Index.
std::vector<EntryTotals> g_Totals;
std::string g_TotalsPath;

void WriteTotals()
{
    std::FILE* file = std::fopen(g_TotalsPath.c_str(), "w");
    if (!file)
        return;
    // Slowest total first; entries never called are left out.
    std::sort(g_Totals.begin(), g_Totals.end(),
              [](const EntryTotals& a, const EntryTotals& b) { return a.seconds > b.seconds; });
    std::fputs("entry\tcalls\tms\tupload_bytes\n", file);
    for (const EntryTotals& t : g_Totals)
        if (t.calls)
            std::fprintf(file, "gl%s\t%llu\t%.3f\t%llu\n", t.name, static_cast<unsigned long long>(t.calls),
                         t.seconds * 1e3, static_cast<unsigned long long>(t.bytes));
    std::fclose(file);
}

// Calls whose work the driver does later, on its rasterizer: finished one by one in the draw profile.
template <auto Entry>
constexpr bool kRasterizes = false;
template <>
constexpr bool kRasterizes<&gl::Functions::DrawArrays> = true;
template <>
constexpr bool kRasterizes<&gl::Functions::DrawElementsBaseVertex> = true;
template <>
constexpr bool kRasterizes<&gl::Functions::Clear> = true;
template <>
constexpr bool kRasterizes<&gl::Functions::BlitFramebuffer> = true;
template <>
constexpr bool kRasterizes<&gl::Functions::GenerateMipmap> = true;
template <auto Entry>
constexpr bool kClears = false;
template <>
constexpr bool kClears<&gl::Functions::Clear> = true;

// The specialization takes the function-pointer type apart, so Call has the driver entry's exact
// signature and can be stored in gl::f.
template <auto Entry, class Pointer, bool Waits>
struct Timed;
template <auto Entry, class Result, class... Args, bool Waits>
struct Timed<Entry, Result (*)(Args...), Waits> {
    static size_t s_Index;  // in g_Totals

    static Result Call(Args... args)
    {
        // Read before CallCount adds this call's bytes, so the destructor's difference is this
        // call's upload alone.
        const uint64_t uploaded = g_Frame.uploadBytes;
        CallCount<Entry>::Add(args...);
        if constexpr (Waits)
            ++g_Frame.glAnsweringCalls;
        const double start = WallSeconds();
        // Its destructor runs on every return, including the draw profile's early one, so each
        // call is added once. In the draw profile that time includes both Finish calls.
        struct Account {
            double start;
            uint64_t uploaded;
            ~Account()
            {
                const double seconds = WallSeconds() - start;
                g_Frame.glSeconds += seconds;
                EntryTotals& totals = g_Totals[s_Index];
                ++totals.calls;
                totals.seconds += seconds;
                totals.bytes += g_Frame.uploadBytes - uploaded;
            }
        } account{start, uploaded};
        if constexpr (kRasterizes<Entry>) {
            if (g_DrawsTimed) {
                (g_Driver.Finish)();
                // The fragments the draw kept (those that passed the depth test), so that a label's
                // time can be set against the pixels it drew.
                const bool counts = !kClears<Entry> && !g_OcclusionQueryOpen;
                // The query object is created on the first counted draw and reused after that.
                if (counts && g_FragmentQuery == 0)
                    (g_Driver.GenQueries)(1, &g_FragmentQuery);
                if (counts)
                    (g_Driver.BeginQuery)(GL_SAMPLES_PASSED, g_FragmentQuery);
                const double drawStart = WallSeconds();
                (g_Driver.*Entry)(args...);
                (g_Driver.Finish)();
                const double drawSeconds = WallSeconds() - drawStart;
                GLuint fragments = 0;
                // GL_QUERY_RESULT waits for the count. Clears, and draws inside the renderer's own
                // query, record 0 fragments.
                if (counts) {
                    (g_Driver.EndQuery)(GL_SAMPLES_PASSED);
                    (g_Driver.GetQueryObjectuiv)(g_FragmentQuery, GL_QUERY_RESULT, &fragments);
                }
                AddTimedDraw(drawSeconds, kClears<Entry>, fragments);
                // A bare return: every rasterizing entry returns void.
                return;
            }
        }
        return (g_Driver.*Entry)(args...);
    }
};
template <auto Entry, class Result, class... Args, bool Waits>
size_t Timed<Entry, Result (*)(Args...), Waits>::s_Index = 0;

}  // namespace

double ThreadSeconds() { return Seconds(CLOCK_THREAD_CPUTIME_ID); }

double WallSeconds() { return Seconds(CLOCK_MONOTONIC); }

// While profiling, gl::f holds the wrappers, so this gives the unwrapped table; otherwise it gives
// gl::f itself.
const gl::Functions& DriverFunctions() { return g_Enabled ? g_Driver : gl::f; }

bool Start()
{
    // A second call keeps the running profile and reopens nothing.
    if (g_Enabled)
        return true;
    const char* path = std::getenv("VELLMOOR_FRAME_PROFILE");
    if (!path || !*path)
        return false;
    g_File = std::fopen(path, "w");
    if (!g_File) {
        LogPrintf(g_Log, "Frame profile: cannot write %s; not profiling\n", path);
        return false;
    }
    std::fputs("frame\tgroup\tcpu_ms\twall_ms\tupdate_ms\tscene_ms\tgl_ms\tpresent_ms\tdraws\tgl_state_calls\t"
               "triangles\tvertices\tupload_bytes\tgl_answering_calls\n",
               g_File);
    // Every call of the back end goes through a wrapper that times and counts it.
    g_Driver = gl::f;
// For each listed entry: reserve its totals slot, then point gl::f at the wrapper. Answers picks
// the entry's Waits flag at compile time.
#define VELLMOOR_GL_WRAP(type, name)                                                 \
    Timed<&gl::Functions::name, type, Answers(#name)>::s_Index = g_Totals.size();     \
    g_Totals.push_back({#name, 0, 0, 0.0});                                            \
    gl::f.name = &Timed<&gl::Functions::name, type, Answers(#name)>::Call;
    VELLMOOR_GL_FUNCTIONS(VELLMOOR_GL_WRAP)
#undef VELLMOOR_GL_WRAP
    if (const char* group = std::getenv("VELLMOOR_FRAME_PROFILE_GROUP"); group && *group) {
        char* end = nullptr;
        const long number = std::strtol(group, &end, 10);
        // The whole string must be a number from 1 to 999; "12a" or "0" is only logged.
        if (*end == '\0' && number > 0 && number < 1000) {
            g_HeldGroup = static_cast<int32_t>(number);
            LogPrintf(g_Log, "Frame profile: every shot films camera group %d\n", g_HeldGroup);
        } else {
            LogPrintf(g_Log, "Frame profile: camera group \"%s\" is not a group number; the film chooses\n", group);
        }
    }
    g_TotalsPath = std::string(path) + ".calls";
    // The result is ignored; the frame profile runs whether or not the draw profile starts.
    StartDraws(path);
    // atexit handlers run in reverse order, so this table is written before the draw table.
    std::atexit(WriteTotals);
    g_Enabled = true;
    g_Frame = {};
    g_FrameCpuStart = ThreadSeconds();
    // The first row measures from here.
    g_FrameWallStart = WallSeconds();
    LogPrintf(g_Log, "Frame profile: one line per frame into %s\n", path);
    return true;
}

void EndFrame()
{
    if (!g_Enabled)
        return;
    // cpu is the calling thread's processor time, so the row's cpu_ms covers this thread only.
    const double cpu = ThreadSeconds(), wall = WallSeconds();
    const FrameCounters& c = g_Frame;
    std::fprintf(g_File, "%llu\t%d\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu\n",
                 static_cast<unsigned long long>(g_FrameNumber), g_Group, (cpu - g_FrameCpuStart) * 1e3,
                 (wall - g_FrameWallStart) * 1e3, c.phaseSeconds[kUpdate] * 1e3, c.phaseSeconds[kScene] * 1e3,
                 c.glSeconds * 1e3, c.presentSeconds * 1e3, static_cast<unsigned long long>(c.draws),
                 static_cast<unsigned long long>(c.glStateCalls), static_cast<unsigned long long>(c.triangles),
                 static_cast<unsigned long long>(c.vertices), static_cast<unsigned long long>(c.uploadBytes),
                 static_cast<unsigned long long>(c.glAnsweringCalls));
    // The frame is counted under g_Group as it stands when the frame ends.
    CountTimedFrame();
    // Now and then, so that a run that is killed still leaves most of its frames.
    if (++g_FrameNumber % 128 == 0)
        std::fflush(g_File);
    g_Frame = {};
    // The end readings become the next frame's start, so no time between frames goes uncounted.
    g_FrameCpuStart = cpu;
    g_FrameWallStart = wall;
}

}  // namespace platform::d3d9::profile
