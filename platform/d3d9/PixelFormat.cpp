/*
 * Describes Direct3D 9 surface formats and converts pixel data between them and packed 32-bit
 * ARGB. GetFormatInfo is the table the size helpers build on: GetPitch, GetRowCount and
 * GetLevelSize turn a format and dimensions into bytes per row, rows and bytes per mip level,
 * counting 4x4 blocks for block formats. EncodePixels and DecodePixels pass one ARGB value per
 * pixel. They widen or narrow bit fields for the packed integer formats and use 0..1 half or
 * single floats for the float formats. CanConvertPixels lists exactly the formats both handle, and
 * FloatToHalf and HalfToFloat serve the 16-bit float formats.
 */
#include "platform/d3d9/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {

// Fields in order are bits per pixel, bytes per 4x4 block (0 when not block compressed), a
// depth/stencil flag, and a flag set only for the float colour formats. For block formats the
// first field is the average over the block, e.g. DXT1 packs 16 pixels into 8 bytes, 4 bits each.
// Formats not listed return all zeros, so sizes computed from them come out 0.
FormatInfo GetFormatInfo(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A32B32G32R32F: return {128, 0, false, true};
    case D3DFMT_A16B16G16R16F: return {64, 0, false, true};
    case D3DFMT_G32R32F: return {64, 0, false, true};
    case D3DFMT_A16B16G16R16:
    case D3DFMT_Q16W16V16U16: return {64, 0, false, false};
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_G16R16:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_MULTI2_ARGB8:
    case D3DFMT_A2B10G10R10_XR_BIAS: return {32, 0, false, false};
    case D3DFMT_G16R16F: return {32, 0, false, true};
    case D3DFMT_R32F: return {32, 0, false, true};
    case D3DFMT_R8G8B8: return {24, 0, false, false};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_L16:
    case D3DFMT_CxV8U8:
    case D3DFMT_UYVY:
    case D3DFMT_YUY2:
    case D3DFMT_R8G8_B8G8:
    case D3DFMT_G8R8_G8B8: return {16, 0, false, false};
    case D3DFMT_R16F: return {16, 0, false, true};
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4: return {8, 0, false, false};
    case D3DFMT_A1: return {1, 0, false, false};
    case D3DFMT_DXT1: return {4, 8, false, false};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return {8, 16, false, false};
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16: return {16, 0, true, false};
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
    case D3DFMT_D32_LOCKABLE: return {32, 0, true, false};
    case D3DFMT_S8_LOCKABLE: return {8, 0, true, false};
    default: return {};
    }
}

bool IsDepthFormat(D3DFORMAT format) { return GetFormatInfo(format).Depth; }

// Stencil-bearing formats are listed directly because GetFormatInfo only tells depth formats
// apart. D24X8, D16 and the D32 variants are absent, so they report no stencil.
bool HasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D15S1 || format == D3DFMT_D24FS8 ||
           format == D3DFMT_S8_LOCKABLE;
}

UINT GetPitch(D3DFORMAT format, UINT width)
{
    const FormatInfo info = GetFormatInfo(format);
    // Block formats count whole blocks per row, at least one: DXT1 at width 10 gives (10+3)/4 = 3
    // blocks of 8 bytes, so 24 bytes. Width 0 still gives one block.
    if (info.BlockBytes)
        return std::max(1u, (width + 3) / 4) * info.BlockBytes;
    // Other formats round bits up to whole bytes with no row padding: A1 at width 10 gives
    // (10+7)/8 = 2 bytes, and R8G8B8 at width 5 gives 15.
    return (width * info.BitsPerPixel + 7) / 8;
}

UINT GetRowCount(D3DFORMAT format, UINT height)
{
    // Where IsCompressed holds, there is one row per four texel rows, rounded up and at least one,
    // so height 2 still counts one row of blocks.
    if (IsCompressed(format))
        return std::max(1u, (height + 3) / 4);
    return height;
}

std::size_t GetLevelSize(D3DFORMAT format, UINT width, UINT height)
{
    // Pitch is widened to size_t before multiplying, so the product is not computed in UINT.
    return static_cast<std::size_t>(GetPitch(format, width)) * GetRowCount(format, height);
}

