/*
 * Checks the PackWriter tangent files: the byte sizes of the mend and tbn encodings, how file
 * names are built, and writing both files into a directory that does not yet exist. It also checks
 * that every malformed input is refused before any file is made.
 */
#include "tools/packwriter/TangentFiles.h"

#include <gtest/gtest.h>

#include "Scene/PackTestSupport.h"

namespace {

using namespace PackWriter;

TEST(TangentFiles, LayoutsAndNames)
{
    const std::vector<uint32_t> remap = {0, 1, 2, 2};
    const std::vector<uint32_t> triangles = {0, 1, 2, 0, 2, 3};
    std::vector<TbnRecord> frames(4);
    frames[3].tangent[0] = 0.5f;
    frames[3].binormal[3] = 0.0f;

    const std::string mend = EncodeMend(remap, triangles);
    // The remap count word, four remap words, the index count word, then six index words, all four
    // bytes each.
    ASSERT_EQ(mend.size(), 48u);  // 4 + 16 + 4 + 24
    const std::string expectedStart("\x04\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0\x02\0\0\0\x06\0\0\0", 24);
    EXPECT_EQ(mend.substr(0, 24), expectedStart);
    const std::string tbn = EncodeTbn(frames);
    // Four 32-byte records with no header, so record 3 starts at byte 96 and is stored as its raw
    // memory image.
    ASSERT_EQ(tbn.size(), 128u);
    EXPECT_EQ(std::memcmp(tbn.data() + 96, &frames[3], 32), 0);

    // The number follows the base name with no separator, so "Balloon_01" and 0 give
    // "Balloon_010".
    EXPECT_EQ(TangentFileName("Pier", 12, "mend"), "Pier12.mend");
    EXPECT_EQ(TangentFileName("Balloon_01", 0, "tbn"), "Balloon_010.tbn");

    PackTest::TempDir dir;
    const std::string out = (std::filesystem::path(dir.Path()) / "Tangents").string();
    ASSERT_TRUE(WriteTangentFiles(out, "Tower", 3, remap, triangles, frames));
    // With the extra flag the files get the .mends and .tbns extensions, and the earlier .mend and
    // .tbn files are left alone, as the reads below show.
    ASSERT_TRUE(WriteTangentFiles(out, "Tower", 3, remap, triangles, std::vector<TbnRecord>(4), true));
    EXPECT_EQ(PackTest::ReadWholeFile(std::filesystem::path(dir.Path()) / "Tangents" / "Tower3.mend"), mend);
    EXPECT_EQ(PackTest::ReadWholeFile(std::filesystem::path(dir.Path()) / "Tangents" / "Tower3.tbn"), tbn);
    EXPECT_EQ(PackTest::ReadWholeFile(std::filesystem::path(dir.Path()) / "Tangents" / "Tower3.mends"), mend);
    EXPECT_EQ(PackTest::ReadWholeFile(std::filesystem::path(dir.Path()) / "Tangents" / "Tower3.tbns"), EncodeTbn(std::vector<TbnRecord>(4)));
}

TEST(TangentFiles, WritesNothingAReaderWouldReject)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> remap, triangles;
        size_t frames;
    };
    // Each case breaks one rule: an empty remap, no indices, fewer frames than remap entries, an
    // index count that is not a multiple of three, or an index equal to the vertex count.
    const Case cases[] = {
        {"no remap", {}, {0, 0, 0}, 0},
        {"no triangles", {0}, {}, 1},
        {"frames short of the vertices", {0, 1, 2}, {0, 1, 2}, 2},
        {"partial triangle", {0, 1, 2}, {0, 1, 2, 0}, 3},
        {"index past the vertices", {0, 1, 2}, {0, 1, 3}, 3},
    };
    PackTest::TempDir dir;
    for (const Case& c : cases) {
        EXPECT_FALSE(WriteTangentFiles(dir.Path(), "Mesh", 0, c.remap, c.triangles, std::vector<TbnRecord>(c.frames)))
            << c.name;
    }
    // Refusal must come before anything is written, so not even a partial file appears.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
