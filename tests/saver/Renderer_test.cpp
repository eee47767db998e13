#include "saver/Renderer.h"

#include "Foundation/SysUtils.h"
#include "platform/desktop/Autostart.h"
#include "platform/system/UserMessages.h"
#include "saver/ModuleNames.h"
#include "SaverFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace saver_test;
using platform::system::RegistryRoot;
namespace fs = std::filesystem;

namespace {

class RendererTest : public SaverTest {
protected:
    // A stand-in renderer under the renderer's name in the folder.
    std::string PlaceRenderer(const std::string& folder)
    {
        fs::create_directories(folder);
        const std::string path = folder + "/" + saver::kRendererFileName;
        fs::copy_file(SAVER_TEST_HELPER, path, fs::copy_options::overwrite_existing);
        return path;
    }
    void SetFolder(const char* key, const char* value, const std::string& folder)
    {
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, key, value, folder), 0);
    }
    std::vector<std::string> ReadLines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> m_Messages;
    saver::ErrorReporter m_Report = [this](const std::string& text, const std::string& caption) {
        m_Messages.push_back(caption + " " + text);
    };
};

TEST_F(RendererTest, SearchTakesEachPlaceInOrderButNeverTheCurrentDirectory)
{
    const saver::RendererPlaces places{m_Dir / "module", m_Dir / "programs"};
    const std::vector<std::string> found = {
        PlaceRenderer(m_Dir / "module"),
        PlaceRenderer(m_Dir / "app"),
        PlaceRenderer(m_Dir / "uninstall"),
        PlaceRenderer(m_Dir / "uninstall2"),
        PlaceRenderer(m_Dir / "programs/Vellmoor 3D Screensaver"),
    };
    SetFolder(saver::kProductKey, "AppPath", m_Dir / "app");
    SetFolder(saver::kUninstallKey, "InstallLocation", m_Dir / "uninstall/");
    SetFolder(saver::kUninstallKeyWallpaper, "InstallLocation", m_Dir / "uninstall2");
    const std::string current = PlaceRenderer(m_Dir / "cwd");
    const fs::path previous = fs::current_path();
    fs::current_path(m_Dir / "cwd");

    for (const std::string& expected : found) {
        EXPECT_EQ(saver::FindRendererPath(saver::kRendererFileName, places), expected);
        fs::remove(expected);
    }
    EXPECT_EQ(saver::FindRendererPath(saver::kRendererFileName, places), "");

    // A file that is not executable is no candidate.
    std::ofstream(m_Dir / "module/" + saver::kRendererFileName) << "not a program";
    EXPECT_EQ(saver::FindRendererPath(saver::kRendererFileName, places), "");
    fs::current_path(previous);
}

TEST_F(RendererTest, RendererStartsWithoutArgumentsInTheInstallFolderAndIsWaitedFor)
{
    testing_support::ScopedEnv record("VELLMOOR_TEST_RECORD", m_Dir / "record.txt");
    PlaceRenderer(m_Dir / "app");
    SetFolder(saver::kProductKey, "AppPath", m_Dir / "app");
    EXPECT_EQ(saver::RunRenderer({m_Dir / "module", ""}, m_Report), saver::RunResult::Finished);
    // The stand-in writes only after a pause, so the record exists only if the module waited.
    const std::vector<std::string> lines = ReadLines(m_Dir / "record.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(fs::equivalent(lines[0], m_Dir / "app"));
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(RendererTest, WithoutInstallFolderTheRendererStartsInItsOwnFolder)
{
    testing_support::ScopedEnv record("VELLMOOR_TEST_RECORD", m_Dir / "record.txt");
    PlaceRenderer(m_Dir / "module");
    EXPECT_EQ(saver::RunRenderer({m_Dir / "module", ""}, m_Report), saver::RunResult::Finished);
    const std::vector<std::string> lines = ReadLines(m_Dir / "record.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(fs::equivalent(lines[0], m_Dir / "module"));
}

TEST_F(RendererTest, MissingRendererIsReportedAndNothingStarts)
{
    EXPECT_EQ(saver::RunRenderer({m_Dir / "module", m_Dir / "programs"}, m_Report), saver::RunResult::NotFound);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0], "Error! Can't find the main file! Please reinstall screensaver.");
}

TEST_F(RendererTest, AutostartEntryIsCreatedReadAndRemoved)
{
    // No installation folder: the entry cannot be made, and the box is neither checked nor usable.
    saver::AutostartState state = saver::GetAutostartState();
    EXPECT_FALSE(state.available);
    EXPECT_FALSE(state.checked);
    EXPECT_FALSE(saver::SetRunAtStartup(true, m_Report));
    EXPECT_EQ(m_Messages.size(), 1u);
    const std::string path = platform::desktop::AutostartEntryPath(saver::kAutostartName);
    EXPECT_EQ(path, m_Dir / "config/autostart/MosswickAnimatedWallpaper.desktop");
    EXPECT_FALSE(fs::exists(path));

    SetFolder(saver::kProductKey, "AppPath", "/opt/My $Apps/V");
    EXPECT_FALSE(saver::GetAutostartState().checked);
    ASSERT_TRUE(saver::SetRunAtStartup(true, m_Report));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\nExec=\"/opt/My \\\\$Apps/V/Vellmoor 3D Screensaver.exe\" /w\n"), std::string::npos)
        << text.str();
    state = saver::GetAutostartState();
    EXPECT_TRUE(state.available);
    EXPECT_TRUE(state.checked);

    // Another installation folder: the entry no longer starts this renderer.
    SetFolder(saver::kProductKey, "AppPath", "/opt/Other");
    EXPECT_FALSE(saver::GetAutostartState().checked);

    ASSERT_TRUE(saver::SetRunAtStartup(false, m_Report));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(saver::GetAutostartState().checked);
}

TEST_F(RendererTest, ReloadMessageReachesAListenerOfTheSameUser)
{
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", m_Dir / "runtime");
    fs::create_directories(m_Dir / "runtime");
    fs::permissions(m_Dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_FALSE(saver::PostReloadMessage());  // nobody listens: no broadcast, just false

    platform::system::UserMessageListener listener;
    ASSERT_TRUE(listener.Open());
    EXPECT_TRUE(saver::PostReloadMessage());
    EXPECT_EQ(listener.Poll(), std::optional<std::string>(saver::kReloadMessage));
}

}  // namespace
