// The shell as a program for its end-to-end tests: the stand-in scene in place of the city, under
// the renderer's name in a folder of its own (so no generated city pack lies beside it).
#include "D3DApplication/StandInScene.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Foundation/Log.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"

int main(int argc, char** argv)
{
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    CScreensaverApp::EnableCrashHandling();
    CStandInScene app(JoinCommandLine(argc, argv));
    if (FAILED(app.Create(nullptr))) {
        LogPrintf(g_Log, "Start-up failed\n");
        g_Log.Close();
        return 1;
    }
    const int code = app.Run();
    g_Log.Close();
    return code;
}
