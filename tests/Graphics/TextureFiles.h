/*
 * Builds DDS and BMP files as byte strings: a zero-filled header of fixed size is written field by
 * field through Put32 at byte offsets, then pixel data is appended level by level or row by row.
 * Put32 copies a 32-bit value in host byte order into a string that must already be long enough,
 * so header offsets have to stay inside the header.
 */
#pragma once
// Texture files made in memory for the loading and material tests: DDS (DXT or A8R8G8B8, any mip
// chain) and 24-bit BMP.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace texture_files {

inline void Put32(std::string& s, size_t at, uint32_t v)
{
    // Overwrites four bytes in place; nothing is appended, so at + 4 must not exceed the string's
    // size.
    std::memcpy(&s[at], &v, 4);
}

// fourCC "DXT1"/"DXT5", or empty for A8R8G8B8 filled with argb.
inline std::string MakeDds(uint32_t width, uint32_t height, uint32_t levels, const char* fourCC, uint32_t argb = 0)
{
    std::string s(128, '\0');
    std::memcpy(&s[0], "DDS ", 4);
    Put32(s, 4, 124);
    Put32(s, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    Put32(s, 12, height);
    Put32(s, 16, width);
    Put32(s, 28, levels);
    Put32(s, 76, 32);
    // A null or empty fourCC selects the uncompressed branch.
    const bool dxt = fourCC && *fourCC;
    if (dxt) {
        Put32(s, 80, 0x4);
        std::memcpy(&s[84], fourCC, 4);
    } else {
        Put32(s, 80, 0x40 | 0x1);
        Put32(s, 88, 32);
        Put32(s, 92, 0xFF0000);
        Put32(s, 96, 0xFF00);
        Put32(s, 100, 0xFF);
        Put32(s, 104, 0xFF000000u);
    }
    // The extra bits go into this word only when there is more than one level.
    Put32(s, 108, 0x1000 | (levels > 1 ? 0x400000 | 0x8 : 0));
    // DXT1 stores a 4x4 block in 8 bytes, any other fourCC in 16.
    const uint32_t block = fourCC && std::strcmp(fourCC, "DXT1") == 0 ? 8 : 16;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        if (dxt) {
            // Blocks round up with at least one per side: 64x64 DXT1 gives 16*16*8 = 2048 bytes,
            // and a 2x2 level still takes one 8-byte block.
            s.append(static_cast<size_t>(std::max(1u, (w + 3) / 4)) * std::max(1u, (h + 3) / 4) * block, '\x55');
        } else {
            // argb's four bytes are appended in host order, once per pixel.
            for (uint32_t p = 0; p < w * h; ++p)
                s.append(reinterpret_cast<const char*>(&argb), 4);
        }
        // Each level halves both sides but never goes below 1.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return s;
}

// A 24-bit BMP of one colour (0xRRGGBB).
inline std::string MakeBmp(uint32_t width, uint32_t height, uint32_t rgb)
{
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, and (15 + 3) & ~3 gives
    // 16.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    // The 54-byte header plus every padded row.
    Put32(s, 2, static_cast<uint32_t>(54 + rowBytes * height));
    Put32(s, 10, 54);
    Put32(s, 14, 40);
    Put32(s, 18, width);
    Put32(s, 22, height);
    // One plane and 24 bits per pixel.
    s[26] = 1;
    s[28] = 24;
    for (uint32_t y = 0; y < height; ++y) {
        std::string row(rowBytes, '\0');
        for (uint32_t x = 0; x < width; ++x) {
            // Each pixel is written blue, green, red.
            row[x * 3] = static_cast<char>(rgb & 0xFF);
            row[x * 3 + 1] = static_cast<char>((rgb >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<char>((rgb >> 16) & 0xFF);
        }
        s += row;
    }
    return s;
}

}  // namespace texture_files
