#pragma once
// Tuned floats turned into integers without undefined conversions: NaN reads 0, values beyond the
// target's range saturate.

#include <cmath>
#include <cstdint>

inline int32_t TruncateTuned(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Negative and non-finite values count as 0; values beyond 64 bits saturate.
inline uint64_t TruncateTunedUnsigned(float value)
{
    if (!std::isfinite(value) || value <= 0.0f)
        return 0;
    if (value >= 18446744073709551616.0f)
        return UINT64_MAX;
    return static_cast<uint64_t>(value);
}
