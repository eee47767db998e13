// Loading walk-surface files: the round trip through the main storage, what records do, and files
// that are cut, mutated or lie in their header.

#include "WalkSurfaceTestSupport.h"
#include "support/LogCount.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

namespace {

using namespace WalkTest;
using testing_support::LogCount;

// The stream is a temporary, so the file is complete and closed when the statement ends. An
// existing file is replaced.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(UnitSurfaceFile, LoadsThroughTheMainStorageWithNamesIgnoringCase)
{
    testing_support::ScratchDir dir;
    Storage::CDiskStorage disk(dir.Path());
    // Lookups pass through the main storage to the scratch directory until the storage is removed
    // again below.
    Storage::CMainStorage::Get()->AddStorage(&disk, true);
    // Each '.' is a node at height 0, a digit is a node at that height, and '#' has no node. A
    // node's x is originX + column * cellWidth and its y is originY + row * cellHeight.
    GridArt art{.rows = {"..#", "3..", ".#."}, .cellWidth = 2.0f, .cellHeight = 0.5f, .originX = -4.0f, .originY = 10.0f,
                .fingerprint = {1, 2, 3}};
    WriteFile(dir / "Unit_walk_01.bin", FileOf(art));

    UnitSurface surface;
    // The file is written as Unit_walk_01.bin, so a match on the upper-case name shows that case
    // is ignored.
    EXPECT_FALSE(surface.Load("UNIT_WALK_02.BIN", art.fingerprint));  // missing: false, silently
    ASSERT_TRUE(surface.Load("UNIT_WALK_01.BIN", art.fingerprint));
    surface.FinishLoad(nullptr);
    // The loaded nodes stay after the storage is removed.
    Storage::CMainStorage::Get()->RemoveStorage(&disk);

    // The file ends right after its last record, which is loaded too.
    EXPECT_EQ(surface.GetNodeList().size(), 7u);
    ASSERT_NE(surface.NodeAt(2, 2), nullptr);
    EXPECT_EQ(surface.NodeAt(2, 2)->x, 0.0f);
    EXPECT_EQ(surface.NodeAt(2, 2)->y, 11.0f);
    EXPECT_EQ(surface.NodeAt(1, 0)->height, 3.0f);
    EXPECT_EQ(surface.NodeAt(0, 2), nullptr);
    EXPECT_EQ(surface.GetLowestHeight(), 0.0f);
    EXPECT_EQ(surface.GetHighestHeight(), 3.0f);
    EXPECT_TRUE(surface.IsReady());
}

TEST(UnitSurfaceFile, RecordsOutsideTheTableOrWithoutAHeightAreSkippedAndLaterOnesReplace)
{
    // Only the header comes from the art; the nodes come from the records below, whose first two
    // fields give row and column in the 2 x 2 table.
    GridArt art{.rows = {"..", ".."}};
    std::vector<UnitSurfaceFile::Record> records = {
        {0, 0, 0, 0, 1.0f}, {0, 0, 0, 0, 2.0f},                                      // replaced by the later one
        {1, 1, 0, 0, std::numeric_limits<float>::quiet_NaN()},                         // no height
        {1, 0, 0, 0, std::numeric_limits<float>::infinity()},                          // no height
        {2, 0, 0, 0, 5.0f}, {0, -1, 0, 0, 5.0f}, {INT32_MIN, INT32_MAX, 0, 0, 5.0f},   // outside
        {0, 1, 0, 0, 4.0f}};
    UnitSurface surface;
    ASSERT_TRUE(LoadBytes(surface, UnitSurfaceFile::Encode(HeaderOf(art), records)));
    surface.FinishLoad(nullptr);
    // Only (0, 0) and (0, 1) survive. The two records for (0, 0) count as one node, and the later
    // record's height of 2 is the one kept.
    ASSERT_EQ(surface.GetNodeList().size(), 2u);
    EXPECT_EQ(surface.NodeAt(0, 0)->height, 2.0f);
    EXPECT_EQ(surface.NodeAt(0, 1)->height, 4.0f);
    EXPECT_EQ(surface.GetHighestHeight(), 4.0f);
    // The NaN record and the infinite record make up the count of 2.
    EXPECT_EQ(LogCount("Warning while loading surface test.bin, 2 node records without a finite height skipped."), 1u);
}

// Every way a file can be refused, each with its log line; the surface stays empty.
TEST(UnitSurfaceFile, BadFilesAreRefusedWithALogLine)
{
    const GridArt art = WallWithGap();
    const std::vector<uint8_t> good = FileOf(art);
    // Takes the bytes by value and writes the word in native byte order, so each case patches its
    // own copy and good stays unchanged.
    auto putWord = [](std::vector<uint8_t> bytes, std::size_t at, uint32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    auto putFloat = [&](std::size_t at, float value) { return putWord(good, at, std::bit_cast<uint32_t>(value)); };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string line;
    };
    // The header is at least 52 bytes long, since a cut at 51 bytes still ends inside it.
    const std::string shortHeader = "Error while loading surface test.bin, the file ends inside its header.";
    const std::string badGrid = "Error while loading surface test.bin, bad grid in header: ";
    // Header offsets: format at 0, version at 4, fingerprint words from 8, width at 20, height at
    // 24, origin at 36 and 40, and the cell counts at 44 and 48. The words are read as signed, so
    // 0xFFFFFFFF shows as -1.
    const Case cases[] = {
        {"empty", {}, shortHeader},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 51), shortHeader},
        {"cut in a record", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "Error while loading surface test.bin, the file ends inside a node record."},
        {"format", putWord(good, 0, 1), "Error while loading surface, bad surface format. "},
        {"version", putWord(good, 4, 2), "Error while loading surface, bad surface file header version. "},
        {"fingerprint word 0", putWord(good, 8, 0), "different from hashed"},
        {"fingerprint word 2", putWord(good, 16, 0xcccccccd), "different from hashed"},
        {"no cells", putWord(good, 44, 0), badGrid + "cells 0 x 9 outside 1..2048"},
        {"too many cells", putWord(good, 48, 2049), badGrid + "cells 9 x 2049 outside 1..2048"},
        {"negative cells", putWord(good, 48, 0xFFFFFFFF), badGrid + "cells 9 x -1 outside"},
        {"huge cells", putWord(good, 44, 0x7FFFFFFF), badGrid + "cells 2147483647 x 9"},
        {"width NaN", putFloat(20, nan), badGrid + "extent not finite and positive"},
        {"width 0", putFloat(20, 0.0f), badGrid + "extent not finite and positive"},
        {"height negative", putFloat(24, -9.0f), badGrid + "extent not finite and positive"},
        {"height infinite", putFloat(24, inf), badGrid + "extent not finite and positive"},
        {"width too small to divide", putFloat(20, 1e-45f), badGrid + "extent not finite and positive"},
        {"origin infinite", putFloat(36, -inf), badGrid + "origin not finite"},
        {"origin NaN", putFloat(40, nan), badGrid + "origin not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting before and after means only the line this load writes is counted, not lines
        // left in the log by earlier tests.
        const std::size_t before = LogCount(c.line);
        UnitSurface surface;
        EXPECT_FALSE(LoadBytes(surface, c.bytes));
        EXPECT_EQ(LogCount(c.line), before + 1);
        EXPECT_TRUE(surface.GetNodeList().empty());
    }
}

