#pragma once
// The scene class until the city exists: an empty scene (clear colour, overlay, loading screen)
// with the city's names, whose loading only reports progress.

#include "D3DApplication/ScreensaverApp.h"

class CStandInScene : public CScreensaverApp {
public:
    explicit CStandInScene(const std::string& commandLine);

    HRESULT InitScene() override;
    HRESULT UpdateFrame() override { return S_OK; }
    HRESULT RenderScene() override { return S_OK; }
    HRESULT DeleteScene() override { return S_OK; }
    // The city's display defaults: the desktop mode of each monitor.
    void SetDefaultSettings() override;

    // Loading steps reported by InitScene, and a pause per step (so a slow load can be watched).
    unsigned m_nLoadingSteps = 100;
    unsigned m_nStepMilliseconds = 0;
};
