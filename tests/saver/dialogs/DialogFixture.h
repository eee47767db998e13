#pragma once
// Shared set-up of the dialog tests: one QApplication on the offscreen platform, a private store,
// two monitors on one GPU, the shipped language table, and services that record instead of acting.

#include "Foundation/Localization.h"
#include "Foundation/SysUtils.h"
#include "platform/system/Registry.h"
#include "saver/Analytics.h"
#include "saver/DialogServices.h"
#include "saver/ModuleNames.h"
#include "saver/SettingsDlg.h"
#include "saver/SaverFixture.h"

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace saver_test {

inline QApplication& TestApplication()
{
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "saver_dialog_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);  // lives as long as the test program
    }();
    return *application;
}

// Every value stored under the product key, name -> data.
inline std::map<std::string, std::string> StoredValues()
{
    std::map<std::string, std::string> values;
    platform::system::RegistryKey key;
    if (key.Open(platform::system::RegistryRoot::LocalMachine, saver::kProductKey))
        for (const platform::system::RegistryValue& value : key.Values())
            values[value.name] = value.data;
    return values;
}

inline void Store(const std::map<std::string, std::string>& values)
{
    for (const auto& [name, data] : values)
        ASSERT_EQ(WriteRegistryString(platform::system::RegistryRoot::LocalMachine, saver::kProductKey, name, data), 0);
}

class DialogTest : public SaverTest {
protected:
    DialogTest()
    {
        TestApplication();
        MonitorOutput wide = Monitor("DP-1", 1920, 1080);
        wide.monitorName = "WIDE";
        wide.gammaRampSize = 256;
        MonitorOutput square = Monitor("DP-2", 1280, 1024);
        square.monitorName = "SQUARE";
        square.gammaRampSize = 256;
        m_Backend.Config().gpus = {Gpu(0x10DE, 3, 3, 512)};
        m_Backend.Config().monitors = {wide, square};
        // No statistics unless a test sends them to its own loopback server.
        EXPECT_EQ(WriteRegistryString(platform::system::RegistryRoot::LocalMachine, saver::kCompanyKey,
                                      "DisableAnalytics", "1"),
                  0);
    }
    ~DialogTest() override { saver::g_analytics.reset(); }

    saver::DialogServices Services()
    {
        saver::DialogServices services;
        services.localization = &m_Localization;
        services.installerLanguage = [this] { return m_Language; };
        services.openUrl = [this](const std::string& url) {
            m_Opened.push_back(url);
            return true;
        };
        services.chooseFiles = [this](QWidget*, const std::vector<saver::FileFilter>& filters) {
            m_Filters = filters;
            return m_Chosen;
        };
        services.showError = [this](QWidget*, const std::string& text, const std::string& caption) {
            m_Errors.push_back(caption + " " + text);
        };
        services.postReload = [this] {
            ++m_Reloads;
            return true;
        };
        services.moduleDir = m_ModuleDir;
        return services;
    }

    std::unique_ptr<saver::CSettingsDlg> OpenSettings()
    {
        m_Model = std::make_unique<saver::CSettingsModel>(m_Backend);
        return std::make_unique<saver::CSettingsDlg>(*m_Model, Services());
    }

    FakeDisplayBackend m_Backend{DisplayConfiguration{}};
    CLocalization m_Localization{"", 11};
    std::unique_ptr<saver::CSettingsModel> m_Model;
    std::string m_Language = "en";
    std::vector<std::string> m_Opened;
    std::vector<std::string> m_Chosen;
    std::vector<saver::FileFilter> m_Filters;
    std::vector<std::string> m_Errors;
    int m_Reloads = 0;
    std::string m_ModuleDir;  // empty: the module's folder does not count
};

// An executable file under the renderer's name in the folder (the dialog only looks for it).
inline void PlaceRenderer(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = std::filesystem::path(folder) / saver::kRendererFileName;
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Where a person finds the screenshots the tests write.
inline std::string ScreenshotDir()
{
    const std::string dir = std::string(VELLMOOR_TEST_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace saver_test