// Thousands of seeded random mutations of a valid file (bytes changed, cut, grown), run under the
// sanitizers: each either loads or is refused with a log line, and the surface answers queries.
TEST(UnitSurfaceFile, RandomMutationsNeverCrash)
{
    const std::vector<uint8_t> good = FileOf(WallWithGap());
    // The fixed seed makes every run apply the same 3000 mutations.
    std::mt19937 random(27);
    const std::size_t linesBefore = LogCount("\n");
    std::size_t refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 4) {
            case 0:
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
                break;
            case 1:  // the header, where a change matters most
                // Flips one bit within the first 52 bytes, or within the whole file if it is
                // shorter than that.
                bytes[random() % std::min<std::size_t>(bytes.size(), 52)] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 2:
                // Cuts the file to any length from 0 up to its full size.
                bytes.resize(random() % (bytes.size() + 1));
                break;
            default:
                bytes.insert(bytes.end(), 1 + random() % 40, static_cast<uint8_t>(random()));
                break;
            }
            // An empty file ends the edits, since random() % bytes.size() would then divide by
            // zero.
            if (bytes.empty())
                break;
        }
        UnitSurface surface;
        // Query results are ignored; a loaded surface passes as long as the calls return.
        if (LoadBytes(surface, bytes)) {
            surface.FinishLoad(nullptr);
            D3DXVECTOR3 position(3.5f, 4.5f, 0.0f);
            surface.FindNearestNode(position);
            surface.GetHeight(position, 3.5f, 4.5f);
            surface.GetRandomNodeInRing(4.0f, 4.0f, 1.0f, 3.0f);
        } else {
            ++refused;
        }
    }
    // Every refusal wrote its line.
    EXPECT_GT(refused, 1000u);
    // The count compares newlines before and after the loop, so each refusal must add at least one
    // log line.
    EXPECT_GE(LogCount("\n") - linesBefore, refused);
}

}  // namespace
