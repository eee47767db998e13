#include "Trees.h"

#include <algorithm>
#include <cmath>

namespace CityGen {

namespace {

constexpr int kCellWidth = 128, kCellHeight = 256;
// The card is a little larger than the tree, so that the crown's soft edge fits on it.
constexpr float kCardMargin = 1.08f;

float TreeSmoothStep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The crown's half-width at height z (0 outside it).
float CrownHalfWidth(const TreeShape& shape, float z)
{
    float widest = 0;
    for (size_t k = 0; k + 1 < shape.outline.size(); ++k) {
        const auto& p = shape.outline[k];
        const auto& q = shape.outline[k + 1];
        if (q[0] > p[0] && z >= p[0] && z <= q[0])
            widest = std::max(widest, p[1] + (q[1] - p[1]) * (z - p[0]) / (q[0] - p[0]));
    }
    return widest;
}

TreeKind CellKind(int cell) { return cell == 3 ? TreeKind::Pine : TreeKind(cell); }

// The card's picture of the kind, the tree standing at the bottom middle of the cell.
uint32_t CardTexel(TreeKind kind, int cell, float s, float t)
{
    const TreeShape& shape = ShapeOf(kind);
    const float width = 2 * shape.HalfWidth() * kCardMargin, height = shape.Height() * kCardMargin;
    const float x = (s - 0.5f) * width, z = (1 - t) * height;
    const auto seed = uint32_t(400 + 10 * cell);
    const float fine = TileNoise(s, t * 2, 16, seed), coarse = TileNoise(s, t * 2, 5, seed + 1);

    // The crown: leafy clumps at its edge, darker inside and underneath, lit from above and by the
    // low sun on one side.
    const float half = CrownHalfWidth(shape, z);
    const float crownBottom = shape.outline.front()[0];
    const float edge = half - std::abs(x) + 0.5f * (fine - 0.5f) + 0.4f * (coarse - 0.5f);
    const float bottomEdge = z - crownBottom + 0.4f * (fine - 0.5f);
    const float crown = half > 0 ? TreeSmoothStep(-0.1f, 0.25f, std::min(edge, bottomEdge + 0.3f)) : 0.0f;
    const float up = std::clamp((z - crownBottom) / (shape.Height() - crownBottom), 0.0f, 1.0f);
    // Pines and firs in tiers of boughs, birches in softer clumps.
    const float tiers = kind == TreeKind::Birch ? 0.0f : 0.25f * TreeSmoothStep(0.55f, 0.95f, std::fmod(z * 0.9f + 10, 1.0f));
    const float light = std::clamp(0.55f + 0.3f * up + 0.2f * x / std::max(half, 0.5f) + 0.35f * (fine - 0.5f) - tiers, 0.2f, 1.1f);
    const std::array<float, 3> leaf = kind == TreeKind::Birch ? std::array<float, 3>{0.26f, 0.34f, 0.1f}
                                                               : std::array<float, 3>{0.12f, 0.24f, 0.1f};

    // The trunk where the crown leaves it bare: rounded by shading across it.
    const float across = std::abs(x) / shape.trunkRadius;
    if (crown < 0.5f && across < 1 && z < shape.trunkHeight) {
        const float round = 1 - 0.45f * across * across;
        if (kind == TreeKind::Birch) {
            const bool fleck = TileNoise(s * 4, t * 8, 32, seed + 2) > 0.68f;
            const float w = (fleck ? 0.25f : 0.82f) * round;
            return Argb(w, w * 0.98f, w * 0.92f);
        }
        return Argb(0.3f * round, 0.2f * round, 0.13f * round);
    }
    return Argb(leaf[0] * light * 1.1f, leaf[1] * light, leaf[2] * light * 0.9f, crown);
}

}  // namespace

float TreeShape::HalfWidth() const
{
    float widest = trunkRadius;
    for (const auto& point : outline)
        widest = std::max(widest, point[1]);
    return widest;
}

const TreeShape& ShapeOf(TreeKind kind)
{
    // A pine: one tall cone over a long bare trunk; a fir: two tiers low down; a birch: a rounded
    // crown on a white trunk.
    static const TreeShape kShapes[kTreeKinds] = {
        {0.3f, 4, {{3, 0}, {3, 2.5f}, {11, 0}}},
        {0.25f, 2, {{1.5f, 0}, {1.5f, 2.2f}, {4, 1.0f}, {4, 1.6f}, {7.5f, 0}}},
        {0.2f, 5, {{3.8f, 0}, {5, 2}, {6.8f, 2}, {8.5f, 0}}},
    };
    return kShapes[int(kind)];
}

std::vector<MeshDesc> TreeTrunk(TreeKind kind)
{
    const TreeShape& shape = ShapeOf(kind);
    return {Cylinder(kind == TreeKind::Birch ? "Paint_white" : "Wood", {0, 0, 0}, shape.trunkRadius, shape.trunkHeight, 4, 4, 0)};
}

std::vector<MeshDesc> TreeCrown(TreeKind kind)
{
    return {Lathe("Leaves_01", {0, 0, 0}, ShapeOf(kind).outline, kind == TreeKind::Birch ? 7 : 6)};
}

Image TreeCardAtlas()
{
    Image atlas{kTreeCardCells * kCellWidth, kCellHeight, std::vector<uint32_t>(size_t(kTreeCardCells) * kCellWidth * kCellHeight)};
    for (int cell = 0; cell < kTreeCardCells; ++cell)
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x) {
                const float s = (float(x) + 0.5f) / kCellWidth, t = (float(y) + 0.5f) / kCellHeight;
                // Clear texels keep the crown's colour, so that filtering does not darken its edge.
                atlas.pixels[size_t(y) * kTreeCardCells * kCellWidth + size_t(cell * kCellWidth + x)] =
                    CardTexel(CellKind(cell), cell, s, t);
            }
    return atlas;
}

MeshDesc TreeCard(TreeKind kind, float scale, int variant)
{
    const TreeShape& shape = ShapeOf(kind);
    const float half = shape.HalfWidth() * kCardMargin * scale, height = shape.Height() * kCardMargin * scale;
    const int cell = kind == TreeKind::Pine && variant % 2 ? 3 : int(kind);
    const float u0 = float(cell) / kTreeCardCells, u1 = float(cell + 1) / kTreeCardCells;
    MeshDesc card{.material = "Tree_card_01", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    // Sunk a little into the ground, so that no gap shows under the trunk on a slope.
    constexpr float kSink = 0.4f;
    AddPanel(card, {-half, 0, -kSink}, {half, 0, -kSink}, {half, 0, height - kSink}, {-half, 0, height - kSink}, u0, 0, u1, 1);
    return card;
}

}  // namespace CityGen
