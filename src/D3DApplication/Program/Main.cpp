// The renderer's entry: one application object, Create, then Run; the exit code is Run's, and a
// failed Create ends with a non-zero code.
#include "D3DApplication/StandInScene.h"
#include "Foundation/Log.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"

#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    CStandInScene app(commandLine);
    if (FAILED(app.Create(nullptr))) {
        LogPrintf(g_Log, "Start-up failed\n");
        g_Log.Close();
        return 1;
    }
    const int code = app.Run();
    g_Log.Close();
    return code;
}