UINT GetFullMipCount(UINT width, UINT height)
{
    // Counts halvings of the larger side until it reaches 1, plus the base level. 256x64 gives 9
    // levels, while 100 runs 100, 50, 25, 12, 6, 3, 1 for 7; 0 or 1 gives 1.
    UINT levels = 1;
    UINT size = std::max(width, height);
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

const char* GetFormatName(D3DFORMAT format)
{
    // Returns the enumerator's own spelling through the stringizing macro, or nullptr for a value
    // not listed, which callers must handle.
    switch (format) {
#define VELLMOOR_FORMAT_NAME(f) \
    case f: return #f;
        VELLMOOR_FORMAT_NAME(D3DFMT_UNKNOWN)
        VELLMOOR_FORMAT_NAME(D3DFMT_R8G8B8)
        VELLMOOR_FORMAT_NAME(D3DFMT_A8R8G8B8)
        VELLMOOR_FORMAT_NAME(D3DFMT_X8R8G8B8)
        VELLMOOR_FORMAT_NAME(D3DFMT_R5G6B5)
        VELLMOOR_FORMAT_NAME(D3DFMT_X1R5G5B5)
        VELLMOOR_FORMAT_NAME(D3DFMT_A1R5G5B5)
        VELLMOOR_FORMAT_NAME(D3DFMT_A4R4G4B4)
        VELLMOOR_FORMAT_NAME(D3DFMT_R3G3B2)
        VELLMOOR_FORMAT_NAME(D3DFMT_A8)
        VELLMOOR_FORMAT_NAME(D3DFMT_A8R3G3B2)
        VELLMOOR_FORMAT_NAME(D3DFMT_X4R4G4B4)
        VELLMOOR_FORMAT_NAME(D3DFMT_A2B10G10R10)
        VELLMOOR_FORMAT_NAME(D3DFMT_A8B8G8R8)
        VELLMOOR_FORMAT_NAME(D3DFMT_X8B8G8R8)
        VELLMOOR_FORMAT_NAME(D3DFMT_G16R16)
        VELLMOOR_FORMAT_NAME(D3DFMT_A2R10G10B10)
        VELLMOOR_FORMAT_NAME(D3DFMT_A16B16G16R16)
        VELLMOOR_FORMAT_NAME(D3DFMT_A8P8)
        VELLMOOR_FORMAT_NAME(D3DFMT_P8)
        VELLMOOR_FORMAT_NAME(D3DFMT_L8)
        VELLMOOR_FORMAT_NAME(D3DFMT_A8L8)
        VELLMOOR_FORMAT_NAME(D3DFMT_A4L4)
        VELLMOOR_FORMAT_NAME(D3DFMT_V8U8)
        VELLMOOR_FORMAT_NAME(D3DFMT_L6V5U5)
        VELLMOOR_FORMAT_NAME(D3DFMT_X8L8V8U8)
        VELLMOOR_FORMAT_NAME(D3DFMT_Q8W8V8U8)
        VELLMOOR_FORMAT_NAME(D3DFMT_V16U16)
        VELLMOOR_FORMAT_NAME(D3DFMT_A2W10V10U10)
        VELLMOOR_FORMAT_NAME(D3DFMT_UYVY)
        VELLMOOR_FORMAT_NAME(D3DFMT_R8G8_B8G8)
        VELLMOOR_FORMAT_NAME(D3DFMT_YUY2)
        VELLMOOR_FORMAT_NAME(D3DFMT_G8R8_G8B8)
        VELLMOOR_FORMAT_NAME(D3DFMT_DXT1)
        VELLMOOR_FORMAT_NAME(D3DFMT_DXT2)
        VELLMOOR_FORMAT_NAME(D3DFMT_DXT3)
        VELLMOOR_FORMAT_NAME(D3DFMT_DXT4)
        VELLMOOR_FORMAT_NAME(D3DFMT_DXT5)
        VELLMOOR_FORMAT_NAME(D3DFMT_D16_LOCKABLE)
        VELLMOOR_FORMAT_NAME(D3DFMT_D32)
        VELLMOOR_FORMAT_NAME(D3DFMT_D15S1)
        VELLMOOR_FORMAT_NAME(D3DFMT_D24S8)
        VELLMOOR_FORMAT_NAME(D3DFMT_D24X8)
        VELLMOOR_FORMAT_NAME(D3DFMT_D24X4S4)
        VELLMOOR_FORMAT_NAME(D3DFMT_D16)
        VELLMOOR_FORMAT_NAME(D3DFMT_D32F_LOCKABLE)
        VELLMOOR_FORMAT_NAME(D3DFMT_D24FS8)
        VELLMOOR_FORMAT_NAME(D3DFMT_D32_LOCKABLE)
        VELLMOOR_FORMAT_NAME(D3DFMT_S8_LOCKABLE)
        VELLMOOR_FORMAT_NAME(D3DFMT_L16)
        VELLMOOR_FORMAT_NAME(D3DFMT_VERTEXDATA)
        VELLMOOR_FORMAT_NAME(D3DFMT_INDEX16)
        VELLMOOR_FORMAT_NAME(D3DFMT_INDEX32)
        VELLMOOR_FORMAT_NAME(D3DFMT_Q16W16V16U16)
        VELLMOOR_FORMAT_NAME(D3DFMT_MULTI2_ARGB8)
        VELLMOOR_FORMAT_NAME(D3DFMT_R16F)
        VELLMOOR_FORMAT_NAME(D3DFMT_G16R16F)
        VELLMOOR_FORMAT_NAME(D3DFMT_A16B16G16R16F)
        VELLMOOR_FORMAT_NAME(D3DFMT_R32F)
        VELLMOOR_FORMAT_NAME(D3DFMT_G32R32F)
        VELLMOOR_FORMAT_NAME(D3DFMT_A32B32G32R32F)
        VELLMOOR_FORMAT_NAME(D3DFMT_CxV8U8)
        VELLMOOR_FORMAT_NAME(D3DFMT_A1)
        VELLMOOR_FORMAT_NAME(D3DFMT_A2B10G10R10_XR_BIAS)
        VELLMOOR_FORMAT_NAME(D3DFMT_BINARYBUFFER)
#undef VELLMOOR_FORMAT_NAME
    default: return nullptr;
    }
}

uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // The sign moves from bit 31 to bit 15 and the exponent is rebiased from 127 to 15, so float
    // 1.0 (field 127) gets half exponent 15.
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // An all-ones float exponent keeps infinity as infinity and turns any NaN into a NaN with the
    // top mantissa bit set. That way payload bits lost to the narrower mantissa cannot turn it
    // into infinity.
    if (((bits >> 23) & 0xFF) == 0xFF)  // infinity or NaN
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    // Too large for a half, so it saturates to signed infinity; 65536 already has rebiased
    // exponent 31.
    if (exponent >= 31)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // For half subnormals the implicit 1 is added and the 24-bit significand is shifted so its
    // unit becomes 2^-24: exponent 0 shifts by 14, -10 by 24. Below -10 even rounding cannot reach
    // the smallest subnormal, so only the sign remains. Float subnormals land there too.
    if (exponent <= 0) {
        if (exponent < -10)
            return static_cast<uint16_t>(sign);
        mantissa |= 0x800000u;
        const uint32_t shift = static_cast<uint32_t>(14 - exponent);
        uint32_t half = mantissa >> shift;
        // Rounds half up from the highest bit shifted out. A carry out of 10 bits yields 0x400,
        // the smallest normal half, which is the correct value.
        if ((mantissa >> (shift - 1)) & 1u)
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    // Keeps the top 10 of the 23 mantissa bits; bit 12 is the first one dropped.
    uint32_t half = sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    if (mantissa & 0x1000u)
        ++half;  // round half up; a carry into the exponent is still the right value
    return static_cast<uint16_t>(half);
}

float HalfToFloat(uint16_t value)
{
    const uint32_t sign = (value & 0x8000u) << 16;
    const uint32_t exponent = (value >> 10) & 0x1F;
    const uint32_t mantissa = value & 0x3FFu;
    float result;
    // Subnormal halves are mantissa × 2^-24, and normal ones restore the implicit bit as (1024 +
    // m) × 2^(e-25). For example, e = 15 and m = 0 gives 1024 × 2^-10 = 1.
    if (exponent == 0)
        result = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        result = mantissa ? NAN : INFINITY;
    else
        result = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    uint32_t bits;
    std::memcpy(&bits, &result, 4);
    // The sign is ORed into the bits instead of negating, so half -0 becomes float -0 and NaN
    // keeps its sign.
    bits |= sign;
    std::memcpy(&result, &bits, 4);
    return result;
}

namespace {

// n-bit field to 8 bits by replicating the high bits, so full scale stays full scale.
inline uint32_t Expand(uint32_t v, unsigned bits)
{
    // Each case replicates the field's bits to fill 8. With 5 bits, 31 gives 248|7 = 255 and 16
    // gives 128|4 = 132. Widths 2 and 4 use the exact multipliers 85 and 17, and widths from 7 up
    // return v unchanged.
    switch (bits) {
    case 1: return v ? 255u : 0u;
    case 2: return v * 85u;
    case 3: return (v << 5) | (v << 2) | (v >> 1);
    case 4: return v * 17u;
    case 5: return (v << 3) | (v >> 2);
    case 6: return (v << 2) | (v >> 4);
    default: return v;
    }
}

// 8 bits to an n-bit field, rounded to nearest.
inline uint32_t Reduce(uint32_t v, unsigned bits)
{
    const uint32_t max = (1u << bits) - 1;
    // Scales by max/255 and adds 127 to round: 255 to 5 bits gives (7905+127)/255 = 31, and 128
    // gives (3968+127)/255 = 16.
    return (v * max + 127) / 255;
}

inline uint32_t A(uint32_t c) { return c >> 24; }
inline uint32_t R(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t G(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t B(uint32_t c) { return c & 0xFF; }
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// The weights 0.2125, 0.7154 and 0.0721, scaled by 10000, sum to exactly 10000, so white stays
// 255; adding 5000 rounds to nearest.
inline uint32_t Luminance(uint32_t c) { return (R(c) * 2125 + G(c) * 7154 + B(c) * 721 + 5000) / 10000; }

template <typename T>
inline void Store(void* dst, UINT i, T v)
{
    // memcpy at byte offset i × sizeof(T) allows an unaligned buffer. Callers index in units of T,
    // so multi-channel formats pass i × channels + channel.
    std::memcpy(static_cast<uint8_t*>(dst) + i * sizeof(T), &v, sizeof(T));
}
template <typename T>
inline T Load(const void* src, UINT i)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(src) + i * sizeof(T), sizeof(T));
    return v;
}

inline float Unit(uint32_t v) { return static_cast<float>(v) / 255.f; }
inline uint32_t FromUnit(float f)
{
    // The negated test also sends NaN to 0. Other values are clamped to 0..1 and rounded, e.g. 0.5
    // gives 128.
    if (!(f > 0.f))
        return 0;
    if (f >= 1.f)
        return 255;
    return static_cast<uint32_t>(f * 255.f + 0.5f);
}

}  // namespace

// These are exactly the formats EncodePixels and DecodePixels handle, so a format added to one
// belongs in the others too.
bool CanConvertPixels(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F: return true;
    default: return false;
    }
}

