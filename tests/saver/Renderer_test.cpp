/*
 * Tests for the saver module's side of the renderer: finding the renderer executable, starting it
 * and waiting for it, reporting failures, the autostart entry, the install-record tool, and the
 * reload message. Each test builds its layout in the fixture's scratch folder and registry store,
 * using a copy of the test helper program as the renderer. The helper writes its working directory
 * to the file named by VELLMOOR_TEST_RECORD, which shows whether it ran and where. Reported errors
 * are collected in `m_Messages` and compared in their joined "caption text" form.
 */
#include "saver/Renderer.h"

#include "Foundation/SysUtils.h"
#include "platform/desktop/Autostart.h"
#include "platform/system/Process.h"
#include "platform/system/UserMessages.h"
#include "saver/ModuleNames.h"
#include "SaverFixture.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace saver_test;
using platform::system::RegistryRoot;
namespace fs = std::filesystem;

namespace {

// Adds the renderer helpers to the shared fixture; `m_Report` is handed to every module call that
// may report, so each report lands in `m_Messages` as caption, a space, then text.
class RendererTest : public SaverTest {
protected:
    // A stand-in renderer under the renderer's name in the folder.
    std::string PlaceRenderer(const std::string& folder)
    {
        fs::create_directories(folder);
        const std::string path = folder + "/" + saver::kRendererFileName;
        // Overwriting lets a test place a renderer in a folder that already holds one without the
        // copy throwing.
        fs::copy_file(SAVER_TEST_HELPER, path, fs::copy_options::overwrite_existing);
        return path;
    }
    void SetFolder(const char* key, const char* value, const std::string& folder)
    {
        // ASSERT in a void helper ends only this helper on failure, not the calling test, so the
        // test goes on with the value unwritten.
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, key, value, folder), 0);
    }
    std::vector<std::string> ReadLines(const std::string& path)
    {
        // A missing file leaves the stream failed and the result empty, which the tests read as
        // "the renderer never ran".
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

// Each found renderer is removed before the next search, so the loop proves the order: module
// place, AppPath, uninstall InstallLocation, wallpaper uninstall InstallLocation, then the
// product's folder under the programs place.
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
    // The trailing slash must not give a doubled separator: the expected path is built from the
    // folder without it.
    SetFolder(saver::kUninstallKey, "InstallLocation", m_Dir / "uninstall/");
    SetFolder(saver::kUninstallKeyWallpaper, "InstallLocation", m_Dir / "uninstall2");
    const std::string current = PlaceRenderer(m_Dir / "cwd");
    const fs::path previous = fs::current_path();
    // The current directory holds a valid renderer, so the final empty result shows it is never
    // searched; it is restored at the end of the test.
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
    // The second place is empty; the renderer is found through AppPath and started with that
    // folder as its working directory.
    EXPECT_EQ(saver::RunRenderer({m_Dir / "module", ""}, m_Report), saver::RunResult::Finished);
    // The stand-in writes only after a pause, so the record exists only if the module waited.
    const std::vector<std::string> lines = ReadLines(m_Dir / "record.txt");
    ASSERT_EQ(lines.size(), 1u);
    // `equivalent` compares the folders themselves, so a recorded path that differs only in
    // spelling or links still matches.
    EXPECT_TRUE(fs::equivalent(lines[0], m_Dir / "app"));
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(RendererTest, WithoutInstallFolderTheRendererStartsInItsOwnFolder)
{
    testing_support::ScopedEnv record("VELLMOOR_TEST_RECORD", m_Dir / "record.txt");
    PlaceRenderer(m_Dir / "module");
    // With no AppPath the working directory falls back to the folder where the renderer was found.
    EXPECT_EQ(saver::RunRenderer({m_Dir / "module", ""}, m_Report), saver::RunResult::Finished);
    const std::vector<std::string> lines = ReadLines(m_Dir / "record.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(fs::equivalent(lines[0], m_Dir / "module"));
}

TEST_F(RendererTest, MissingRendererIsReportedAndNothingStarts)
{
    // Neither place nor any registry value holds a renderer, so exactly one report is made and
    // RunResult::NotFound is returned.
    EXPECT_EQ(saver::RunRenderer({m_Dir / "module", m_Dir / "programs"}, m_Report), saver::RunResult::NotFound);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0], "Error! Can't find the main file! Please reinstall screensaver.");
}

