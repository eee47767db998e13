#include "SkyPicture.h"

#include <algorithm>
#include <cmath>

namespace CityGen {

namespace {

float SkySmoothStep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

std::array<float, 3> SkyMix(const std::array<float, 3>& a, const std::array<float, 3>& b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Value noise of about one cell a unit over the whole plane (tiling only after 1024 cells).
float CloudNoise(float x, float y, uint32_t seed) { return TileNoise(x / 1024, y / 1024, 1024, seed); }

constexpr int kAtlasWidth = 4 * kSkyCell, kAtlasHeight = 2 * kSkyCell;

}  // namespace

std::array<float, 3> FogColourAt(float azimuth)
{
    // The controller measures the heading clockwise; its points lie 45 degrees apart from the start.
    float heading = std::fmod(-azimuth * 180 / kPi - kFogStartAngle, 360.0f);
    if (heading < 0)
        heading += 360;
    const int below = int(heading / 45) % 8;
    return SkyMix(kFogColours[size_t(below)], kFogColours[size_t((below + 1) % 8)], (heading - 45 * float(below)) / 45);
}

std::array<float, 3> FarSeaColour(float depression)
{
    // The water's colour without waves: its deep colour and its reflection's background by the
    // Fresnel term of the slope it is seen at.
    const float fresnel = std::pow(1 - std::clamp(std::sin(depression), 0.0f, 1.0f), kSeaFresnelPower);
    return SkyMix(kSeaDeepColour, kSeaReflectionBackground, fresnel);
}

uint32_t SkyColour(const V3& direction)
{
    const V3 d = Normalize(direction);
    const float elevation = std::asin(std::clamp(d[2], -1.0f, 1.0f));
    const float azimuth = std::atan2(d[1], d[0]);
    const V3 sun = Normalize(kSunPosition);
    const float towardSun = std::max(0.0f, d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2]);

    // The horizon in the fog's colour, warmer and brighter round the setting sun; above it the dusk
    // blue, deepening to the zenith.
    std::array<float, 3> colour = FogColourAt(azimuth);
    const float glow = 0.35f * std::pow(towardSun, 6.0f) + 0.4f * std::pow(towardSun, 60.0f);
    const std::array<float, 3> band = SkyMix(colour, {1.0f, 0.78f, 0.5f}, std::min(glow, 1.0f) * SkySmoothStep(-0.02f, 0.03f, elevation));
    const std::array<float, 3> dusk = {0.34f, 0.38f, 0.6f}, zenith = {0.1f, 0.14f, 0.34f};
    colour = SkyMix(band, dusk, SkySmoothStep(0.0f, 0.55f, elevation) * (1 - 0.6f * std::pow(towardSun, 4.0f)));
    colour = SkyMix(colour, zenith, SkySmoothStep(0.35f, 1.4f, elevation));

    // A few soft clouds on a layer above the town: thinning out towards the horizon, where the
    // layer's noise would crowd into stripes, lit warm on the sun's side.
    if (elevation > 0.03f) {
        const float x = d[0] / d[2] * 2.5f, y = d[1] / d[2] * 2.5f;
        const float n = 0.55f * CloudNoise(x, y, 91) + 0.3f * CloudNoise(2.1f * x, 2.1f * y, 92) + 0.15f * CloudNoise(4.3f * x, 4.3f * y, 93);
        const float cover = SkySmoothStep(0.56f, 0.78f, n) * SkySmoothStep(0.04f, 0.25f, elevation);
        const std::array<float, 3> cloud = SkyMix({0.52f, 0.46f, 0.58f}, {1.0f, 0.72f, 0.55f}, std::pow(towardSun, 3.0f));
        colour = SkyMix(colour, cloud, 0.8f * cover);
    }

    // Below the horizon the open sea beyond the far plane, with the water's waves as light and dark
    // patches in its deep colour (gone towards the horizon, where their noise would crowd into
    // stripes); over the last degree and a half it fades into the horizon's haze.
    if (elevation < 0) {
        const float depression = -elevation;
        std::array<float, 3> sea = FarSeaColour(depression);
        const float x = d[0] / -d[2] * 40, y = d[1] / -d[2] * 40;
        const float wave = 0.3f * (2 * CloudNoise(x, y, 94) - 1) * SkySmoothStep(0.03f, 0.15f, depression) *
                           (1 - std::pow(1 - std::sin(depression), kSeaFresnelPower));
        for (size_t c = 0; c < 3; ++c)
            sea[c] += kSeaDeepColour[c] * wave;
        colour = SkyMix(colour, sea, SkySmoothStep(0.0f, 0.025f, depression));
    }
    return Argb(colour[0], colour[1], colour[2]);
}

std::array<V3, 4> SkyFaceCorners(int face, float h)
{
    if (face < 4) {
        // Sides from the south-west corner round anticlockwise seen from above, from below the
        // horizon to above it.
        const V3 corners[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
        const V3 a = corners[face], b = corners[(face + 1) % 4];
        return {{{b[0], b[1], -h}, {a[0], a[1], -h}, {a[0], a[1], h}, {b[0], b[1], h}}};
    }
    if (face == 4)
        return {{{-h, -h, h}, {-h, h, h}, {h, h, h}, {h, -h, h}}};
    return {{{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}}};
}

std::array<float, 4> SkyFaceRect(int face)
{
    const float x = float(face < 4 ? face : face - 4) * kSkyCell, y = face < 4 ? 0.0f : float(kSkyCell);
    return {(x + 0.5f) / kAtlasWidth, (y + 0.5f) / kAtlasHeight, (x + kSkyCell - 0.5f) / kAtlasWidth,
            (y + kSkyCell - 0.5f) / kAtlasHeight};
}

Image SkyAtlas()
{
    Image atlas{kAtlasWidth, kAtlasHeight, std::vector<uint32_t>(size_t(kAtlasWidth) * kAtlasHeight, Argb(0, 0, 0))};
    for (int face = 0; face < kSkyFaces; ++face) {
        const auto [a, b, c, d] = SkyFaceCorners(face, 1);
        const int cellX = (face < 4 ? face : face - 4) * kSkyCell, cellY = face < 4 ? 0 : kSkyCell;
        // The texel centres at the cell's edges are the face's edges, as SkyFaceRect maps them.
        for (int py = 0; py < kSkyCell; ++py)
            for (int px = 0; px < kSkyCell; ++px) {
                const float s = float(px) / (kSkyCell - 1), t = float(py) / (kSkyCell - 1);
                const V3 point = Add(d, Add(Mul(Sub(c, d), s), Mul(Sub(a, d), t)));
                atlas.pixels[size_t(cellY + py) * kAtlasWidth + size_t(cellX + px)] = SkyColour(point);
            }
    }
    return atlas;
}

}  // namespace CityGen