void EncodePixels(D3DFORMAT format, const uint32_t* argb, void* dst, UINT count)
{
    // Writes count pixels, so dst needs GetPitch(format, count) bytes.
    for (UINT i = 0; i < count; ++i) {
        const uint32_t c = argb[i];
        switch (format) {
        case D3DFMT_R8G8B8: {
            // Three bytes per pixel in B, G, R order, with alpha dropped.
            uint8_t* p = static_cast<uint8_t*>(dst) + i * 3;
            p[0] = static_cast<uint8_t>(B(c));
            p[1] = static_cast<uint8_t>(G(c));
            p[2] = static_cast<uint8_t>(R(c));
            break;
        }
        case D3DFMT_A8R8G8B8: Store<uint32_t>(dst, i, c); break;
        // The X formats write their unused bits as all ones.
        case D3DFMT_X8R8G8B8: Store<uint32_t>(dst, i, c | 0xFF000000u); break;
        case D3DFMT_A8B8G8R8: Store<uint32_t>(dst, i, Argb(A(c), B(c), G(c), R(c))); break;
        case D3DFMT_X8B8G8R8: Store<uint32_t>(dst, i, Argb(0xFF, B(c), G(c), R(c))); break;
        case D3DFMT_R5G6B5:
            Store<uint16_t>(dst, i, static_cast<uint16_t>((Reduce(R(c), 5) << 11) | (Reduce(G(c), 6) << 5) | Reduce(B(c), 5)));
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            // A1R5G5B5 keeps alpha only as a threshold, where 128 and above sets the bit.
            const uint32_t a = format == D3DFMT_X1R5G5B5 ? 1u : (A(c) >= 128 ? 1u : 0u);
            Store<uint16_t>(dst, i,
                            static_cast<uint16_t>((a << 15) | (Reduce(R(c), 5) << 10) | (Reduce(G(c), 5) << 5) | Reduce(B(c), 5)));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            // X4R4G4B4 fills its unused nibble with 0xF.
            const uint32_t a = format == D3DFMT_X4R4G4B4 ? 0xFu : Reduce(A(c), 4);
            Store<uint16_t>(dst, i,
                            static_cast<uint16_t>((a << 12) | (Reduce(R(c), 4) << 8) | (Reduce(G(c), 4) << 4) | Reduce(B(c), 4)));
            break;
        }
        case D3DFMT_R3G3B2:
            Store<uint8_t>(dst, i, static_cast<uint8_t>((Reduce(R(c), 3) << 5) | (Reduce(G(c), 3) << 2) | Reduce(B(c), 2)));
            break;
        case D3DFMT_A8R3G3B2:
            Store<uint16_t>(dst, i,
                            static_cast<uint16_t>((A(c) << 8) | (Reduce(R(c), 3) << 5) | (Reduce(G(c), 3) << 2) | Reduce(B(c), 2)));
            break;
        case D3DFMT_A8: Store<uint8_t>(dst, i, static_cast<uint8_t>(A(c))); break;
        case D3DFMT_L8: Store<uint8_t>(dst, i, static_cast<uint8_t>(Luminance(c))); break;
        case D3DFMT_A8L8: Store<uint16_t>(dst, i, static_cast<uint16_t>((A(c) << 8) | Luminance(c))); break;
        case D3DFMT_A4L4: Store<uint8_t>(dst, i, static_cast<uint8_t>((Reduce(A(c), 4) << 4) | Reduce(Luminance(c), 4))); break;
        // The float formats store each 8-bit channel as c/255 in memory order R, G, B, A.
        case D3DFMT_R16F: Store<uint16_t>(dst, i, FloatToHalf(Unit(R(c)))); break;
        case D3DFMT_G16R16F:
            Store<uint16_t>(dst, i * 2, FloatToHalf(Unit(R(c))));
            Store<uint16_t>(dst, i * 2 + 1, FloatToHalf(Unit(G(c))));
            break;
        case D3DFMT_A16B16G16R16F:
            Store<uint16_t>(dst, i * 4, FloatToHalf(Unit(R(c))));
            Store<uint16_t>(dst, i * 4 + 1, FloatToHalf(Unit(G(c))));
            Store<uint16_t>(dst, i * 4 + 2, FloatToHalf(Unit(B(c))));
            Store<uint16_t>(dst, i * 4 + 3, FloatToHalf(Unit(A(c))));
            break;
        case D3DFMT_R32F: Store<float>(dst, i, Unit(R(c))); break;
        case D3DFMT_G32R32F:
            Store<float>(dst, i * 2, Unit(R(c)));
            Store<float>(dst, i * 2 + 1, Unit(G(c)));
            break;
        case D3DFMT_A32B32G32R32F:
            Store<float>(dst, i * 4, Unit(R(c)));
            Store<float>(dst, i * 4 + 1, Unit(G(c)));
            Store<float>(dst, i * 4 + 2, Unit(B(c)));
            Store<float>(dst, i * 4 + 3, Unit(A(c)));
            break;
        // An unsupported format returns at the first pixel, leaving dst untouched.
        default: return;
        }
    }
}

