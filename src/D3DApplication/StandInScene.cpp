/*
 * Sets up an app whose scene only reports loading progress. The constructor fills in the names and
 * the depth and stencil minimums, InitScene reports m_nLoadingSteps steps with an optional pause
 * before each, and SetDefaultSettings lays four display values over the base class's defaults.
 */
#include "D3DApplication/StandInScene.h"

#include <chrono>
#include <cstdlib>
#include <thread>

CStandInScene::CStandInScene(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_strAppName = "Vellmoor";
    m_strScreensaverName = m_strAppName + " 3D Screensaver";
    m_strWallpaperName = m_strAppName + " 3D Animated Wallpaper";
    m_strProductKey = "vellmoor";
    m_dwMinDepthBits = 24;
    m_dwMinStencilBits = 8;
    // The value is read as base-10 digits, modulo 10000, so a pause stays under ten seconds:
    // "25000" gives 5000 ms, and text with no leading digits gives 0, which means no pause.
    if (const char* pause = std::getenv("VELLMOOR_STANDIN_STEP_MS"))
        m_nStepMilliseconds = static_cast<unsigned>(std::strtoul(pause, nullptr, 10) % 10000);
}

HRESULT CStandInScene::InitScene()
{
    m_nLoadingTotal = m_nLoadingSteps;
    for (unsigned i = 0; i < m_nLoadingSteps; ++i) {
        if (m_nStepMilliseconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nStepMilliseconds));
        OnLoadingProgress();
    }
    return S_OK;
}

void CStandInScene::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();
    static const std::pair<const char*, int> defaults[] = {
        {"UseDesktopRes", 1}, {"ModeWidth", 1024}, {"ModeHeight", 768}, {"ModeFormat", D3DFMT_X8R8G8B8}};
    for (const auto& [name, value] : defaults)
        m_Settings.GetValue(name) = Node::Value(value);
}
