/*
 * Tests SplitLines, which cuts text at line ends, and ReadStringsFile, which reads a named file
 * through the main storage and splits it into lines.
 */
#include "Foundation/StringsFile.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

TEST(StringsFile, SplitsAtRunsOfLineEnds)
{
    // Any run of CR and LF counts as one break, a trailing break adds an empty last line, and zero
    // bytes survive because the length is passed explicitly.
    const std::pair<std::string, Lines> cases[] = {
        {"one\r\ntwo\r\n", {"one", "two", ""}},
        {"one\r\n\r\n\n\rtwo", {"one", "two"}},
        {"\r\nfirst", {"", "first"}},
        {"single", {"single"}},
        {"a b\tc\n", {"a b\tc", ""}},
        {"\n", {"", ""}},
        {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SplitLines(text.data(), text.size()), expected) << text;
}

TEST(StringsFile, ReadsThroughTheMainStorage)
{
    const fs::path dir = fs::temp_directory_path() / ("vellmoor-strings-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "CameraGroups.txt", std::ios::binary) << "Group1 Cam01\r\n\r\nGroup2 Cam02\r\n";
    std::ofstream(dir / "Empty.txt", std::ios::binary) << "";
    Storage::CDiskStorage disk(dir.string());
    // Added in front of the resources and removed at the end, because the main storage is shared
    // by the whole process.
    Storage::CMainStorage::Get()->AddStorage(&disk, true);

    Lines lines{"old"};
    EXPECT_TRUE(ReadStringsFile("cameragroups.TXT", lines));
    EXPECT_EQ(lines, (Lines{"Group1 Cam01", "Group2 Cam02", ""}));
    EXPECT_TRUE(ReadStringsFile("Greeting.TXT", lines));  // a resource
    EXPECT_EQ(lines, (Lines{"hello from a resource", ""}));

    for (const char* name : {"Missing.txt", "Empty.txt"}) {
        lines = {"kept"};
        const std::size_t before = g_Log.Position();
        // A missing file and an empty file both fail, leave the vector as it was and log the same
        // error.
        EXPECT_FALSE(ReadStringsFile(name, lines));
        EXPECT_EQ(lines, Lines{"kept"});
        EXPECT_NE(g_Log.TextSince(before).find("Error: Failed to open strings file name \"" + std::string(name) + "\".\n"),
                  std::string::npos);
    }
    Storage::CMainStorage::Get()->RemoveStorage(&disk);
    fs::remove_all(dir);
}

}  // namespace