// The number shown is the start's own error: a file the system cannot run (ENOEXEC), or a
// recorded installation folder, where the renderer starts, that is gone (ENOENT).
TEST_F(RendererTest, StartFailureShowsTheSystemsErrorCode)
{
    testing_support::ScopedEnv record("VELLMOOR_TEST_RECORD", m_Dir / "record.txt");
    const struct {
        const char* what;
        bool runnable;      // the stand-in renderer, else a text file marked executable
        bool folderIsGone;  // "AppPath" names a folder that does not exist
        int code;
    } cases[] = {
        {"not a program", false, false, ENOEXEC},
        {"installation folder gone", true, true, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from nothing: the module folder, the AppPath value and earlier messages
        // are cleared.
        fs::remove_all(m_Dir / "module");
        DeleteRegistryValue(RegistryRoot::LocalMachine, saver::kProductKey, "AppPath");
        m_Messages.clear();
        const std::string path = PlaceRenderer(m_Dir / "module");
        if (!c.runnable) {
            // The copied helper is replaced by text, and `owner_all` replaces the permissions so
            // the text file is executable, which makes the start itself fail.
            fs::remove(path);
            std::ofstream(path) << "not a program\n";
            fs::permissions(path, fs::perms::owner_all);
        }
        if (c.folderIsGone)
            SetFolder(saver::kProductKey, "AppPath", m_Dir / "gone");

        EXPECT_EQ(saver::RunRenderer({m_Dir / "module", ""}, m_Report), saver::RunResult::StartFailed);
        EXPECT_EQ(m_Messages, std::vector<std::string>{"Error! Can't start the screensaver! Error code: " +
                                                       std::to_string(c.code) +
                                                       ". Please try to restart your computer."});
        // The record is never written in either case, so the helper never ran; the file is not
        // removed between cases, which keeps this check valid for the second case.
        EXPECT_FALSE(fs::exists(m_Dir / "record.txt"));
    }
}

TEST_F(RendererTest, AutostartEntryIsCreatedReadAndRemoved)
{
    // No installation folder and no renderer beside the module: the entry cannot be made, and the
    // box is neither checked nor usable.
    const std::string module = m_Dir / "module";
    // The module folder does not exist and nothing is recorded, so no renderer can be found.
    saver::AutostartState state = saver::GetAutostartState(module);
    EXPECT_FALSE(state.available);
    EXPECT_FALSE(state.checked);
    EXPECT_FALSE(saver::SetRunAtStartup(true, m_Report, module));
    EXPECT_EQ(m_Messages.size(), 1u);
    const std::string path = platform::desktop::AutostartEntryPath(saver::kAutostartName);
    // The entry lives under the XDG_CONFIG_HOME that the fixture points into the scratch folder.
    EXPECT_EQ(path, m_Dir / "config/autostart/MosswickAnimatedWallpaper.desktop");
    EXPECT_FALSE(fs::exists(path));

    // A space and a `$` in the folder exercise the quoting of the Exec line.
    const std::string folder = m_Dir / "My $Apps/V";
    PlaceRenderer(folder);
    SetFolder(saver::kProductKey, "AppPath", folder);
    // A renderer being available does not mean the entry exists; checked stays false until one is
    // written.
    EXPECT_FALSE(saver::GetAutostartState(module).checked);
    ASSERT_TRUE(saver::SetRunAtStartup(true, m_Report, module));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The leading and trailing newlines anchor a whole Exec line; the literal's four backslashes
    // are two in the file before the `$`.
    EXPECT_NE(text.str().find("\nExec=\"" + m_Dir.Path() + "/My \\\\$Apps/V/Vellmoor 3D Screensaver.exe\" /w /AUTORUN\n"),
              std::string::npos)
        << text.str();
    state = saver::GetAutostartState(module);
    EXPECT_TRUE(state.available);
    EXPECT_TRUE(state.checked);

    // Another installation folder: the entry no longer starts this renderer.
    PlaceRenderer(m_Dir / "Other");
    SetFolder(saver::kProductKey, "AppPath", m_Dir / "Other");
    // Checked means the entry equals the command for the current install folder, not merely that
    // an entry file exists.
    EXPECT_FALSE(saver::GetAutostartState(module).checked);

    // Turning the option off deletes the entry file.
    ASSERT_TRUE(saver::SetRunAtStartup(false, m_Report, module));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(saver::GetAutostartState(module).checked);
}

// The entry starts the renderer of the recorded installation folder, else the one beside the
// module (a program run from its build folder); a folder without the renderer offers nothing.
TEST_F(RendererTest, RunAtStartupStartsARendererThatIsThere)
{
    struct Case {
        const char* what;
        // Each row sets what is recorded and where renderers sit, and names the folder whose
        // renderer the entry must start.
        const char* appPath;          // recorded "AppPath" under m_Dir; null: none
        const char* installLocation;  // recorded "InstallLocation" of the uninstall key; null: none
        bool besideModule;            // a renderer in the module's folder
        bool inRecorded;              // a renderer in the recorded folder
        const char* started;          // the folder whose renderer the entry starts; null: no entry
    } cases[] = {
        {"a build folder: nothing recorded", nullptr, nullptr, true, false, "module"},
        {"nothing recorded, nothing beside the module", nullptr, nullptr, false, false, nullptr},
        {"an installation", "installed", nullptr, true, true, "installed"},
        {"an installation recorded by its uninstall key", nullptr, "installed", false, true, "installed"},
        {"an installation removed since", "installed", nullptr, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders, both registry values and any autostart entry from the previous row are removed
        // so the rows do not affect each other.
        fs::remove_all(m_Dir / "module");
        fs::remove_all(m_Dir / "installed");
        DeleteRegistryValue(RegistryRoot::LocalMachine, saver::kProductKey, "AppPath");
        DeleteRegistryValue(RegistryRoot::LocalMachine, saver::kUninstallKey, "InstallLocation");
        platform::desktop::RemoveAutostartEntry(saver::kAutostartName);
        m_Messages.clear();
        const std::string module = m_Dir / "module";
        fs::create_directories(module);
        if (c.besideModule)
            PlaceRenderer(module);
        if (c.appPath)
            SetFolder(saver::kProductKey, "AppPath", m_Dir / c.appPath);
        if (c.installLocation)
            SetFolder(saver::kUninstallKey, "InstallLocation", m_Dir / c.installLocation);
        if (c.inRecorded)
            PlaceRenderer(m_Dir / "installed");

        // The option is available exactly when an entry can be written, and SetRunAtStartup
        // succeeds in the same rows.
        EXPECT_EQ(saver::GetAutostartState(module).available, c.started != nullptr);
        EXPECT_EQ(saver::SetRunAtStartup(true, m_Report, module), c.started != nullptr);
        const auto entry = platform::desktop::ReadAutostartEntry(saver::kAutostartName);
        if (c.started) {
            ASSERT_TRUE(entry);
            // The stored entry is exactly the command built for the started folder.
            EXPECT_EQ(*entry, saver::BuildAutostartCommand(m_Dir / c.started));
            EXPECT_TRUE(saver::GetAutostartState(module).checked);
            EXPECT_TRUE(m_Messages.empty());
        } else {
            EXPECT_FALSE(entry);
            // Each failure to write the entry is reported once.
            EXPECT_EQ(m_Messages.size(), 1u);
        }
    }
}

// What `cmake --install` runs after copying the programs: the folder is recorded as an installer
// records it, and only a folder that holds the renderer.
TEST_F(RendererTest, InstallRecordToolRecordsAFolderThatHoldsTheRenderer)
{
    auto run = [](const std::string& folder) {
        const auto process = platform::system::SpawnProcess({SAVER_INSTALL_RECORD, {folder}, {}});
        EXPECT_TRUE(process);
        // The wait gives up after 60000 ms; -1 stands for a tool that could not be started.
        return process ? platform::system::WaitProcess(*process, 60000).exitCode : -1;
    };
    fs::create_directories(m_Dir / "empty");
    // A folder without the renderer makes the tool exit with 1 and records nothing.
    EXPECT_EQ(run(m_Dir / "empty"), 1);
    EXPECT_EQ(saver::FindInstallFolder(), "");

    PlaceRenderer(m_Dir / "lib/V");
    // The path with `..` is recorded in its canonical form, both as the install folder and as the
    // uninstall key's InstallLocation.
    EXPECT_EQ(run(m_Dir / "lib/../lib/V"), 0);
    const std::string folder = fs::weakly_canonical(m_Dir / "lib/V").string();
    EXPECT_EQ(saver::FindInstallFolder(), folder);
    std::string location;
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, saver::kUninstallKey, "InstallLocation", location), 0);
    EXPECT_EQ(location, folder);
    // With an empty module path the option is still available, because the recorded folder holds
    // the renderer.
    EXPECT_TRUE(saver::GetAutostartState("").available);
}

TEST_F(RendererTest, ReloadMessageReachesAListenerOfTheSameUser)
{
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", m_Dir / "runtime");
    fs::create_directories(m_Dir / "runtime");
    // The runtime directory is made private to the owner, with permissions replaced rather than
    // added.
    fs::permissions(m_Dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // A post with no listener returns false and sends no broadcast.
    EXPECT_FALSE(saver::PostReloadMessage());  // nobody listens: no broadcast, just false

    platform::system::UserMessageListener listener;
    ASSERT_TRUE(listener.Open());
    EXPECT_TRUE(saver::PostReloadMessage());
    // The listener must be opened before the post for Poll to return the message.
    EXPECT_EQ(listener.Poll(), std::optional<std::string>(saver::kReloadMessage));
}

}  // namespace
