/*
 * Checks what a texture file may cost before anything is decoded: the claimed sides and pixel
 * total against the limits, and whether the file holds enough bytes for the picture its header
 * claims. CheckPictureData picks the format by its leading signature and passes the file to a
 * lower-bound check for that format. Each check returns "" when the data suffices, or a reason,
 * usually built by Short. A file with no known signature is taken as TGA, because TGA has none,
 * unless it matches a format this loader refuses.
 */
#include "platform/d3dx9/TextureFileLimits.h"

#include <algorithm>
#include <cstring>

namespace platform::d3dx9 {
namespace {

uint32_t Big32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Little32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint32_t Little16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

std::string Short(uint64_t have, uint64_t need)
{
    return "the file holds " + std::to_string(have) + " bytes of picture data, its size needs at least " +
           std::to_string(need);
}

// Deflate codes at most 258 bytes in a few bits: no stream expands more than 1032 times.
std::string CheckPng(const uint8_t* data, std::size_t size, uint64_t width, uint64_t height)
{
    // 33 bytes cover the 8-byte signature and the IHDR chunk (8 bytes of length and type, 13 of
    // data, 4 of checksum). Bytes 24 and 25 are IHDR's bit depth and colour type.
    if (size < 33)
        return "PNG header incomplete";
    const unsigned depth = data[24], colour = data[25];
    unsigned channels = 1;
    // Types 2, 4 and 6 are RGB, grey with alpha, and RGBA. Grey (0) and palette (3) keep one
    // sample per pixel.
    switch (colour) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
    }
    // Example: a picture 100 wide in 8-bit RGBA takes (100*4*8+7)/8 = 400 bytes a row. raw adds
    // one filter byte per row, so 50 rows give 50*401 = 20050 bytes.
    const uint64_t rowBytes = (width * channels * std::max(1u, depth) + 7) / 8;
    const uint64_t raw = height * (1 + rowBytes);
    uint64_t compressed = 0;
    // Each chunk is 12 + length bytes: length, type, data and checksum. At least 12 bytes must
    // remain before a chunk header is read.
    for (std::size_t at = 8; size - at >= 12;) {
        const uint64_t length = Big32(data + at);
        // A chunk cut short by the end of the file counts only the data bytes actually present
        // after its 8-byte header.
        const uint64_t present = std::min<uint64_t>(length, size - at - 8);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            compressed += present;
        // A chunk whose length runs past the file ends the walk, after its present part has been
        // counted.
        if (length > size - at - 12)
            break;
        at += 12 + length;
    }
    // Continuing the example, 20050 / 1032 = 19, so the IDAT chunks must hold at least 19 bytes.
    const uint64_t need = raw / 1032;
    return compressed >= need ? "" : Short(compressed, need);
}

// Every 8x8 block of the first component costs at least one bit in the first scan that codes it.
std::string CheckJpeg(std::size_t size, uint64_t width, uint64_t height)
{
    // Example: 1000x1000 gives 125*125 = 15625 blocks. At one bit each that is (15625+7)/8 = 1954
    // bytes, compared with the whole file size.
    const uint64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
    const uint64_t need = (blocks + 7) / 8;
    return size >= need ? "" : Short(size, need);
}

std::string CheckBmp(const uint8_t* data, std::size_t size, uint64_t width, uint64_t height)
{
    if (size < 30)
        return "BMP header incomplete";
    // Offset 10 of the file header holds the start of the pixel data, and offset 14 the size of
    // the info header. The 12-byte core header keeps the bit count at 24, the others at 28.
    const uint64_t offset = Little32(data + 10);
    const uint32_t infoSize = Little32(data + 14);
    const unsigned bits = infoSize == 12 ? Little16(data + 24) : Little16(data + 28);
    const uint32_t compression = infoSize >= 40 && size >= 34 ? Little32(data + 30) : 0;
    // Run-length coded rows can be shorter; the decoder refuses those kinds anyway.
    if (compression == 1 || compression == 2)
        return "";
    // Rows are padded to 4 bytes, but the last row needs only its own bytes. Example: width 10 at
    // 24 bits gives a stride of (240+31)/32*4 = 32 bytes, while the last row needs 30.
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    const uint64_t need = std::max<uint64_t>(offset, 14 + infoSize) + stride * (height - 1) + (width * bits + 7) / 8;
    return size >= need ? "" : Short(size, need);
}

std::string CheckTga(const uint8_t* data, std::size_t size, uint64_t width, uint64_t height)
{
    if (size < 18)
        return "TGA header incomplete";
    // Header fields used: id length (0), colour map type (1), map length (5), map entry bits (7)
    // and pixel depth (16). Types 9 and above are run-length coded.
    const unsigned type = data[2];
    const uint64_t mapLength = Little16(data + 5), mapEntryBits = data[7];
    const uint64_t pixelBytes = std::max<uint64_t>(1, (data[16] + 7) / 8);
    const uint64_t header = 18 + data[0] + (data[1] ? mapLength * ((mapEntryBits + 7) / 8) : 0);
    const uint64_t pixels = width * height;
    // A run-length packet repeats one pixel at most 128 times.
    const uint64_t body = type >= 9 ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    // Example: 256x256 run-length coded at 32 bits needs 65536/128 = 512 packets of 5 bytes each,
    // so 2560 bytes after the header.
    const uint64_t need = header + body;
    return size >= need ? "" : Short(size, need);
}

}  // namespace

std::string CheckClaimedSize(const TextureLoadLimits& limits, UINT width, UINT height, uint64_t pixels)
{
    // The sides are tested before the total, so an oversized side is reported by its dimensions.
    // pixels is the caller's count over all faces and levels.
    if (width > limits.MaxWidth || height > limits.MaxHeight)
        return "claims " + std::to_string(width) + "x" + std::to_string(height) + " pixels, larger than the largest texture (" +
               std::to_string(limits.MaxWidth) + "x" + std::to_string(limits.MaxHeight) + ")";
    if (pixels > limits.MaxPixels)
        return "needs " + std::to_string(pixels) + " pixels, more than the " + std::to_string(limits.MaxPixels) +
               " one load may take";
    return "";
}

std::string CheckPictureData(const uint8_t* data, std::size_t size, UINT width, UINT height)
{
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return CheckPng(data, size, width, height);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return CheckJpeg(size, width, height);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return CheckBmp(data, size, width, height);
    // The decoder also reads PNM, GIF, PSD, PIC and HDR files; texture files are none of these
    // (its PNM reader fails on 16-bit samples).
    if ((size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') ||
        (size >= 4 && (std::memcmp(data, "GIF8", 4) == 0 || std::memcmp(data, "8BPS", 4) == 0 ||
                       std::memcmp(data, "\x53\x80\xF6\x34", 4) == 0)) ||
        (size >= 2 && data[0] == '#' && data[1] == '?'))
        return "not a texture file format this loader reads";
    // A file with no signature falls through to the TGA check.
    return CheckTga(data, size, width, height);
}

}  // namespace platform::d3dx9
