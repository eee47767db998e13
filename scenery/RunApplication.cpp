#include "scenery/RunApplication.h"

#include "Foundation/Log.h"
#include "scenery/Vellmoor.h"

int RunApplication(const std::string& commandLine)
{
    int code = 1;
    {
        Vellmoor app(commandLine);
        if (FAILED(app.Create(nullptr))) {
            // A start that failed is never reported as success.
            LogPrintf(g_Log, "Start-up failed\n");
        } else {
            code = app.Run();
        }
        // The close sequence has normally let go of the device and the Direct3D object and cleared
        // them; what a cut-short start left is let go here, once.
        if (app.m_pd3dDevice) {
            if (app.m_bResetBeforeRelease)
                app.m_pd3dDevice->Reset(&app.m_d3dpp);
            LogPrintf(g_Log, "Release m_pd3dDevice\n");
            app.m_pd3dDevice->Release();
            app.m_pd3dDevice = nullptr;
        }
        if (app.m_pD3D) {
            LogPrintf(g_Log, "Release m_pD3D\n");
            app.m_pD3D->Release();
            app.m_pD3D = nullptr;
        }
    }
    g_Log.Close();
    return code;
}
