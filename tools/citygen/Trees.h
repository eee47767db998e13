#pragma once
// The city's trees: the near models (trunk and crown, each its own object for the object groups)
// and the pictures of the same trees on the far cards, so that a card reads as the tree it stands
// for. Sizes in metres at scale 1, the trunk's foot at the origin.

#include <array>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Images.h"

namespace CityGen {

enum class TreeKind { Pine, Fir, Birch };
constexpr int kTreeKinds = 3;

struct TreeShape {
    float trunkRadius, trunkHeight;
    // The crown's outline seen from the side: its half-width at heights (ascending); zero at the
    // ends for pointed tiers. Tiers follow one another upwards.
    std::vector<std::array<float, 2>> outline;
    float Height() const { return outline.back()[0]; }
    float HalfWidth() const;
};
const TreeShape& ShapeOf(TreeKind kind);

// The near model's trunk and crown meshes.
std::vector<MeshDesc> TreeTrunk(TreeKind kind);
std::vector<MeshDesc> TreeCrown(TreeKind kind);

// The cards' picture: one cell a kind (and a second pine), trunk and crown on clear ground with
// soft, leafy edges, lit as the near trees are at dusk.
constexpr int kTreeCardCells = 4;
Image TreeCardAtlas();
// A card of the kind at the scale, standing on its object's origin (local x-z plane), its cell of
// the atlas (variant picks between cells of the same kind).
MeshDesc TreeCard(TreeKind kind, float scale, int variant);

// Cards stand no nearer than this to any group camera's eye: nearer, a flat card shows for what it
// is, and the near trees are models.
constexpr float kImpostorNearDistance = 120;

}  // namespace CityGen
