/*
 * Computes square roots from bit fields: the exponent is halved arithmetically, and the mantissa
 * is read from a 65,536-entry table built once on first use.
 */
#include "Utils/FastSqrt.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float FromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Mantissas of the roots of [2, 4) in the first half (odd exponents) and of [1, 2) in the second.
const std::array<uint32_t, 65536>& Table()
{
    static const std::array<uint32_t, 65536> table = [] {
        std::array<uint32_t, 65536> t{};
        for (uint32_t i = 0; i < 32768; ++i) {
            t[i] = Bits(std::sqrt(FromBits((i << 8) | 0x40000000u))) & 0x7FFFFFu;
            t[32768 + i] = Bits(std::sqrt(FromBits((i << 8) | 0x3F800000u))) & 0x7FFFFFu;
        }
        return t;
    }();
    return table;
}

}  // namespace

float FastSqrt(float value)
{
    const uint32_t g = Bits(value);
    if (g == 0)
        return 0.0f;
    // The exponent is halved around the bias. Unsigned wrap-around for inputs below 1 is cleared
    // by the mask: 0.25 gives exponent 0.5. The table index is the lowest exponent bit followed by
    // the top 15 mantissa bits. For example, 4.0 selects entry 0 of the second half (mantissa 0),
    // giving 2.0.
    const uint32_t exponent = (((g - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    return FromBits(exponent | Table()[(g >> 8) & 0xFFFFu]);
}
