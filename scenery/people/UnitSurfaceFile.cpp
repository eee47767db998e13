/*
 * Defines the byte layout of surface files: a fixed-size little-endian header followed by
 * fixed-size node records. Encode writes exactly the offsets that DecodeHeader and DecodeRecord
 * read back. CheckGrid validates a header's grid, and FingerprintOfPositions hashes vertex
 * positions so that a file can be matched to its source geometry.
 */
#include "scenery/people/UnitSurfaceFile.h"

#include "Utils/LittleEndianReader.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace UnitSurfaceFile {

namespace {

// Little-endian: the lowest byte goes first.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Writes the float's bit pattern unchanged.
void PutF32(std::vector<uint8_t>& out, float value) { PutU32(out, std::bit_cast<uint32_t>(value)); }

}  // namespace

// XORs each coordinate's bits into its own word: x into word 0, y into 1, z into 2. The result
// does not depend on vertex order, and two identical vertices cancel each other.
Fingerprint FingerprintOfPositions(const float* positions, std::size_t vertexCount)
{
    Fingerprint words = kEmptyFingerprint;
    for (std::size_t i = 0; i < vertexCount * 3; ++i)
        words[i % 3] ^= std::bit_cast<uint32_t>(positions[i]);
    return words;
}

// Offsets: format 0, version 4, fingerprint 8 to 19, then six floats from 20 and the two cell
// counts at 44 and 48.
Header DecodeHeader(const uint8_t* bytes)
{
    LittleEndianReader in(bytes, kHeaderSize);
    Header h;
    h.format = in.U32(0);
    h.version = in.U32(4);
    for (int i = 0; i < 3; ++i)
        h.fingerprint[static_cast<std::size_t>(i)] = in.U32(8 + 4 * size_t(i));
    h.width = in.F32(20);
    h.height = in.F32(24);
    h.cellWidth = in.F32(28);
    h.cellHeight = in.F32(32);
    h.originX = in.F32(36);
    h.originY = in.F32(40);
    h.cellsX = in.I32(44);
    h.cellsY = in.I32(48);
    return h;
}

Record DecodeRecord(const uint8_t* bytes)
{
    LittleEndianReader in(bytes, kRecordSize);
    return Record{in.I32(0), in.I32(4), in.F32(8), in.F32(12), in.F32(16)};
}

// An empty string means the grid is usable. Example: cellsX 0 returns a message naming both counts
// and the allowed range.
std::string CheckGrid(const Header& h)
{
    if (h.cellsX < 1 || h.cellsX > kMaxCells || h.cellsY < 1 || h.cellsY > kMaxCells)
        return "cells " + std::to_string(h.cellsX) + " x " + std::to_string(h.cellsY) + " outside 1.." +
               std::to_string(kMaxCells);
    // The spacing is derived from the extent, so it must come out finite and above zero too.
    const float cellWidth = h.width / static_cast<float>(h.cellsX);
    const float cellHeight = h.height / static_cast<float>(h.cellsY);
    // A negative or NaN width makes cellWidth fail the > 0 test.
    if (!std::isfinite(h.width) || !std::isfinite(h.height) || !(cellWidth > 0.0f) || !(cellHeight > 0.0f) ||
        !std::isfinite(cellWidth) || !std::isfinite(cellHeight))
        return "extent not finite and positive";
    if (!std::isfinite(h.originX) || !std::isfinite(h.originY))
        return "origin not finite";
    return {};
}

// Record x and y are written too, though the loader rebuilds node positions from row and column.
std::vector<uint8_t> Encode(const Header& header, const std::vector<Record>& records)
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + kRecordSize * records.size());
    PutU32(out, header.format);
    PutU32(out, header.version);
    for (uint32_t word : header.fingerprint)
        PutU32(out, word);
    for (float value : {header.width, header.height, header.cellWidth, header.cellHeight, header.originX, header.originY})
        PutF32(out, value);
    PutU32(out, static_cast<uint32_t>(header.cellsX));
    PutU32(out, static_cast<uint32_t>(header.cellsY));
    for (const Record& r : records) {
        PutU32(out, static_cast<uint32_t>(r.row));
        PutU32(out, static_cast<uint32_t>(r.column));
        PutF32(out, r.x);
        PutF32(out, r.y);
        PutF32(out, r.height);
    }
    return out;
}

}  // namespace UnitSurfaceFile
