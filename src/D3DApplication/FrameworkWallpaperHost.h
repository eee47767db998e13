#pragma once
// The wallpaper host of a real desktop: the framework's desktop path (our window below the
// desktop's own with a compositing manager, the root's background without one) behind the
// application's wallpaper interface.

#include "D3DApplication/WallpaperHost.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CD3DApplication;

class CFrameworkWallpaperHost final : public IWallpaperHost {
public:
    using CompositionQuery = std::function<bool()>;
    using Clock = std::function<double()>;  // seconds, steady
    // Width and height of each monitor in the framework's order; nullopt when the display cannot tell.
    using MonitorSizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    using ModeQuery = std::function<std::optional<MonitorSizes>()>;
    // Defaults: the display's compositing-manager selection, the steady clock and XRandR's
    // monitors. The monitors' modes are recorded here, at the start.
    explicit CFrameworkWallpaperHost(CD3DApplication& app, CompositionQuery composition = {}, Clock clock = {},
                                     ModeQuery modes = {});

    bool IsReady() const override;
    bool IsCompositionEnabled() override;
    bool UsesDesktopWindow() override;
    // The current monitor's size now against the one recorded at the start; a monitor that is
    // gone counts as changed, a display that cannot be asked as unchanged.
    bool DisplayModeChanged() override;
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
    ModeQuery m_Modes;
    std::optional<MonitorSizes> m_StartModes;
    double m_NextCompositionPoll = 0.0;
    bool m_bCompositionKnown = false;
    bool m_bLastComposition = false;
    bool m_bLastWallpaperChanged = false;
};
