/*
 * Decodes and encodes 4x4 S3TC blocks. A colour half holds two 5:6:5 endpoints and sixteen 2-bit
 * palette indices. DXT2 and DXT3 put sixteen explicit 4-bit alphas before it. Every other non-DXT1
 * format gets two 8-bit alpha endpoints and sixteen 3-bit indices. The encoder takes colour
 * endpoints from opposite corners of the per-channel bounding box, choosing the diagonal by the
 * sign of each channel's covariance with the widest one, then gives every pixel its nearest
 * palette entry. The level functions walk the blocks row by row, clipping partial blocks on decode
 * and repeating edge pixels on encode.
 */
#include "platform/d3d9/Dxt.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d9 {
namespace {

struct Rgb {
    int r, g, b;
};

// Repeats the top bits in the low bits so the full range maps onto 0 to 255: r = 31 gives 248 | 7
// = 255, and g = 63 gives 252 | 3 = 255.
Rgb Expand565(uint16_t c)
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

uint16_t Pack565(int r, int g, int b)
{
    // Rounds to the nearest level: 255 gives (7905 + 127) / 255 = 31, and 128 gives (3968 + 127) /
    // 255 = 16.
    return static_cast<uint16_t>((((r * 31 + 127) / 255) << 11) | (((g * 63 + 127) / 255) << 5) | ((b * 31 + 127) / 255));
}

// Little-endian, whatever the host's byte order.
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Store16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The four colours of a colour block; with threeColour the fourth is transparent black.
void Palette(const uint8_t* block, bool allowThreeColour, uint32_t palette[4])
{
    const uint16_t c0 = Load16(block), c1 = Load16(block + 2);
    const Rgb a = Expand565(c0), b = Expand565(c1);
    auto argb = [](int alpha, int r, int g, int bl) {
        return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
               static_cast<uint32_t>(bl);
    };
    palette[0] = argb(255, a.r, a.g, a.b);
    palette[1] = argb(255, b.r, b.g, b.b);
    // Three-colour mode needs both c0 <= c1 and allowThreeColour, which only DXT1 passes. Colour
    // halves of DXT2 to DXT5 always decode four colours. Divisions round down on the expanded
    // 8-bit values.
    if (c0 > c1 || !allowThreeColour) {
        palette[2] = argb(255, (2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3);
        palette[3] = argb(255, (a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3);
    } else {
        palette[2] = argb(255, (a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
        palette[3] = 0;
    }
}

void DecodeColour(const uint8_t* block, bool dxt1, uint32_t out[16])
{
    uint32_t palette[4];
    Palette(block, dxt1, palette);
    uint32_t indices;
    // The index word is read in host byte order; pixel i takes bits 2i and 2i+1, so pixel 0 uses
    // the lowest two bits.
    std::memcpy(&indices, block + 4, 4);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(indices >> (2 * i)) & 3];
}

void AlphaPalette(int a0, int a1, int alphas[8])
{
    alphas[0] = a0;
    alphas[1] = a1;
    // With a0 > a1 there are six interpolated levels; otherwise four, plus fixed 0 and 255. For a0
    // = 255 and a1 = 0, alphas[2] = 6 * 255 / 7 = 218.
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i)
            alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i)
            alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

// Squared RGB distance; alpha does not count.
int ColourDistance(uint32_t x, uint32_t y)
{
    const int dr = static_cast<int>((x >> 16) & 0xFF) - static_cast<int>((y >> 16) & 0xFF);
    const int dg = static_cast<int>((x >> 8) & 0xFF) - static_cast<int>((y >> 8) & 0xFF);
    const int db = static_cast<int>(x & 0xFF) - static_cast<int>(y & 0xFF);
    return dr * dr + dg * dg + db * db;
}

void EncodeColour(const uint32_t in[16], bool dxt1, uint8_t* block)
{
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        // In DXT1, pixels with alpha below 128 stay out of the bounding box and the means, and
        // later get index 3.
        if (dxt1 && (in[i] >> 24) < 128) {
            transparent = true;
            continue;
        }
        const int c[3] = {static_cast<int>((in[i] >> 16) & 0xFF), static_cast<int>((in[i] >> 8) & 0xFF),
                          static_cast<int>(in[i] & 0xFF)};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    // The box stays inverted only when no pixel was counted, since lo starts at 255 and hi at 0.
    if (lo[0] > hi[0]) {  // every pixel transparent
        lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;
    } else {
        // The box's main diagonal fits colours that rise together; a channel that falls while the
        // widest one rises takes the other diagonal.
        int mean[3] = {}, count = 0;
        for (int i = 0; i < 16; ++i)
            if (!(dxt1 && (in[i] >> 24) < 128)) {
                for (int k = 0; k < 3; ++k)
                    mean[k] += static_cast<int>((in[i] >> (16 - 8 * k)) & 0xFF);
                ++count;
            }
        // On equal spans the lower channel wins, red first.
        int widest = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[widest] - lo[widest])
                widest = k;
        for (int k = 0; k < 3; ++k) {
            if (k == widest)
                continue;
            long covariance = 0;
            for (int i = 0; i < 16; ++i)
                if (!(dxt1 && (in[i] >> 24) < 128)) {
                    const int a = static_cast<int>((in[i] >> (16 - 8 * widest)) & 0xFF) * count - mean[widest];
                    const int b = static_cast<int>((in[i] >> (16 - 8 * k)) & 0xFF) * count - mean[k];
                    covariance += static_cast<long>(a) * b;
                }
            // A negative covariance means channel k falls while the widest rises, so its hi goes
            // to c1's corner and its lo to c0's.
            if (covariance < 0)
                std::swap(lo[k], hi[k]);
        }
    }
    uint16_t c0 = Pack565(hi[0], hi[1], hi[2]), c1 = Pack565(lo[0], lo[1], lo[2]);
    // Four-colour mode needs c0 > c1, three-colour mode (with transparency) c0 <= c1.
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    // Opaque equal endpoints decode to c0 for every pixel at index 0, so no search is needed.
    if (!transparent && c0 == c1) {
        Store16(block, c0);
        Store16(block + 2, c1);
        std::memset(block + 4, 0, 4);
        return;
    }
    Store16(block, c0);
    Store16(block + 2, c1);
    uint32_t palette[4];
    // The palette is built from the stored 5:6:5 endpoints, so the chosen indices match what the
    // decoder will produce.
    Palette(block, dxt1, palette);
    // In three-colour mode index 3 is transparent black, so opaque pixels choose only among the
    // first three entries.
    const int choices = transparent ? 3 : 4;
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 0;
        if (transparent && (in[i] >> 24) < 128) {
            best = 3;
        } else {
            int bestDistance = ColourDistance(in[i], palette[0]);
            // Only a strictly smaller distance wins, so ties keep the lower index.
            for (int k = 1; k < choices; ++k) {
                const int d = ColourDistance(in[i], palette[k]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<uint32_t>(k);
                }
            }
        }
        indices |= best << (2 * i);
    }
    std::memcpy(block + 4, &indices, 4);
}

}  // namespace

