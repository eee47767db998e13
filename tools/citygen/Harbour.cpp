// The harbour: quay, pier, lighthouse, harbour flags, beach umbrellas, the shore's sound places
// and the centre of the boats' arcs.

#include <cmath>

#include "Layout.h"
#include "Shapes.h"

namespace CityGen {

namespace {

// The quay's top stands a step above the town's ground it reaches over: level with it, the two
// surfaces would fight for the same depth and the grass would show through in streaks.
constexpr float kQuayTop = kCityLevel + 0.3f;
constexpr float kQuayBottom = -1.5f;

// The lighthouse on its rock: a white tower with red bands and a red door, the gallery round the
// lamp room with its railing, the lamp room's frame and the red cap. Two meshes, white and
// red; the lamp and the crag under it are objects of their own.
std::vector<MeshDesc> Lighthouse()
{
    MeshDesc white = Cylinder("Paint_white", {0, 0, 2}, 2.5f, 18, 10);
    MeshDesc red = Cylinder("Paint_red", {0, 0, 7}, 2.53f, 2.5f, 10);
    Append(red, Cylinder("Paint_red", {0, 0, 13}, 2.53f, 2.5f, 10));
    Append(red, Box("Paint_red", {-2.5f, 0, 3.1f}, {0.1f, 0.6f, 1.1f}));
    // The gallery: a deck wider than the tower, posts and a top rail round it.
    constexpr float kDeck = 20, kRail = 3.25f;
    constexpr int kPosts = 12;
    Append(red, Cylinder("Paint_red", {0, 0, kDeck}, 3.4f, 0.25f, kPosts));
    for (int i = 0; i < kPosts; ++i) {
        const float a = 2 * kPi * float(i) / kPosts;
        Append(white, Box("Paint_white", {kRail * std::cos(a), kRail * std::sin(a), kDeck + 0.75f}, {0.04f, 0.04f, 0.5f}, 4,
                          kMinusY | kPlusX | kPlusY | kMinusX));
    }
    Append(white, Cylinder("Paint_white", {0, 0, kDeck + 1.1f}, kRail, 0.15f, kPosts, 4, 0));
    // The lamp room: a low wall, the frame round the lamp's glass, the cap and its vent.
    Append(red, Cylinder("Paint_red", {0, 0, kDeck + 0.25f}, 1.95f, 0.75f, 8));
    for (int i = 0; i < 8; ++i) {
        const float a = 2 * kPi * (float(i) + 0.5f) / 8;
        Append(red, Transformed(Box("Paint_red", {0, 0, 0}, {0.06f, 0.06f, 1.5f}, 4, kMinusY | kPlusX | kPlusY | kMinusX), Place({1.88f * std::cos(a), 1.88f * std::sin(a), 22.5f}, a)));
    }
    Append(red, Cone("Paint_red", {0, 0, 24}, 2.4f, 2.2f, 8));
    Append(red, Cylinder("Paint_red", {0, 0, 26}, 0.25f, 0.8f, 6));
    return {white, red};
}


// Vertex colours for the rocks' multimaterial: the alpha picks rock (1) or moss (0), moss on the
// faces that look up.
MeshDesc Mossy(MeshDesc mesh)
{
    mesh.vertexFormat |= ScenePack::kFvfDiffuse;
    for (PackWriter::Vertex& v : mesh.vertices)
        v.diffuse = v.normal[2] > 0.5f ? 0x20FFFFFFu : 0xFFFFFFFFu;
    return mesh;
}

// The lighthouse's crag: blocks of rock leaning every way, steep sides from the sea to the tower's
// foot (their tops at 1.4 to 3.2 m, the tower's own block at 2 m), moss on their tops. The sea
// hides their bottoms, so they have none.
MeshDesc LighthouseCrag()
{
    constexpr unsigned kAbove = kAllFaces & ~kBottom;
    const struct {
        V3 at, half;
        float yaw, lean;
    } kBlocks[] = {
        {{0, 0, -1}, {5.2f, 4.6f, 3}, 0.3f, 0},           {{4.6f, 3.4f, -1.6f}, {3, 2.4f, 3}, 0.9f, 0.22f},
        {{-4.8f, 2.2f, -1.5f}, {2.6f, 3.2f, 3.8f}, -0.4f, -0.18f}, {{1.5f, -5.2f, -1.8f}, {3.4f, 2, 3.2f}, 1.4f, 0.15f},
        {{-3.2f, -4.2f, -2}, {2.2f, 2.4f, 3.4f}, 2.2f, -0.25f},    {{6.8f, -2.4f, -2.2f}, {2, 1.6f, 2.8f}, 0.5f, 0.3f},
        {{-1.2f, 6, -2.1f}, {2.4f, 1.8f, 3.2f}, -1.1f, 0.2f},
    };
    MeshDesc crag;
    for (const auto& b : kBlocks) {
        MeshDesc block = Transformed(Box("Cliffs_01", {0, 0, 0}, b.half, 4, kAbove),
                                 Multiply(Multiply(RotateX(b.lean), RotateZ(b.yaw)), Translate(b.at)));
        if (crag.vertices.empty())
            crag = std::move(block);
        else
            Append(crag, block);
    }
    return Mossy(crag);
}

}  // namespace

void AddHarbour(City& city)
{
    const V3 quay = kHarbour;
    AddGeom(city.main, "Harbour_01", Translate(quay),
            {Box("Multi_Quay_01", {0, 0, (kQuayTop + kQuayBottom) / 2}, {8, 40, (kQuayTop - kQuayBottom) / 2})});
    AddGeom(city.main, "Pier_01", Translate(Add(quay, {8, 0, 0})),
            {Box("Wood", {30, 0, 2.2f}, {30, 2.5f, 0.2f}), Box("Wood", {58, 0, 2.2f}, {2.5f, 10, 0.2f}),
             Cylinder("Wood", {15, -2.3f, -3}, 0.25f, 5, 4), Cylinder("Wood", {15, 2.3f, -3}, 0.25f, 5, 4),
             Cylinder("Wood", {40, -2.3f, -3}, 0.25f, 5, 4), Cylinder("Wood", {40, 2.3f, -3}, 0.25f, 5, 4)});
    // Flags on the quay, moved by the leaves effect.
    AddGeom(city.main, "Flags_pole_01", Translate(Add(quay, {4, -30, kQuayTop})), {Cylinder("Metal", {0, 0, 0}, 0.08f, 8, 4)});
    // The cloth is modelled 16 times smaller and scaled up by its object: the tuned waves (20 a unit
    // of the model along x, 0.02 high) then make three waves of 0.3 m along its 2.4 m.
    constexpr float kFlagScale = 16;
    AddGeom(city.main, "Flags_01", Multiply(Scale(kFlagScale), Translate(Add(quay, {4, -30, 19}))),
            {FlagCloth("Flag_01", 2.4f / kFlagScale, 0.8f / kFlagScale, 24)});

    const V3 light = kLighthouse;
    AddGeom(city.main, "Lighthouse_01", Translate(light), Lighthouse());
    AddGeom(city.main, "Lighthouse_lamp_01", Translate(light), {Cylinder("Lighthouse_lamp_01", {0, 0, 21}, 1.8f, 3, 8)});
    // Drawn in the view too, and mirrored as the lighthouse is (an "Abovewater_" object would only be mirrored).
    AddGeom(city.main, "Lighthouse_rocks_01", Translate(light), {LighthouseCrag()});

    for (int i = 1; i <= 6; ++i) {
        const V3 at = {95.0f + 12.0f * float(i % 3), -76.0f - 7.0f * float(i / 3), 0};
        const V3 ground = {at[0], at[1], GroundHeight(at[0], at[1])};
        AddGeom(city.main, Numbered("Beach_umbrella", i), Translate(ground),
                {Cylinder("Wood", {0, 0, 0}, 0.05f, 2.2f, 4), Cone(i % 2 ? "Canvas" : "Awning", {0, 0, 2.0f}, 1.6f, 0.6f, 6)});
    }
    // Rocks at the water's edge, mirrored by the sea.
    AddGeom(city.main, "Abovewater_rocks_01", Translate({125, -80, 0}),
            {Mossy(Box("Cliffs_01", {0, 0, 0.5f}, {4, 3, 2})), Mossy(Box("Cliffs_01", {6, 3, 0.2f}, {2.5f, 2, 1.4f}))});

    AddDummy(city.main, "Dummy_sound_seashore_01", {112, -40, 1});
    AddDummy(city.main, "Dummy_sound_seashore_02", {60, -75, 1});
    AddDummy(city.main, "Boats_center_01", Sub(kBoatArcCentre, kBoatArcOffset));
}

}  // namespace CityGen
