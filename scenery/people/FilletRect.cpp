/*
 * Appends a closed stadium loop around the segment P0-P1 to a point list. It starts mid-side at
 * +r·q, walks to P1's end, and sweeps about P1. It then runs back along the opposite side, sweeps
 * about P0, and returns to its start, repeating that start point last.
 */
#include "scenery/people/FilletRect.h"

#include "Foundation/Log.h"

#include <cmath>

namespace {

// asin gives NaN for inputs outside -1..1 and for a NaN input (a vertical span makes g 0/0); both
// become angle 0.
float AsinOrZero(float value)
{
    const float angle = std::asin(value);
    return std::isnan(angle) ? 0.0f : angle;
}
}  // namespace

bool BuildFilletRectPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& third,
                           std::vector<D3DXVECTOR3>& out)
{
    const D3DXVECTOR3 span = p1 - p0;
    const float length = D3DXVec3Length(&span);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, "
                         "the first two points are equal.\n");
        return false;
    }
    const float r = third.x;
    // Bounded above too: a huge count would only make a huge point list.
    const float count = std::isfinite(third.y) ? std::fmin(third.y, 100000.0f) : 5.0f;
    // Non-finite counts fall back to 5, smaller ones rise to 5, and the rest truncate: 7.9 gives n
    // 7.
    const int n = count < 5.0f ? 5 : static_cast<int>(count);
    const D3DXVECTOR3 d = span / length;
    const D3DXVECTOR3 middle = (p0 + p1) * 0.5f;
    // The first half-side takes h steps of s, so it ends exactly at P1's end: n 7 gives h 3 and s
    // length/6.
    const int h = n / 2;
    const float s = 0.5f * length / static_cast<float>(h);
    const D3DXVECTOR3 q(-d.y, d.x, 0.0f);
    // Arc points lie c apart, and the first arc leaves out both ends of its half circle.
    const float c = D3DX_PI / static_cast<float>(n + 2);
    const float g = d.x / std::sqrt(d.x * d.x + d.y * d.y);
    const float theta0 = d.y > 0.0f ? D3DX_PI - AsinOrZero(g) : AsinOrZero(g);
    const float theta1 = d.y >= 0.0f ? AsinOrZero(-g) : D3DX_PI - AsinOrZero(-g);

    const size_t first = out.size();
    for (int i = 0; i <= h; ++i)
        out.push_back(middle + r * q + static_cast<float>(i) * s * d);
    for (int j = 1; j <= n + 1; ++j) {
        const float a = theta0 - static_cast<float>(j) * c;
        out.emplace_back(p1.x + r * std::cos(a), p1.y + r * std::sin(a), p1.z);
    }
    const float step = length / static_cast<float>(n);
    for (int k = 0; k <= n; ++k)
        out.push_back(p1 - r * q - static_cast<float>(k) * step * d);
    for (int j = 1; j <= n + 2; ++j) {
        const float a = theta1 - static_cast<float>(j) * c;
        out.emplace_back(p0.x + r * std::cos(a), p0.y + r * std::sin(a), p0.z);
    }
    for (int i = 1; i <= h - 1; ++i)
        out.push_back(p0 + r * q + static_cast<float>(i) * s * d);
    const D3DXVECTOR3 start = out[first];
    out.push_back(start);
    return true;
}
