/*
 * Each test object gets its own scratch folder, and two environment variables point the registry
 * store and XDG_CONFIG_HOME into it. The helpers build monitor and GPU descriptions for the fake
 * display back end.
 */
#pragma once
// Shared set-up of the module's tests: a private registry store and configuration directory, and
// display configurations for the fake back end.

#include "platform/desktop/Displays.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace saver_test {

using namespace platform::desktop;

class SaverTest : public ::testing::Test {
protected:
    // Declared first so it exists before the two environment members are built from it, and is
    // destroyed after they restore the variables.
    testing_support::ScratchDir m_Dir;
    testing_support::ScopedEnv m_Registry{"VELLMOOR_REGISTRY_DIR", m_Dir / "registry"};
    testing_support::ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Dir / "config"};
};

// Without explicit modes the monitor offers its own size and 800x600, both at 60 Hz; its desktop
// mode is its own size.
inline MonitorOutput Monitor(const std::string& name, std::uint32_t w, std::uint32_t h, std::size_t gpu = 0,
                             std::vector<DisplayMode> modes = {})
{
    MonitorOutput m;
    m.deviceName = name;
    m.width = w;
    m.height = h;
    m.desktopMode = {w, h, 60, kFormatX8R8G8B8};
    m.modes = modes.empty() ? std::vector<DisplayMode>{{w, h, 60, kFormatX8R8G8B8}, {800, 600, 60, kFormatX8R8G8B8}}
                            : std::move(modes);
    m.gpu = gpu;
    return m;
}

inline GpuInfo Gpu(std::uint32_t vendor, int glMajor, int glMinor, std::uint64_t megabytes)
{
    GpuInfo g;
    g.vendorId = vendor;
    g.glCoreMajor = glMajor;
    g.glCoreMinor = glMinor;
    // The shift turns megabytes into bytes in 64 bits; for example, 8192 MB gives 2^33 bytes,
    // which does not fit in 32 bits.
    g.videoMemoryBytes = megabytes << 20;
    return g;
}

}  // namespace saver_test
