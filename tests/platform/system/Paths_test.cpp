/*
 * Checks the directory lookups against environment variables changed for one scope at a time: XDG
 * values used when absolute, defaults under HOME otherwise, entries in user-dirs.dirs, the runtime
 * directory's private fallback, and the executable's own location.
 */
#include "platform/system/Paths.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace platform::system;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

namespace {

TEST(Paths, XdgVariablesWinElseHomeDefaults)
{
    ScratchDir home;
    ScopedEnv homeEnv("HOME", home.Path());
    {
        // The trailing slash of the absolute value is dropped.
        ScopedEnv config("XDG_CONFIG_HOME", std::string("/x/config/"));
        // A relative value is ignored, so the default under HOME is used.
        ScopedEnv state("XDG_STATE_HOME", std::string("relative/ignored"));
        EXPECT_EQ(ConfigDir(), "/x/config");
        EXPECT_EQ(StateDir(), home.Path() + "/.local/state");
    }
    ScopedEnv config("XDG_CONFIG_HOME", home / "cfg");
    // std::nullopt unsets the variable for this scope, so the pictures directory must come from
    // the default or from user-dirs.dirs.
    ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
    EXPECT_EQ(PicturesDir(), home.Path() + "/Pictures");
    ASSERT_TRUE(CreateDirectories(home / "cfg"));
    // $HOME inside the quoted value is replaced with the home directory.
    std::ofstream(home / "cfg/user-dirs.dirs") << "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(PicturesDir(), home.Path() + "/Bilder");

    ScopedEnv tmp("TMPDIR", home.Path() + "/");
    EXPECT_EQ(platform::system::TempDir(), home.Path());
}

TEST(Paths, RuntimeFallbackIsAPrivateDirectoryOfThisUser)
{
    ScratchDir tmp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpEnv("TMPDIR", tmp.Path());
    const std::string dir = RuntimeDir();
    ASSERT_FALSE(dir.empty());
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(dir.c_str(), 0777);  // opened up by someone: refused rather than used
    EXPECT_EQ(RuntimeDir(), "");
}

TEST(Paths, ExecutableAndInstallDirectory)
{
    const std::string path = ExecutablePath();
    // This test binary has to be named platform_system_tests.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_system_tests");
    EXPECT_EQ(ExecutableDir(), std::filesystem::path(path).parent_path().string());
    EXPECT_EQ(FullPath("/a/./b/../c"), "/a/c");
}

}  // namespace
