#pragma once
// The walk-surface file ("<object name>.bin"): a 52-byte little-endian header, then 20-byte node
// records (row, column, x, y, height) in any order up to the end of the file. The loader and the
// city generator's writer both go through this one description of the layout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace UnitSurfaceFile {

inline constexpr std::size_t kHeaderSize = 52;
inline constexpr std::size_t kRecordSize = 20;
inline constexpr uint32_t kFormat = 0;
inline constexpr uint32_t kVersion = 1;
// The largest grid a file or a generation may ask for, cells per axis; the city's largest is 500.
inline constexpr int32_t kMaxCells = 2048;

using Fingerprint = std::array<uint32_t, 3>;
inline constexpr Fingerprint kEmptyFingerprint = {0xaaaaaaaau, 0xbbbbbbbbu, 0xccccccccu};

// The fingerprint of a mesh from its vertex positions (x, y, z per vertex): the start words with the
// raw bits of every x, y and z XORed into words 0, 1 and 2.
Fingerprint FingerprintOfPositions(const float* positions, std::size_t vertexCount);

struct Header {
    uint32_t format = kFormat;
    uint32_t version = kVersion;
    Fingerprint fingerprint = kEmptyFingerprint;
    float width = 0.0f;
    float height = 0.0f;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    float originX = 0.0f;
    float originY = 0.0f;
    int32_t cellsX = 0;
    int32_t cellsY = 0;
};

struct Record {
    int32_t row = 0;
    int32_t column = 0;
    float x = 0.0f;
    float y = 0.0f;
    float height = 0.0f;
};

// bytes must hold kHeaderSize bytes.
Header DecodeHeader(const uint8_t* bytes);
// bytes must hold kRecordSize bytes.
Record DecodeRecord(const uint8_t* bytes);

// Empty when the grid the header describes is usable; else why not, for a log line: cells per axis
// in 1..kMaxCells, finite positive extents and cell sizes, a finite origin.
std::string CheckGrid(const Header& header);

// The whole file: the header, then the records in the order given.
std::vector<uint8_t> Encode(const Header& header, const std::vector<Record>& records);

}  // namespace UnitSurfaceFile
