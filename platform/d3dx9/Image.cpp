/*
 * Converts whole Direct3D levels to and from 32-bit ARGB Images, resizes Images with the D3DX
 * filters, and applies colour keys. DXT levels go through the block coder in one call; every other
 * supported format goes row by row through the pixel converters, stepping by the caller's pitch.
 * Resize builds source taps for each axis once with MakeTaps. It then filters source rows
 * horizontally, caching them in a ring, and sums those rows vertically for each destination row.
 */
#include "platform/d3dx9/Image.h"

#include "platform/d3d9/PixelFormat.h"
#include "platform/d3d9/Dxt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform::d3dx9 {
namespace {

// These are compared against the low byte of the caller's filter, which Resize masks with 0xFF
// first.
constexpr DWORD kFilterNone = 1, kFilterPoint = 2, kFilterLinear = 3, kFilterTriangle = 4, kFilterBox = 5;

bool IsDxt(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// One output sample's source taps along an axis.
struct Taps {
    // Index of the first source pixel each output sample reads; its weights apply to consecutive
    // pixels from there.
    std::vector<UINT> First;
    std::vector<std::vector<float>> Weights;
};

// Maps each output centre into source coordinates and normalises the weights to sum 1. For
// example, with from=4, to=2 and TRIANGLE, i=0 gives centre 1.0 and radius 2, so taps 0..3 get raw
// weights 0.75, 0.75, 0.25, 0. These normalise to about 0.43, 0.43, 0.14, 0.
Taps MakeTaps(UINT from, UINT to, DWORD filter)
{
    Taps taps;
    taps.First.resize(to);
    taps.Weights.resize(to);
    const double scale = static_cast<double>(from) / to;
    for (UINT i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale;  // in source pixel units
        std::vector<float>& w = taps.Weights[i];
        if (filter == kFilterPoint) {
            taps.First[i] = std::min<UINT>(from - 1, static_cast<UINT>(centre));
            w = {1.0f};
            continue;
        }
        // Box covers half the footprint (at least half a pixel), linear one pixel, and triangle
        // the scale when shrinking so every covered source pixel contributes.
        double radius;
        if (filter == kFilterBox)
            radius = std::max(scale, 1.0) / 2.0;
        else if (filter == kFilterLinear)
            radius = 1.0;
        else
            radius = std::max(scale, 1.0);
        const int lo = std::max(0, static_cast<int>(std::floor(centre - radius)));
        const int hi = std::min(static_cast<int>(from) - 1, static_cast<int>(std::ceil(centre + radius)));
        double sum = 0;
        std::vector<double> raw;
        for (int s = lo; s <= hi; ++s) {
            double weight;
            // With BOX, from=4 and to=2, the footprint of output 0 is [0,2], so source pixels 0
            // and 1 each weigh 1 and pixel 2 weighs 0.
            if (filter == kFilterBox && scale > 1.0) {
                // Area of source pixel s inside the output pixel's footprint.
                weight = std::max(0.0, std::min<double>(s + 1, centre + radius) - std::max<double>(s, centre - radius));
            } else {
                const double d = std::fabs((s + 0.5) - centre) / radius;
                weight = std::max(0.0, 1.0 - d);
            }
            raw.push_back(weight);
            sum += weight;
        }
        // If no source pixel got any weight, it falls back to the nearest pixel, as POINT does.
        if (sum <= 0) {
            taps.First[i] = std::min<UINT>(from - 1, static_cast<UINT>(centre));
            w = {1.0f};
            continue;
        }
        taps.First[i] = static_cast<UINT>(lo);
        for (double r : raw)
            w.push_back(static_cast<float>(r / sum));
    }
    return taps;
}

}  // namespace

bool CanDecode(D3DFORMAT format) { return IsDxt(format) || platform::d3d9::CanConvertPixels(format); }
bool CanEncode(D3DFORMAT format) { return CanDecode(format); }

// Returns false only for formats it cannot read, and then leaves out untouched; otherwise out is
// replaced by a new picture of the given size.
bool DecodeLevel(D3DFORMAT format, const uint8_t* data, UINT pitch, UINT width, UINT height, Image& out)
{
    if (!CanDecode(format))
        return false;
    // The pitch may exceed the row's pixel bytes, so each row starts at y * pitch rather than
    // directly after the previous one.
    out = Image(width, height);
    if (IsDxt(format)) {
        d3d9::DecodeDxt(format, data, pitch, width, height, out.Pixels.data());
        return true;
    }
    for (UINT y = 0; y < height; ++y)
        platform::d3d9::DecodePixels(format, data + static_cast<size_t>(y) * pitch, &out.Pixels[static_cast<size_t>(y) * width],
                                     width);
    return true;
}

bool EncodeLevel(const Image& image, D3DFORMAT format, uint8_t* data, UINT pitch)
{
    if (!CanEncode(format))
        return false;
    if (IsDxt(format)) {
        d3d9::EncodeDxt(format, image.Pixels.data(), image.Width, image.Height, data, pitch);
        return true;
    }
    for (UINT y = 0; y < image.Height; ++y)
        platform::d3d9::EncodePixels(format, &image.Pixels[static_cast<size_t>(y) * image.Width],
                                     data + static_cast<size_t>(y) * pitch, image.Width);
    return true;
}

Image Resize(const Image& source, UINT width, UINT height, DWORD filter)
{
    filter &= 0xFF;
    // Equal sizes return a copy whatever the filter, so no filtering or rounding happens.
    if (source.Width == width && source.Height == height)
        return source;
    if (filter == kFilterNone) {
        // Pixels outside the overlap stay 0, transparent black.
        Image out(width, height, 0);
        for (UINT y = 0; y < std::min(height, source.Height); ++y)
            for (UINT x = 0; x < std::min(width, source.Width); ++x)
                out.At(x, y) = source.At(x, y);
        return out;
    }
    // Any other filter value is treated as TRIANGLE.
    if (filter != kFilterPoint && filter != kFilterLinear && filter != kFilterBox)
        filter = kFilterTriangle;
    const Taps tx = MakeTaps(source.Width, width, filter);
    const Taps ty = MakeTaps(source.Height, height, filter);
    // Horizontal pass of the source rows a destination row needs, then their weighted sum. The
    // filtered rows of the current window are kept in a ring so each is filtered once, as long as the
    // ring stays small; otherwise rows are filtered again for every destination row that needs them.
    // Either way the scratch is bounded, whatever the picture's height (a whole intermediate picture
    // of floats would take 16 bytes per pixel of a possibly huge source).
    constexpr size_t kRingFloats = size_t(4) << 20;  // 16 MB
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    size_t window = 1;
    for (const std::vector<float>& w : ty.Weights)
        window = std::max(window, w.size());
    // The ring holds one full window when that fits in 16M floats. For example, width 1024 gives
    // 4096 floats per row, so a window of 4 rows needs 16384 floats and fits. Otherwise a single
    // slot is used and rows get refiltered.
    const size_t slots = window * rowFloats <= kRingFloats ? window : 1;
    std::vector<float> ring(slots * rowFloats);
    // -1 marks an empty slot; int64_t lets it sit beside any UINT row number.
    std::vector<int64_t> ringRow(slots, -1);
    auto filteredRow = [&](UINT sy) -> const float* {
        // Successive destination rows read contiguous, non-decreasing source ranges of at most
        // window rows, so the rows of one range never share a slot.
        const size_t slot = sy % slots;
        float* row = &ring[slot * rowFloats];
        if (ringRow[slot] == sy)
            return row;
        for (UINT x = 0; x < width; ++x) {
            float sample[4] = {};
            for (size_t j = 0; j < tx.Weights[x].size(); ++j) {
                const uint32_t c = source.At(tx.First[x] + static_cast<UINT>(j), sy);
                const float w = tx.Weights[x][j];
                for (int ch = 0; ch < 4; ++ch)
                    sample[ch] += w * static_cast<float>((c >> (8 * ch)) & 0xFF);
            }
            std::copy(sample, sample + 4, &row[static_cast<size_t>(x) * 4]);
        }
        ringRow[slot] = sy;
        return row;
    };
    std::vector<float> acc(rowFloats);
    Image out(width, height);
    for (UINT y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (size_t k = 0; k < ty.Weights[y].size(); ++k) {
            const float* row = filteredRow(ty.First[y] + static_cast<UINT>(k));
            const float w = ty.Weights[y][k];
            for (size_t i = 0; i < rowFloats; ++i)
                acc[i] += w * row[i];
        }
        for (UINT x = 0; x < width; ++x) {
            uint32_t c = 0;
            for (int ch = 0; ch < 4; ++ch)
                c |= static_cast<uint32_t>(std::clamp(static_cast<int>(acc[static_cast<size_t>(x) * 4 + ch] + 0.5f), 0, 255))
                     << (8 * ch);
            out.At(x, y) = c;
        }
    }
    return out;
}

void ApplyColorKey(Image& image, D3DCOLOR key)
{
    // Only an exact 32-bit match, alpha included, is replaced, and it becomes 0.
    if (key == 0)
        return;
    for (uint32_t& p : image.Pixels)
        if (p == key)
            p = 0;
}

}  // namespace platform::d3dx9