void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16])
{
    if (format == D3DFMT_DXT1) {
        DecodeColour(block, true, out);
        return;
    }
    DecodeColour(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // Two pixels per byte, lower nibble first; multiplying by 17 maps 15 to 255.
            const uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 0xF;
            out[i] = (out[i] & 0x00FFFFFFu) | ((a * 17) << 24);
        }
        return;
    }
    int alphas[8];
    AlphaPalette(block[0], block[1], alphas);
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = (out[i] & 0x00FFFFFFu) | (static_cast<uint32_t>(alphas[(bits >> (3 * i)) & 7]) << 24);
}

void EncodeDxtBlock(D3DFORMAT format, const uint32_t in[16], uint8_t* block)
{
    if (format == D3DFMT_DXT1) {
        EncodeColour(in, true, block);
        return;
    }
    EncodeColour(in, false, block + 8);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        // Cleared first because each nibble is ORed in.
        std::memset(block, 0, 8);
        for (int i = 0; i < 16; ++i) {
            // Rounds to the nearest of 16 levels: 255 gives 15, and 128 gives (1920 + 127) / 255 =
            // 8.
            const uint32_t a = ((in[i] >> 24) * 15 + 127) / 255;
            block[i / 2] = static_cast<uint8_t>(block[i / 2] | (a << (4 * (i & 1))));
        }
        return;
    }
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = static_cast<int>(in[i] >> 24);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    // The larger alpha is stored first, so any block whose alpha varies decodes with the
    // eight-level palette, and both extremes are exact.
    block[0] = static_cast<uint8_t>(hi);
    block[1] = static_cast<uint8_t>(lo);
    int alphas[8];
    AlphaPalette(hi, lo, alphas);
    uint64_t bits = 0;
    // When all alphas are equal, every index stays 0, which decodes to that alpha.
    if (hi != lo) {
        for (int i = 0; i < 16; ++i) {
            const int a = static_cast<int>(in[i] >> 24);
            int best = 0;
            for (int k = 1; k < 8; ++k)
                if (std::abs(alphas[k] - a) < std::abs(alphas[best] - a))
                    best = k;
            bits |= static_cast<uint64_t>(best) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void DecodeDxt(D3DFORMAT format, const uint8_t* blocks, UINT pitch, UINT width, UINT height, uint32_t* argb)
{
    // Blocks are 8 bytes for DXT1; the others are 16, alpha half first.
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    uint32_t pixels[16];
    // Block counts round up, so a width of 5 gives 2 block columns. The ARGB rows are tightly
    // packed, width pixels each, while block rows step by pitch.
    for (UINT by = 0; by < (height + 3) / 4; ++by) {
        for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
            DecodeDxtBlock(format, blocks + static_cast<size_t>(by) * pitch + static_cast<size_t>(bx) * blockBytes, pixels);
            for (UINT y = 0; y < 4 && by * 4 + y < height; ++y)
                for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x)
                    argb[static_cast<size_t>(by * 4 + y) * width + bx * 4 + x] = pixels[y * 4 + x];
        }
    }
}

void EncodeDxt(D3DFORMAT format, const uint32_t* argb, UINT width, UINT height, uint8_t* blocks, UINT pitch)
{
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    uint32_t pixels[16];
    for (UINT by = 0; by < (height + 3) / 4; ++by) {
        for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
            // Pixels past the edge repeat the last row and column so they do not pull the endpoints.
            for (UINT y = 0; y < 4; ++y)
                for (UINT x = 0; x < 4; ++x) {
                    // For width 6, block column 1 reads x = 4 and 5, then reads 5 twice more. A
                    // zero width or height runs no blocks, so width - 1 is never used.
                    const UINT sx = std::min(bx * 4 + x, width - 1), sy = std::min(by * 4 + y, height - 1);
                    pixels[y * 4 + x] = argb[static_cast<size_t>(sy) * width + sx];
                }
            EncodeDxtBlock(format, pixels, blocks + static_cast<size_t>(by) * pitch + static_cast<size_t>(bx) * blockBytes);
        }
    }
}

}  // namespace platform::d3d9
