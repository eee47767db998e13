#pragma once
// The wallpaper host of a real desktop: the framework's desktop path (our window below the
// desktop's own with a compositing manager, the root's background without one) behind the
// application's wallpaper interface.

#include "D3DApplication/WallpaperHost.h"

#include <functional>

class CD3DApplication;

class CFrameworkWallpaperHost final : public IWallpaperHost {
public:
    using CompositionQuery = std::function<bool()>;
    using Clock = std::function<double()>;  // seconds, steady
    // Defaults: the display's compositing-manager selection and the steady clock.
    explicit CFrameworkWallpaperHost(CD3DApplication& app, CompositionQuery composition = {}, Clock clock = {});

    bool IsReady() const override;
    bool IsCompositionEnabled() override;
    bool UsesDesktopWindow() override;
    bool DisplayModeChanged() override { return false; }
    void Start() override;
    void Stop() override;
    bool TakeWallpaperChange() override;
    bool TakeCompositionChange() override;
    void Shutdown() override;

    // Asking the display opens a connection of its own, so the loop's polls ask it this seldom.
    static constexpr double kCompositionPollSeconds = 2.0;

private:
    CD3DApplication& m_App;
    CompositionQuery m_Composition;
    Clock m_Clock;
    double m_NextCompositionPoll = 0.0;
    bool m_bCompositionKnown = false;
    bool m_bLastComposition = false;
    bool m_bLastWallpaperChanged = false;
};