void DecodePixels(D3DFORMAT format, const void* src, uint32_t* argb, UINT count)
{
    for (UINT i = 0; i < count; ++i) {
        // Channels a format lacks come back as 0xFF, except colour in A8, which is black.
        uint32_t c = 0;
        switch (format) {
        case D3DFMT_R8G8B8: {
            const uint8_t* p = static_cast<const uint8_t*>(src) + i * 3;
            // The stored bytes are B, G, R, so p[2] is red.
            c = Argb(0xFF, p[2], p[1], p[0]);
            break;
        }
        case D3DFMT_A8R8G8B8: c = Load<uint32_t>(src, i); break;
        case D3DFMT_X8R8G8B8: c = Load<uint32_t>(src, i) | 0xFF000000u; break;
        case D3DFMT_A8B8G8R8: {
            const uint32_t v = Load<uint32_t>(src, i);
            c = Argb(A(v), B(v), G(v), R(v));
            break;
        }
        case D3DFMT_X8B8G8R8: {
            const uint32_t v = Load<uint32_t>(src, i);
            c = Argb(0xFF, B(v), G(v), R(v));
            break;
        }
        case D3DFMT_R5G6B5: {
            const uint32_t v = Load<uint16_t>(src, i);
            // Each field is widened with Expand so full scale maps to 255, e.g. 0xFFFF becomes
            // 0xFFFFFFFF.
            c = Argb(0xFF, Expand(v >> 11, 5), Expand((v >> 5) & 0x3F, 6), Expand(v & 0x1F, 5));
            break;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            const uint32_t v = Load<uint16_t>(src, i);
            // The X formats ignore the stored unused bits and force opaque alpha.
            const uint32_t a = format == D3DFMT_X1R5G5B5 ? 0xFFu : Expand(v >> 15, 1);
            c = Argb(a, Expand((v >> 10) & 0x1F, 5), Expand((v >> 5) & 0x1F, 5), Expand(v & 0x1F, 5));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            const uint32_t v = Load<uint16_t>(src, i);
            const uint32_t a = format == D3DFMT_X4R4G4B4 ? 0xFFu : Expand(v >> 12, 4);
            c = Argb(a, Expand((v >> 8) & 0xF, 4), Expand((v >> 4) & 0xF, 4), Expand(v & 0xF, 4));
            break;
        }
        case D3DFMT_R3G3B2: {
            const uint32_t v = Load<uint8_t>(src, i);
            c = Argb(0xFF, Expand(v >> 5, 3), Expand((v >> 2) & 7, 3), Expand(v & 3, 2));
            break;
        }
        case D3DFMT_A8R3G3B2: {
            const uint32_t v = Load<uint16_t>(src, i);
            c = Argb(v >> 8, Expand((v >> 5) & 7, 3), Expand((v >> 2) & 7, 3), Expand(v & 3, 2));
            break;
        }
        case D3DFMT_A8: c = Argb(Load<uint8_t>(src, i), 0, 0, 0); break;
        case D3DFMT_L8: {
            const uint32_t l = Load<uint8_t>(src, i);
            c = Argb(0xFF, l, l, l);
            break;
        }
        case D3DFMT_A8L8: {
            const uint32_t v = Load<uint16_t>(src, i);
            c = Argb(v >> 8, v & 0xFF, v & 0xFF, v & 0xFF);
            break;
        }
        case D3DFMT_A4L4: {
            const uint32_t v = Load<uint8_t>(src, i);
            const uint32_t l = Expand(v & 0xF, 4);
            c = Argb(Expand(v >> 4, 4), l, l, l);
            break;
        }
        // Float values go through FromUnit, so values outside 0..1 clamp and NaN gives 0.
        case D3DFMT_R16F: c = Argb(0xFF, FromUnit(HalfToFloat(Load<uint16_t>(src, i))), 0xFF, 0xFF); break;
        case D3DFMT_G16R16F:
            c = Argb(0xFF, FromUnit(HalfToFloat(Load<uint16_t>(src, i * 2))),
                     FromUnit(HalfToFloat(Load<uint16_t>(src, i * 2 + 1))), 0xFF);
            break;
        case D3DFMT_A16B16G16R16F:
            c = Argb(FromUnit(HalfToFloat(Load<uint16_t>(src, i * 4 + 3))), FromUnit(HalfToFloat(Load<uint16_t>(src, i * 4))),
                     FromUnit(HalfToFloat(Load<uint16_t>(src, i * 4 + 1))),
                     FromUnit(HalfToFloat(Load<uint16_t>(src, i * 4 + 2))));
            break;
        case D3DFMT_R32F: c = Argb(0xFF, FromUnit(Load<float>(src, i)), 0xFF, 0xFF); break;
        case D3DFMT_G32R32F:
            c = Argb(0xFF, FromUnit(Load<float>(src, i * 2)), FromUnit(Load<float>(src, i * 2 + 1)), 0xFF);
            break;
        case D3DFMT_A32B32G32R32F:
            c = Argb(FromUnit(Load<float>(src, i * 4 + 3)), FromUnit(Load<float>(src, i * 4)),
                     FromUnit(Load<float>(src, i * 4 + 1)), FromUnit(Load<float>(src, i * 4 + 2)));
            break;
        // An unsupported format writes 0 for every pixel instead of leaving argb untouched.
        default: break;
        }
        argb[i] = c;
    }
}

}  // namespace platform::d3d9
