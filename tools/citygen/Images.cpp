/*
 * Paints square pictures from a function of (u, v), makes smooth tiling noise, and encodes
 * pictures as DDS, PNG or TGA. A DDS is a header followed by the whole mip chain: each level is
 * cut into 4x4 blocks that stb_dxt compresses, then halved by averaging, down to 1x1. A cube map
 * writes one header, then each face's full chain in the order the faces are given. PNG and TGA
 * first turn the pixels into RGBA bytes, and stb's writers append them to a string through a
 * callback.
 */
#include "Images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "tools/packwriter/Bytes.h"

// Static copies of the stb coders, quiet about the parts this file does not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace CityGen {

Image Paint(int size, const std::function<uint32_t(float u, float v)>& f)
{
    // Rows are stored from the top, at index y * size + x. Each pixel is sampled at its centre, so
    // size 4 gives u = 0.125, 0.375, 0.625, 0.875.
    Image image{size, size, std::vector<uint32_t>(size_t(size) * size)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.pixels[size_t(y) * size + x] = f((float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size));
    return image;
}

uint32_t Argb(float r, float g, float b, float a)
{
    // Clamps to [0, 1] and rounds to nearest: 0.5 becomes 127.5, which rounds to 128.
    auto byte = [](float value) { return uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

namespace {

float Hash(int x, int y, uint32_t seed)
{
    // Unsigned wrap-around is defined, so any cell coordinates give a fixed value. The low 24 bits
    // of the mixed hash are divided by 2^24, which keeps the result in [0, 1).
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFFFF) / float(0x1000000);
}

// RGBA bytes of a 0xAARRGGBB pixel.
void ToRgba(uint32_t argb, unsigned char* out)
{
    // stb's coders take bytes in R, G, B, A order, not the packed ARGB order.
    out[0] = (argb >> 16) & 0xFF;
    out[1] = (argb >> 8) & 0xFF;
    out[2] = argb & 0xFF;
    out[3] = argb >> 24;
}

Image HalfSize(const Image& image)
{
    // Averages each 2x2 square, reading the last row or column again where the source is odd or
    // only 1 pixel wide. A side of 1 stays 1.
    const int w = std::max(1, image.width / 2), h = std::max(1, image.height / 2);
    Image half{w, h, std::vector<uint32_t>(size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t sum[4] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = std::min(image.width - 1, 2 * x + dx), sy = std::min(image.height - 1, 2 * y + dy);
                    const uint32_t p = image.pixels[size_t(sy) * image.width + sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (8 * c)) & 0xFF;
                }
            uint32_t p = 0;
            for (int c = 0; c < 4; ++c)
                p |= ((sum[c] + 2) / 4) << (8 * c);
            half.pixels[size_t(y) * w + x] = p;
        }
    return half;
}

int MipCount(int size)
{
    // Counts levels down to 1 pixel: 256 gives 9 (256, 128, ..., 1).
    int count = 1;
    while (size > 1) {
        size /= 2;
        ++count;
    }
    return count;
}

void AppendCompressedLevel(std::string& out, const Image& level, Dxt format)
{
    // Never fewer than one block: a 2x2 level is read as one 4x4 block with its edge pixels
    // repeated.
    for (int by = 0; by < std::max(1, level.height / 4) * 4; by += 4)
        for (int bx = 0; bx < std::max(1, level.width / 4) * 4; bx += 4) {
            unsigned char block[64];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    // Levels under 4 pixels repeat their edge.
                    const int sx = std::min(level.width - 1, bx + x), sy = std::min(level.height - 1, by + y);
                    ToRgba(level.pixels[size_t(sy) * level.width + sx], block + 4 * (4 * y + x));
                }
            unsigned char compressed[16];
            // For DXT5 the alpha flag is set and each block takes 16 bytes; for DXT1 it takes 8.
            stb_compress_dxt_block(compressed, block, format == Dxt::Dxt5 ? 1 : 0, STB_DXT_HIGHQUAL);
            out.append(reinterpret_cast<const char*>(compressed), format == Dxt::Dxt5 ? 16 : 8);
        }
}

void AppendChain(std::string& out, Image level, Dxt format)
{
    // The longer side sets the count. An 8x4 picture gives 4 levels: 8x4, 4x2, 2x1, 1x1.
    const int levels = MipCount(std::max(level.width, level.height));
    for (int i = 0; i < levels; ++i) {
        AppendCompressedLevel(out, level, format);
        level = HalfSize(level);
    }
}

std::string DdsHeader(int width, int height, Dxt format, bool cube)
{
    using PackWriter::AppendU32;
    const int levels = MipCount(std::max(width, height));
    const uint32_t blockBytes = format == Dxt::Dxt5 ? 16 : 8;
    std::string out = "DDS ";
    AppendU32(out, 124);
    AppendU32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, mips, linear size
    AppendU32(out, uint32_t(height));
    AppendU32(out, uint32_t(width));
    // Byte size of the top level: 256x256 in DXT1 is 64 * 64 blocks * 8 = 32768.
    AppendU32(out, uint32_t(std::max(1, width / 4) * std::max(1, height / 4)) * blockBytes);
    AppendU32(out, 0);  // depth
    AppendU32(out, uint32_t(levels));
    for (int i = 0; i < 11; ++i)
        AppendU32(out, 0);
    AppendU32(out, 32);   // pixel format size
    AppendU32(out, 0x4);  // four-cc
    out.append(format == Dxt::Dxt5 ? "DXT5" : "DXT1", 4);
    for (int i = 0; i < 5; ++i)
        AppendU32(out, 0);
    AppendU32(out, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
    // Marks a cube map and all six of its faces as present.
    AppendU32(out, cube ? 0x200 | 0xFC00 : 0);
    for (int i = 0; i < 3; ++i)
        AppendU32(out, 0);
    return out;
}

void CheckSide(const Image& image)
{
    // Rejects sides that are not powers of two or are under 4, so the top level always splits into
    // whole 4x4 blocks.
    auto power = [](int n) { return n >= 4 && (n & (n - 1)) == 0; };
    if (!power(image.width) || !power(image.height) || image.pixels.size() != size_t(image.width) * image.height)
        throw std::invalid_argument("DDS pictures need power-of-two sides of at least 4");
}

void AppendToString(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

std::vector<unsigned char> RgbaBytes(const Image& image)
{
    std::vector<unsigned char> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        ToRgba(image.pixels[i], rgba.data() + 4 * i);
    return rgba;
}

}  // namespace

float TileNoise(float u, float v, int period, uint32_t seed)
{
    const float x = u * float(period), y = v * float(period);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    // Smoothstep weights make the value change smoothly across cell borders.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    // Wraps cell indices into [0, period), negatives included: -1 with period 5 becomes 4. The
    // right edge therefore reads the left edge's cells, and the picture tiles.
    auto at = [&](int ix, int iy) { return Hash(((ix % period) + period) % period, ((iy % period) + period) % period, seed); };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

std::string EncodeDds(const Image& image, Dxt format)
{
    CheckSide(image);
    std::string out = DdsHeader(image.width, image.height, format, false);
    AppendChain(out, image, format);
    return out;
}

std::string EncodeDdsCube(const std::vector<Image>& faces, Dxt format)
{
    if (faces.size() != 6)
        throw std::invalid_argument("a cube map has six faces");
    for (const Image& face : faces) {
        CheckSide(face);
        // Every face must be square and the same size as the first, because one header describes
        // them all.
        if (face.width != faces[0].width || face.height != faces[0].height || face.width != face.height)
            throw std::invalid_argument("cube faces are squares of one size");
    }
    std::string out = DdsHeader(faces[0].width, faces[0].height, format, true);
    for (const Image& face : faces)
        AppendChain(out, face, format);
    return out;
}

std::string EncodePng(const Image& image)
{
    std::string out;
    const std::vector<unsigned char> rgba = RgbaBytes(image);
    stbi_write_png_to_func(&AppendToString, &out, image.width, image.height, 4, rgba.data(), image.width * 4);
    return out;
}

std::string EncodeTga(const Image& image)
{
    std::string out;
    const std::vector<unsigned char> rgba = RgbaBytes(image);
    // Turns off run-length encoding in stb's writer so the TGA is uncompressed. The switch is
    // shared and stays off for later calls.
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(&AppendToString, &out, image.width, image.height, 4, rgba.data());
    return out;
}

}  // namespace CityGen
