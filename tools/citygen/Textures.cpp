// Pictures: the pack textures of the palette and the named textures the renderer loads itself.

#include <algorithm>
#include <cmath>
#include <functional>

#include "City.h"
#include "Images.h"
#include "SkyPicture.h"
#include "Trees.h"

namespace CityGen {

namespace {

// Brick courses with mortar and a little noise per brick.
Image Bricks()
{
    return Paint(128, [](float u, float v) {
        const int row = int(v * 16);
        const float shifted = u * 8 + (row % 2 ? 0.5f : 0);
        const float bu = shifted - std::floor(shifted), bv = v * 16 - float(row);
        const bool mortar = bu < 0.06f || bv < 0.12f;
        const float n = TileNoise(u, v, 32, 11) * 0.15f + TileNoise(std::floor(shifted) / 8, float(row) / 16, 8, 12) * 0.15f;
        return mortar ? Argb(0.62f, 0.58f, 0.52f) : Argb(0.55f + n, 0.25f + n * 0.5f, 0.18f);
    });
}

Image Roof()
{
    return Paint(128, [](float u, float v) {
        const float row = v * 12 - std::floor(v * 12);
        const float n = TileNoise(u, v, 16, 21) * 0.2f;
        const float shade = 0.7f + 0.3f * row;
        return Argb((0.55f + n) * shade, (0.2f + n * 0.5f) * shade, 0.15f * shade);
    });
}

Image Noisy(uint32_t seed, float r, float g, float b, float amount, int period = 16)
{
    return Paint(128, [=](float u, float v) {
        const float n = (TileNoise(u, v, period, seed) * 0.6f + TileNoise(u, v, period * 4, seed + 1) * 0.4f - 0.5f) * amount;
        return Argb(r + n, g + n, b + n);
    });
}

Image Windows()
{
    return Paint(64, [](float u, float v) {
        const float fu = u * 2 - std::floor(u * 2), fv = v * 2 - std::floor(v * 2);
        const bool pane = fu > 0.2f && fu < 0.8f && fv > 0.25f && fv < 0.85f;
        const bool lit = TileNoise(std::floor(u * 2) / 2, std::floor(v * 2) / 2, 2, 31) > 0.5f;
        if (!pane)
            return Argb(0.85f, 0.8f, 0.7f);
        return lit ? Argb(1.0f, 0.85f, 0.45f) : Argb(0.2f, 0.25f, 0.35f);
    });
}

// A house front of 4 x 4 bays, each a storey high with a window in its middle: frame and cross bars
// in white, stone sill and lintel, panes dark with the sky's sheen or, in a few bays, lit. The wall
// round them comes from wall(u, v) (u, v over the whole picture). Walls show as many bays of it as
// they are long and high, from a place of their own, so the pattern hardly repeats on a house.
Image Facade(const std::function<uint32_t(float u, float v)>& wall)
{
    return Paint(128, [wall](float u, float v) {
        const int column = int(u * 4), row = int(v * 4);
        const float x = std::abs(u * 4 - float(column) - 0.5f), y = v * 4 - float(row);
        const bool lit = (column + 3 * row) % 7 == 2;
        auto inside = [&](float halfWidth, float top, float bottom) { return x < halfWidth && y > top && y < bottom; };
        if (inside(0.24f, 0.8f, 0.86f) || inside(0.22f, 0.14f, 0.2f))  // sill, lintel
            return Argb(0.78f, 0.76f, 0.7f);
        if (!inside(0.2f, 0.2f, 0.8f))
            return wall(u, v);
        const bool frame = !inside(0.16f, 0.24f, 0.76f) || x < 0.025f || std::abs(y - 0.42f) < 0.025f;
        if (frame)
            return Argb(0.93f, 0.92f, 0.88f);
        const float sheen = 0.12f * (1 - (y - 0.24f) / 0.52f);
        return lit ? Argb(0.95f, 0.78f + sheen, 0.42f) : Argb(0.16f + sheen, 0.22f + sheen, 0.3f + sheen);
    });
}

// Falling water: white streaks of several widths over blue-green, alpha high in the streaks; the
// streaks run along v (down the falls).
Image FallingWater()
{
    return Paint(64, [](float u, float v) {
        const float streaks = 0.5f * TileNoise(u, v * 0.125f, 16, 121) + 0.3f * TileNoise(u, v * 0.25f, 32, 122) +
                              0.2f * TileNoise(u, v, 8, 123);
        const float white = std::clamp((streaks - 0.35f) * 2.2f, 0.0f, 1.0f);
        return Argb(0.55f + 0.45f * white, 0.7f + 0.3f * white, 0.78f + 0.22f * white, 0.65f + 0.35f * white);
    });
}

Image Stripes(float r, float g, float b)
{
    return Paint(64, [=](float u, float) { return int(u * 8) % 2 ? Argb(r, g, b) : Argb(0.95f, 0.93f, 0.88f); });
}

// A soft round spot: white, alpha falling off from the centre.
Image Spot(int size, float r, float g, float b, float sharpness)
{
    return Paint(size, [=](float u, float v) {
        const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
        const float a = std::pow(std::max(0.0f, 1 - d), sharpness);
        return Argb(r, g, b, a);
    });
}

// Foliage: clumps of leaves in dark and lighter greens with a few gaps between them, so that a
// crown reads as leaves and not as a green cloth or a sieve.
Image Leaves()
{
    return Paint(64, [](float u, float v) {
        const float clumps = TileNoise(u, v, 8, 41), leaves = TileNoise(u, v, 32, 42);
        const float n = 0.6f * clumps + 0.4f * leaves;
        const float a = n > 0.3f ? 1.0f : 0.0f;
        const float shade = 0.6f + 0.6f * leaves * clumps;
        return Argb((0.13f + 0.1f * n) * shade, (0.3f + 0.2f * n) * shade, 0.08f * shade, a);
    });
}

// Dusk sky: deep violet at the top to orange at the horizon.
uint32_t Sky(float height, float u)
{
    const float t = std::clamp(height, 0.0f, 1.0f);
    const float glow = 0.1f * TileNoise(u, height, 8, 51);
    return Argb(0.95f - 0.8f * t + glow, 0.55f - 0.5f * t + glow * 0.5f, 0.35f + 0.05f * t);
}

Image CubeFace(int face)
{
    // Sides get the dusk gradient, the top the night blue, the bottom the sea.
    if (face == 4)
        return Paint(32, [](float, float) { return Argb(0.12f, 0.08f, 0.25f); });
    if (face == 5)
        return Paint(32, [](float u, float v) { return Argb(0.05f, 0.15f + 0.05f * TileNoise(u, v, 4, 61), 0.25f); });
    return Paint(32, [](float u, float v) { return Sky(1 - v, u); });
}

// Four soft puffs in a 2x2 atlas.
Image ParticleAtlas(float r, float g, float b)
{
    return Paint(64, [=](float u, float v) {
        const float cu = u * 2 - std::floor(u * 2), cv = v * 2 - std::floor(v * 2);
        const float cell = std::floor(u * 2) + 2 * std::floor(v * 2);
        const float d = std::hypot(cu - 0.5f, cv - 0.5f) * 2;
        const float n = TileNoise(u, v, 8, uint32_t(71 + cell));
        return Argb(r, g, b, std::max(0.0f, 1 - d) * (0.6f + 0.4f * n));
    });
}

Image BumpMap()
{
    // A normal map of gentle bumps: the height's slopes in red and green, blue up.
    return Paint(64, [](float u, float v) {
        const float e = 1.0f / 64;
        const float dx = TileNoise(u + e, v, 8, 81) - TileNoise(u - e, v, 8, 81);
        const float dy = TileNoise(u, v + e, 8, 81) - TileNoise(u, v - e, 8, 81);
        return Argb(0.5f - dx * 2, 0.5f - dy * 2, 1.0f);
    });
}

}  // namespace

void AddTextures(City& city)
{
    auto& t = city.textures;
    t["Brick.dds"] = EncodeDds(Bricks(), Dxt::Dxt1);
    t["Roof.dds"] = EncodeDds(Roof(), Dxt::Dxt1);
    t["Asphalt.dds"] = EncodeDds(Noisy(101, 0.28f, 0.28f, 0.3f, 0.12f, 32), Dxt::Dxt1);
    t["Grass.dds"] = EncodeDds(Noisy(102, 0.25f, 0.42f, 0.18f, 0.2f), Dxt::Dxt1);
    t["Sand.dds"] = EncodeDds(Noisy(103, 0.85f, 0.75f, 0.55f, 0.12f, 32), Dxt::Dxt1);
    t["Rock.dds"] = EncodeDds(Noisy(104, 0.5f, 0.47f, 0.45f, 0.3f, 8), Dxt::Dxt1);
    t["Water.dds"] = EncodeDds(Noisy(105, 0.1f, 0.3f, 0.42f, 0.15f, 8), Dxt::Dxt1);
    t["Wood.dds"] = EncodeDds(Noisy(106, 0.5f, 0.35f, 0.2f, 0.2f, 4), Dxt::Dxt1);
    t["Metal.dds"] = EncodeDds(Noisy(107, 0.7f, 0.72f, 0.75f, 0.1f), Dxt::Dxt1);
    t["Plaster.dds"] = EncodeDds(Noisy(108, 0.9f, 0.86f, 0.78f, 0.08f), Dxt::Dxt1);
    t["Concrete.dds"] = EncodeDds(Noisy(109, 0.62f, 0.62f, 0.6f, 0.12f, 32), Dxt::Dxt1);
    t["Paint.dds"] = EncodeDds(Noisy(110, 0.92f, 0.92f, 0.92f, 0.04f), Dxt::Dxt1);
    t["Window.dds"] = EncodeDds(Windows(), Dxt::Dxt1);
    t["FacadeBrick.dds"] = EncodeDds(Facade([](float u, float v) {
        const int row = int(v * 32);
        const float shifted = u * 20 + (row % 2 ? 0.5f : 0);
        const bool mortar = shifted - std::floor(shifted) < 0.15f || v * 32 - float(row) < 0.25f;
        const float n = TileNoise(u, v, 32, 13) * 0.12f;
        return mortar ? Argb(0.62f, 0.58f, 0.52f) : Argb(0.58f + n, 0.27f + n * 0.5f, 0.2f);
    }), Dxt::Dxt1);
    t["FacadePlaster.dds"] = EncodeDds(Facade([](float u, float v) {
        const float n = TileNoise(u, v, 16, 14) * 0.06f;
        // A darker band at the foot of every storey.
        const float plinth = v * 4 - std::floor(v * 4) > 0.94f ? 0.85f : 1.0f;
        return Argb((0.9f + n) * plinth, (0.86f + n) * plinth, (0.78f + n) * plinth);
    }), Dxt::Dxt1);
    t["CarLamps.dds"] = EncodeDds(Paint(16, [](float u, float v) {
        if (v < 0.5f)
            return u < 0.5f ? Argb(1, 0.97f, 0.85f) : Argb(0.95f, 0.08f, 0.05f);
        return u < 0.5f ? Argb(0.15f, 0.35f, 1) : Argb(1, 0.6f, 0.1f);
    }), Dxt::Dxt1);
    t["Waterfall.dds"] = EncodeDds(FallingWater(), Dxt::Dxt5);
    t["Canvas.dds"] = EncodeDds(Stripes(0.8f, 0.1f, 0.12f), Dxt::Dxt1);
    t["Awning.dds"] = EncodeDds(Stripes(0.1f, 0.35f, 0.7f), Dxt::Dxt1);
    t["Leaves.dds"] = EncodeDds(Leaves(), Dxt::Dxt5);
    t["TreeCards.dds"] = EncodeDds(TreeCardAtlas(), Dxt::Dxt5);
    t["Flag.dds"] = EncodeDds(Stripes(0.1f, 0.3f, 0.8f), Dxt::Dxt1);
    t["Halo.dds"] = EncodeDds(Spot(32, 1, 0.9f, 0.7f, 2), Dxt::Dxt5);
    t["Glow.dds"] = EncodeDds(Spot(64, 0.9f, 0.9f, 1, 1.5f), Dxt::Dxt5);
    t["Sun.dds"] = EncodeDds(Spot(64, 1, 0.75f, 0.4f, 0.7f), Dxt::Dxt5);
    t["Shadow.dds"] = EncodeDds(Spot(32, 0, 0, 0, 1), Dxt::Dxt5);
    t["Foam.dds"] = EncodeDds(Paint(64, [](float u, float v) { return Argb(1, 1, 1, TileNoise(u, v, 8, 111)); }), Dxt::Dxt5);
    // Where the quay's alpha-masked multimaterial shows its second picture: patches, soft-edged.
    t["QuayMask.dds"] = EncodeDds(Paint(64, [](float u, float v) { return Argb(1, 1, 1, TileNoise(u, v, 4, 313)); }), Dxt::Dxt5);
    t["Sky.dds"] = EncodeDds(SkyAtlas(), Dxt::Dxt1);

    // The named pictures the renderer loads from the storage itself.
    city.files["Bump.dds"] = EncodeDds(BumpMap(), Dxt::Dxt1);
    t["Bump.dds"] = city.files["Bump.dds"];  // also inside the packs whose materials use it
    std::vector<Image> faces;
    for (int face = 0; face < 6; ++face)
        faces.push_back(CubeFace(face));
    city.files["EnvironmentWaterfall.dds"] = EncodeDdsCube(faces, Dxt::Dxt1);
    city.files["EnvironmentGlass.dds"] = EncodeDdsCube(faces, Dxt::Dxt1);
    t["EnvironmentGlass.dds"] = city.files["EnvironmentGlass.dds"];  // the rails' material names it too
    city.files["Sun_halo01.dds"] = EncodeDds(Spot(128, 1, 0.8f, 0.5f, 1.2f), Dxt::Dxt5);
    city.files["WaterParticle.tga"] = EncodeTga(ParticleAtlas(0.8f, 0.9f, 1.0f));
    city.files["SmokeParticle.tga"] = EncodeTga(ParticleAtlas(0.6f, 0.6f, 0.62f));
    city.files["Light_halo01.png"] = EncodePng(Spot(64, 1, 0.95f, 0.8f, 2));
}

}  // namespace CityGen
