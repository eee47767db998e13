/*
 * Tests CPlaylist. Parse and LoadFromFile turn lines into file paths, keeping only entries that
 * exist, with relative names resolved against a directory. The tests also cover editing, joining
 * and saving. The MusicFolder fixture builds a temporary tree with three songs in Music and one
 * song in Other, and removes the tree afterwards.
 */
#include "Foundation/Playlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

Lines Items(const CPlaylist& list)
{
    Lines items;
    for (int i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetItem(i));
    return items;
}

// A music folder with a playlist beside its songs, and one song elsewhere.
struct MusicFolder : ::testing::Test {
    // A random suffix keeps concurrent runs out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("vellmoor-playlist-" + std::to_string(std::random_device{}()));
    // Ends in "/" so a case directory and a file name join by simple concatenation.
    std::string music = (root / "Music").string() + "/";
    std::string other = (root / "Other" / "far.ogg").string();
    void SetUp() override
    {
        fs::create_directories(root / "Music");
        fs::create_directories(root / "Other");
        for (const char* name : {"one.mp3", "two.ogg", "Three.flac"})
            std::ofstream(root / "Music" / name) << "x";
        std::ofstream(other) << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    void WriteFile(const std::string& name, const std::string& text)
    {
        std::ofstream(root / "Music" / name, std::ios::binary) << text;
    }
};

TEST_F(MusicFolder, ParseKeepsOnlyExistingFiles)
{
    struct Case {
        std::string directory;
        std::string text;
        Lines expected;
    };
    // Lines starting with '#' and blank lines are skipped. "missing.mp3" and "three.flac" are
    // dropped, and so is a name with a leading blank. With an empty directory, absolute paths
    // still load. Parse returns true only when the list ends up non-empty.
    const Case cases[] = {
        {music, "one.mp3\ntwo.ogg\n", {music + "one.mp3", music + "two.ogg"}},
        {music, "#EXTM3U\n#one.mp3\n\n\nmissing.mp3\nthree.flac\none.mp3", {music + "one.mp3"}},
        {music, other + "\n", {other}},                      // absolute: kept as written
        {"", music + "one.mp3\n" + music + "two.ogg", {music + "one.mp3", music + "two.ogg"}},
        {music, "one.mp3\r\ntwo.ogg\r\n", {}},               // the carriage return stays in the name
        {music, " one.mp3\n", {}},
        {music, "", {}},
    };
    for (const Case& c : cases) {
        CPlaylist list;
        EXPECT_EQ(list.Parse(c.directory, c.text), !c.expected.empty()) << c.text;
        EXPECT_EQ(Items(list), c.expected) << c.text;
    }
    CPlaylist held;
    held.Add("anything");
    EXPECT_TRUE(held.Parse(music, ""));  // entries already there count
}

TEST_F(MusicFolder, M3uIsReadRelativeToItsDirectory)
{
    // LoadFromFile accepts "\r\n" endings that Parse keeps in the name, and resolves names against
    // the playlist's own directory. The absent "none.mp3" is dropped.
    WriteFile("list.m3u", "#EXTM3U\r\n#EXTINF:123,Artist - One\r\none.mp3\r\ntwo.ogg\r\n" + other + "\r\nnone.mp3\r\n");
    CPlaylist list;
    EXPECT_TRUE(list.LoadFromFile(music + "list.m3u"));
    EXPECT_EQ(Items(list), (Lines{music + "one.mp3", music + "two.ogg", other}));

    // A name that is not beside the playlist but exists from the current directory stays as written.
    const fs::path cwd = fs::current_path();
    fs::current_path(root);
    // The 3000-character line is dropped, and the line after it still loads. "two.ogg" is found
    // beside the playlist and becomes "Music/two.ogg".
    WriteFile("relative.m3u", "Other/far.ogg\n" + std::string(3000, 'x') + "\ntwo.ogg");
    CPlaylist relative;
    EXPECT_TRUE(relative.LoadFromFile("Music/relative.m3u"));
    // The working directory is restored straight after the load, so no later test runs in root.
    fs::current_path(cwd);
    EXPECT_EQ(Items(relative), (Lines{"Other/far.ogg", "Music/two.ogg"}));

    CPlaylist missing;
    EXPECT_FALSE(missing.LoadFromFile(music + "absent.m3u"));
}

TEST_F(MusicFolder, SaveJoinAndEditRoundTrip)
{
    CPlaylist list;
    std::string text = "kept\n";
    // Join appends to the text it is given.
    list.Join(text);
    EXPECT_EQ(text, "kept\n");  // an empty list adds nothing
    list.Add(music + "one.mp3");
    list.Add(other);
    list.Add(music + "one.mp3");
    // Removes `other`. The out-of-range indexes that follow leave the list unchanged, and GetItem
    // out of range returns "".
    list.Remove(1);
    list.Remove(5);   // outside: nothing
    list.Remove(-1);
    EXPECT_EQ(list.GetItem(7), "");
    text.clear();
    list.Join(text);
    EXPECT_EQ(text, music + "one.mp3\n" + music + "one.mp3\n");

    ASSERT_TRUE(list.SaveToFile(music + "saved.m3u"));
    CPlaylist back;
    EXPECT_TRUE(back.LoadFromFile(music + "saved.m3u"));
    EXPECT_EQ(Items(back), Items(list));
    CPlaylist fromText;
    // Joined text holds absolute paths, so it parses back with an empty directory.
    EXPECT_TRUE(fromText.Parse("", text));
    EXPECT_EQ(Items(fromText), Items(list));
}

TEST(FileExists, FilesAndDirectories)
{
    const fs::path dir = fs::temp_directory_path();
    EXPECT_TRUE(FileExists(dir.string()));
    EXPECT_FALSE(FileExists((dir / "vellmoor-surely-absent").string()));
    // An existing directory counts as existing, but an empty name does not.
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
