/*
 * Builds DDS texture files in memory, with one header writer shared by two encoders. The
 * uncompressed 32-bit path can append a box-filtered mipmap chain. The DXT1 path encodes each 4x4
 * block from its darkest and brightest pixel. Both public makers check the pixel count first, then
 * write the header, then the pixel data level by level or block by block.
 */
#include "DdsWriter.h"

#include <algorithm>
#include <stdexcept>

#include "Bytes.h"

namespace PackWriter {

namespace {

// DDS header flags and pixel-format flags (DirectDraw surface values).
enum : uint32_t {
    kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000, kMipMapCount = 0x20000,
    kLinearSize = 0x80000,
    kAlphaPixels = 0x1, kFourCC = 0x4, kRgb = 0x40,
    kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000,
};

struct PixelFormat {
    uint32_t flags = 0, fourCC = 0, bits = 0, red = 0, green = 0, blue = 0, alpha = 0;
};

// Writes the 4-byte magic and the 124-byte header: flags, height before width, pitch or linear
// size, depth, level count, 11 reserved words, the 32-byte pixel format and the caps words. Mipmap
// flags are set only when there is more than one level.
std::string Header(int width, int height, int levels, uint32_t pitchOrLinearSize, bool compressed, const PixelFormat& format)
{
    std::string out = "DDS ";
    AppendU32(out, 124);
    AppendU32(out, kCaps | kHeight | kWidth | kPixelFormat | (compressed ? kLinearSize : kPitch) |
                       (levels > 1 ? uint32_t(kMipMapCount) : 0u));
    AppendU32(out, uint32_t(height));
    AppendU32(out, uint32_t(width));
    AppendU32(out, pitchOrLinearSize);
    AppendU32(out, 0);  // depth
    AppendU32(out, uint32_t(levels));
    for (int i = 0; i < 11; ++i) {
        AppendU32(out, 0);
    }
    AppendU32(out, 32);
    for (uint32_t value : {format.flags, format.fourCC, format.bits, format.red, format.green, format.blue, format.alpha}) {
        AppendU32(out, value);
    }
    AppendU32(out, kCapsTexture | (levels > 1 ? uint32_t(kCapsComplex | kCapsMipMap) : 0u));
    for (int i = 0; i < 4; ++i) {
        AppendU32(out, 0);  // caps2, caps3, caps4, reserved
    }
    return out;
}

// Rejects empty or negative sizes and any pixel vector whose length is not exactly width times
// height, before any indexing depends on it.
void CheckSize(int width, int height, const std::vector<uint32_t>& pixels)
{
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
        throw std::invalid_argument("pixels do not match the image size");
    }
}

uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Each output byte, alpha included, averages a 2x2 block with (sum + 2) / 4 rounding: values 1, 2,
// 2, 2 give 9 / 4 = 2. Source indices clamp at the last row and column, so odd or 1-wide sides
// reuse edge pixels.
std::vector<uint32_t> HalfSize(int width, int height, const std::vector<uint32_t>& pixels, int& newWidth, int& newHeight)
{
    newWidth = std::max(1, width / 2);
    newHeight = std::max(1, height / 2);
    std::vector<uint32_t> out(size_t(newWidth) * size_t(newHeight));
    for (int y = 0; y < newHeight; ++y) {
        for (int x = 0; x < newWidth; ++x) {
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(width - 1, 2 * x + dx), sy = std::min(height - 1, 2 * y + dy);
                        sum += Channel(pixels[size_t(sy) * size_t(width) + size_t(sx)], shift);
                    }
                }
                result |= ((sum + 2) / 4) << shift;
            }
            out[size_t(y) * size_t(newWidth) + size_t(x)] = result;
        }
    }
    return out;
}

uint16_t To565(uint32_t argb)
{
    return uint16_t((Channel(argb, 16) >> 3) << 11 | (Channel(argb, 8) >> 2) << 5 | Channel(argb, 0) >> 3);
}

// Widens the 5- and 6-bit fields by repeating their top bits in the low bits, so full scale stays
// full: r = 31 gives 248 | 7 = 255. Alpha is always opaque.
uint32_t From565(uint16_t c)
{
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Weighted average of the colour channels only; weights 2, 1 give the colour a third of the way
// from a toward b, and the integer division truncates.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb)
{
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        result |= ((Channel(a, shift) * uint32_t(wa) + Channel(b, shift) * uint32_t(wb)) / uint32_t(wa + wb)) << shift;
    }
    return result;
}

