// The shell as a program for its end-to-end tests: the stand-in scene in place of the city, under
// the renderer's name in a folder of its own (so no generated city pack lies beside it).
#include "D3DApplication/DesktopRenderer.h"
#include "D3DApplication/StandInScene.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Foundation/Log.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// A desktop that takes the wallpaper's frames without showing them; it notes what it is asked in
// the file $VELLMOOR_STANDIN_DESKTOP, a line "<process id> <request>" each (the log is shared by
// the instances a test starts one after the other).
class NotingDesktop final : public IWallpaperHost {
public:
    bool IsReady() const override { return true; }
    bool IsCompositionEnabled() override { return true; }
    bool UsesDesktopWindow() override { return true; }
    bool DisplayModeChanged() override { return false; }
    void Start() override { Note("start"); }
    void Stop() override { Note("stop"); }
    bool TakeWallpaperChange() override { return false; }
    bool TakeCompositionChange() override { return false; }
    void Shutdown() override { Note("shutdown"); }

private:
    static void Note(const char* request)
    {
        if (std::FILE* file = std::fopen(std::getenv("VELLMOOR_STANDIN_DESKTOP"), "a")) {
            std::fprintf(file, "%d %s\n", static_cast<int>(::getpid()), request);
            std::fclose(file);
        }
    }
};

class StandInProgram : public CStandInScene {
public:
    using CStandInScene::CStandInScene;
    ~StandInProgram() override
    {
        if (m_FramesFile)
            std::fclose(m_FramesFile);
    }
    // With VELLMOOR_STANDIN_FRAMES set, the file holds the number of frames drawn so far, so a
    // test sees from outside whether the renderer draws (a paused wallpaper does not).
    HRESULT RenderScene() override
    {
        if (const char* path = std::getenv("VELLMOOR_STANDIN_FRAMES"); path && !m_FramesFile)
            m_FramesFile = std::fopen(path, "w");
        if (m_FramesFile) {
            std::rewind(m_FramesFile);
            std::fprintf(m_FramesFile, "%lu\n", ++m_nFrames);
            std::fflush(m_FramesFile);
        }
        return CStandInScene::RenderScene();
    }
    // "/w" runs on the logging desktop when VELLMOOR_STANDIN_DESKTOP is set, else as the shell does.
    std::unique_ptr<IWallpaperHost> CreateWallpaperHost() override
    {
        if (std::getenv("VELLMOOR_STANDIN_DESKTOP"))
            return std::make_unique<NotingDesktop>();
        return CStandInScene::CreateWallpaperHost();
    }

private:
    std::FILE* m_FramesFile = nullptr;
    unsigned long m_nFrames = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    CScreensaverApp::EnableCrashHandling();
    StandInProgram app(JoinCommandLine(argc, argv));
    // The noting desktop stands for the whole desktop: the framework's own path draws nowhere.
    if (std::getenv("VELLMOOR_STANDIN_DESKTOP"))
        app.SetDesktopRendererFactory([](UINT, UINT) { return std::make_unique<CNullDesktopRenderer>(); });
    if (FAILED(app.Create(nullptr))) {
        LogPrintf(g_Log, "Start-up failed\n");
        g_Log.Close();
        return 1;
    }
    const int code = app.Run();
    g_Log.Close();
    return code;
}
