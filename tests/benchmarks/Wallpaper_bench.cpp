// The wallpaper's two ways to the desktop on a private Xvfb of 1280x720 with llvmpipe: the window
// path (a compositing manager is there: frames are presented into our desktop window) and the root
// path (none is there: every frame is read back and put into the root's background pixmap). The
// scene is one clear, so the difference is the path's own cost. Goal: the root path costs at most
// 4 ms a frame more than the window path (a tenth of a frame at 25 frames a second).
//
// Figures per frame, CPU time (the machine is shared: wall time says little):
// - "cpu_ms": our process (main thread and llvmpipe's threads);
// - "xserver_cpu_ms": the X server (it takes the frame and repaints the root).
// Run: wallpaper_bench (it starts its own Xvfb; the packages xvfb and Mesa's llvmpipe are needed).

#include "D3DApplication/D3DApp.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "tests/support/ScopedTestDirs.h"
#include "tests/support/XvfbServer.h"

#include "BenchSupport.h"

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include <X11/Xlib.h>

namespace {

using testing_support::ScopedEnv;

class BareWallpaper : public CD3DApplication {
public:
    BareWallpaper() : CD3DApplication("")
    {
        m_bWallpaperMode = true;
        m_bWindowed = TRUE;
    }
    HRESULT RenderFrame() override
    {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        m_pd3dDevice->EndScene();
        return S_OK;
    }
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// user + system time of another process, from /proc.
double OtherProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)  // state .. cmajflt
        fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Desktop {
    testing_support::ScratchDir dir;
    ScopedEnv registry{"VELLMOOR_REGISTRY_DIR", dir.Path()};
    ScopedEnv state{"XDG_STATE_HOME", dir.Path()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
    ScopedEnv driver{"SDL_VIDEODRIVER", std::nullopt};
    ScopedEnv power{"VELLMOOR_POWER_SERVICES", std::string("none")};
    testing_support::XvfbServer server{"1280x720x24"};
    std::unique_ptr<ScopedEnv> display;
    Display* client = nullptr;  // owns the compositing selection for the window path

    Desktop()
    {
        display = std::make_unique<ScopedEnv>("DISPLAY", server.Display());
        client = XOpenDisplay(server.Display().c_str());
    }
    ~Desktop()
    {
        if (client)
            XCloseDisplay(client);
    }
    void SetCompositor(bool on)
    {
        const Window owner = on ? XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 1, 1, 0, 0, 0) : 0;
        XSetSelectionOwner(client, XInternAtom(client, "_NET_WM_CM_S0", False), owner, CurrentTime);
        XSync(client, False);
    }
};

std::unique_ptr<Desktop> g_Desktop;

void WallpaperFrame(benchmark::State& state)
{
    const bool root = state.range(0) == 1;
    state.SetLabel(root ? "root" : "window");
    if (!g_Desktop || g_Desktop->server.Display().empty() || !g_Desktop->client) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    g_Desktop->SetCompositor(!root);
    BareWallpaper app;
    if (FAILED(app.Create(nullptr)) || app.IsWallpaperRenderPath() != root) {
        state.SkipWithError("the wallpaper did not start on the asked path");
        return;
    }
    for (int i = 0; i < 10; ++i) {
        app.Render3DEnvironment();
        app.PresentFrame();
    }
    const double cpu0 = ProcessCpuSeconds(), x0 = OtherProcessCpuSeconds(g_Desktop->server.Pid());
    int64_t frames = 0;
    for (auto _ : state) {
        app.Render3DEnvironment();
        app.PresentFrame();
        ++frames;
    }
    XSync(g_Desktop->client, False);  // the server has done its part of every frame
    const double cpu = ProcessCpuSeconds() - cpu0, x = OtherProcessCpuSeconds(g_Desktop->server.Pid()) - x0;
    state.counters["cpu_ms"] = cpu / static_cast<double>(frames) * 1e3;
    state.counters["xserver_cpu_ms"] = x / static_cast<double>(frames) * 1e3;
    app.Cleanup3DEnvironment();
}
BENCHMARK(WallpaperFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv)
{
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    g_Desktop = std::make_unique<Desktop>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_Desktop.reset();
    return 0;
}