// Squared distance over red, green and blue; alpha takes no part.
int Distance(uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int(Channel(a, shift)) - int(Channel(b, shift));
        sum += d * d;
    }
    return sum;
}

// Weights 3, 6 and 1 for red, green and blue; the value only orders pixels, so its scale does not
// matter.
int Luma(uint32_t argb) { return int(Channel(argb, 16) * 3 + Channel(argb, 8) * 6 + Channel(argb, 0)); }

void AppendDxt1Block(std::string& out, const uint32_t (&block)[16])
{
    const auto [darkest, brightest] =
        std::minmax_element(std::begin(block), std::end(block), [](uint32_t a, uint32_t b) { return Luma(a) < Luma(b); });
    uint16_t c0 = To565(*brightest), c1 = To565(*darkest);
    // DXT1 reads c0 > c1 as the four-colour mode, so the larger 565 value goes first.
    if (c0 < c1) {
        std::swap(c0, c1);
    }
    AppendU16(out, c0);
    AppendU16(out, c1);
    uint32_t bits = 0;
    // When both ends round to the same 565 colour, the indices stay 0 and the whole block decodes
    // as that one colour.
    if (c0 != c1) {  // c0 > c1: four-colour mode
        const uint32_t palette[4] = {From565(c0), From565(c1), Mix(From565(c0), From565(c1), 2, 1),
                                     Mix(From565(c0), From565(c1), 1, 2)};
        for (int i = 0; i < 16; ++i) {
            int best = 0;
            for (int p = 1; p < 4; ++p) {
                if (Distance(block[i], palette[p]) < Distance(block[i], palette[best])) {
                    best = p;
                }
            }
            // Two bits per pixel, pixel 0 in the lowest bits, in the row-major order the block was
            // filled in.
            bits |= uint32_t(best) << (2 * i);
        }
    }
    AppendU32(out, bits);
}

}  // namespace

std::string MakeDdsArgb(int width, int height, const std::vector<uint32_t>& pixels, bool alpha, bool mipmaps)
{
    CheckSize(width, height, pixels);
    int levels = 1;
    if (mipmaps) {
        // One level per halving of the longer side down to 1, plus the top: 8x2 gives 8x2, 4x1,
        // 2x1, 1x1, four levels.
        for (int size = std::max(width, height); size > 1; size /= 2) {
            ++levels;
        }
    }
    const PixelFormat format{alpha ? kRgb | kAlphaPixels : kRgb, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                             alpha ? 0xFF000000u : 0};
    std::string out = Header(width, height, levels, uint32_t(width) * 4, false, format);
    std::vector<uint32_t> level = pixels;
    int w = width, h = height;
    for (int i = 0; i < levels; ++i) {
        for (uint32_t pixel : level) {
            // Without alpha the top byte is forced to 0xFF, so the X8 byte reads as opaque.
            AppendU32(out, alpha ? pixel : pixel | 0xFF000000u);
        }
        if (i + 1 < levels) {
            int nw = 0, nh = 0;
            level = HalfSize(w, h, level, nw, nh);
            w = nw;
            h = nh;
        }
    }
    return out;
}

std::string MakeDdsDxt1(int width, int height, const std::vector<uint32_t>& pixels)
{
    CheckSize(width, height, pixels);
    if (width % 4 != 0 || height % 4 != 0) {
        throw std::invalid_argument("DXT1 images here are multiples of 4 pixels");
    }
    const PixelFormat format{kFourCC, uint32_t('D' | 'X' << 8 | 'T' << 16 | '1' << 24)};
    // The linear size is 8 bytes per 4x4 block.
    std::string out = Header(width, height, 1, uint32_t(width / 4) * uint32_t(height / 4) * 8, true, format);
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            uint32_t block[16];
            for (int i = 0; i < 16; ++i) {
                block[i] = pixels[size_t(by + i / 4) * size_t(width) + size_t(bx + i % 4)];
            }
            AppendDxt1Block(out, block);
        }
    }
    return out;
}

std::vector<uint32_t> SolidPixels(int width, int height, uint32_t argb)
{
    // Negative sizes count as 0, giving an empty vector.
    return std::vector<uint32_t>(size_t(std::max(0, width)) * size_t(std::max(0, height)), argb);
}

}  // namespace PackWriter
