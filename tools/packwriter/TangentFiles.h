#pragma once
// Tangent-frame files of a mesh: "<object><mesh index>.mend" holds the vertex remap and the triangle
// list of the tangent-ready layout, "<object><mesh index>.tbn" one 32-byte frame per vertex of it.
// The second variant ends in ".mends" and ".tbns" and has the same layouts.

#include <cstdint>
#include <string>
#include <vector>

namespace PackWriter {

struct TbnRecord {
    float tangent[4] = {0, 0, 0, 1};   // x, y, z, w (1)
    float binormal[4] = {0, 0, 0, 1};  // x, y, z, w
};
static_assert(sizeof(TbnRecord) == 32);

// u32 count, u32 source vertex per new vertex, u32 count, u32 triangle-list indices.
std::string EncodeMend(const std::vector<uint32_t>& remap, const std::vector<uint32_t>& triangles);
std::string EncodeTbn(const std::vector<TbnRecord>& frames);

// "%s%u.<extension>" without zero padding: mesh 12 of "Pier" gives "Pier12.mend".
std::string TangentFileName(const std::string& objectName, uint32_t meshIndex, const std::string& extension);

// Writes both files into directory, the remap file first. Writes nothing and returns false when
// remap or triangles is empty, or when the input is not one a reader accepts (one frame per
// remapped vertex, whole triangles, every index below the vertex count). False too when a file
// cannot be written.
bool WriteTangentFiles(const std::string& directory, const std::string& objectName, uint32_t meshIndex,
                       const std::vector<uint32_t>& remap, const std::vector<uint32_t>& triangles,
                       const std::vector<TbnRecord>& frames, bool secondVariant = false);

}  // namespace PackWriter
