/*
 * Copies the surface's grid description into a file header and returns empty when
 * UnitSurfaceFile::CheckGrid reports anything. Otherwise it gathers one record for each grid point
 * that holds a node, and lets the file format encode both.
 */
#include "tools/citygen/WalkSurfaceWriter.h"

#include "scenery/people/UnitSurface.h"

namespace WalkSurfaceWriter {

std::vector<uint8_t> Encode(UnitSurface& surface, const UnitSurfaceFile::Fingerprint& fingerprint)
{
    UnitSurfaceFile::Header header;
    header.fingerprint = fingerprint;
    header.width = surface.GetExtentX();
    header.height = surface.GetExtentY();
    header.cellWidth = surface.GetCellWidth();
    header.cellHeight = surface.GetCellHeight();
    header.originX = surface.GetOriginX();
    header.originY = surface.GetOriginY();
    header.cellsX = surface.GetCellsX();
    header.cellsY = surface.GetCellsY();
    if (!UnitSurfaceFile::CheckGrid(header).empty())
        return {};
    std::vector<UnitSurfaceFile::Record> records;
    // Both bounds are inclusive, so points span cellsY + 1 rows and cellsX + 1 columns; points
    // without a node get no record.
    for (int row = 0; row <= header.cellsY; ++row)
        for (int column = 0; column <= header.cellsX; ++column)
            if (const WalkNode* node = surface.NodeAt(row, column))
                records.push_back({row, column, node->x, node->y, node->height});
    return UnitSurfaceFile::Encode(header, records);
}

}  // namespace WalkSurfaceWriter
