#pragma once
// Walk surfaces drawn as text for the tests: one string per node row (row 0 first), '.' a
// walkable node at height 0, a digit d a walkable node at height d, anything else no node.
// Cells of 1 x 1 from the origin unless a test says otherwise.

#include "Foundation/Storage.h"
#include "scenery/people/UnitSurface.h"
#include "scenery/people/UnitSurfaceFile.h"

#include <string>
#include <utility>
#include <vector>

namespace WalkTest {

struct GridArt {
    std::vector<std::string> rows;
    float cellWidth = 1.0f;
    float cellHeight = 1.0f;
    float originX = 0.0f;
    float originY = 0.0f;
    UnitSurfaceFile::Fingerprint fingerprint = UnitSurfaceFile::kEmptyFingerprint;
};

inline UnitSurfaceFile::Header HeaderOf(const GridArt& art)
{
    UnitSurfaceFile::Header header;
    header.fingerprint = art.fingerprint;
    header.cellsX = static_cast<int32_t>(art.rows.front().size()) - 1;
    header.cellsY = static_cast<int32_t>(art.rows.size()) - 1;
    header.cellWidth = art.cellWidth;
    header.cellHeight = art.cellHeight;
    header.width = art.cellWidth * static_cast<float>(header.cellsX);
    header.height = art.cellHeight * static_cast<float>(header.cellsY);
    header.originX = art.originX;
    header.originY = art.originY;
    return header;
}

inline std::vector<UnitSurfaceFile::Record> RecordsOf(const GridArt& art)
{
    std::vector<UnitSurfaceFile::Record> records;
    for (std::size_t i = 0; i < art.rows.size(); ++i)
        for (std::size_t j = 0; j < art.rows[i].size(); ++j) {
            const char c = art.rows[i][j];
            if (c != '.' && (c < '0' || c > '9'))
                continue;
            const int row = static_cast<int>(i), column = static_cast<int>(j);
            records.push_back({row, column, art.originX + column * art.cellWidth, art.originY + row * art.cellHeight,
                               c == '.' ? 0.0f : static_cast<float>(c - '0')});
        }
    return records;
}

inline std::vector<uint8_t> FileOf(const GridArt& art) { return UnitSurfaceFile::Encode(HeaderOf(art), RecordsOf(art)); }

inline bool LoadBytes(UnitSurface& surface, const std::vector<uint8_t>& bytes,
                      const UnitSurfaceFile::Fingerprint& fingerprint = UnitSurfaceFile::kEmptyFingerprint)
{
    Storage::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
    return surface.LoadFrom(file, "test.bin", fingerprint);
}

// Loaded and finished as the controller does it.
inline void Build(UnitSurface& surface, const GridArt& art)
{
    if (LoadBytes(surface, FileOf(art), art.fingerprint))
        surface.FinishLoad(nullptr);
}

// The 10 x 10 fixture: a wall across row 3 with a gap at column 7, and an island of four nodes in
// the corner of rows 8-9, columns 0-1.
inline GridArt WallWithGap()
{
    return GridArt{.rows = {
                       "..........",
                       "..........",
                       "..........",
                       "#######.##",
                       "..........",
                       "..........",
                       "..........",
                       "###.......",
                       "..#.......",
                       "..#.......",
                   }};
}

using Place = std::pair<int, int>;  // row, column

inline std::vector<Place> PlacesOf(const UnitSurface& surface, const std::vector<WalkNode*>& chain)
{
    std::vector<Place> places;
    for (const WalkNode* node : chain)
        places.emplace_back(static_cast<int>((node->y - surface.GetOriginY()) / surface.GetCellHeight() + 0.5f),
                            static_cast<int>((node->x - surface.GetOriginX()) / surface.GetCellWidth() + 0.5f));
    return places;
}

}  // namespace WalkTest
