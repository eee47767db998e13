// The renderer's entry: the OpenGL back end, then the scene application.
#include "D3DApplication/D3DApp.h"
#include "D3DApplication/ScreensaverApp.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "scenery/RunApplication.h"

int main(int argc, char** argv)
{
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    CScreensaverApp::EnableCrashHandling();
    CD3DApplication::EnableAnalytics();
    return RunApplication(JoinCommandLine(argc, argv));
}
