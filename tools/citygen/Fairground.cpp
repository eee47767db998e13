// The fairground in the west: circus tent, carousel with horses, Ferris wheel, the band's stage,
// the stalls and the places where people wait, ride or sell.

#include <cmath>
#include <cstdio>

#include "Layout.h"
#include "People.h"
#include "Shapes.h"

namespace CityGen {

namespace {

void AddCircus(City& city)
{
    const V3 at = kCircus;
    AddGeom(city.main, "Circus_tent_01", Translate(at),
            {Cylinder("Canvas", {0, 0, 0}, 14, 7, 12), Cone("Canvas", {0, 0, 7}, 14.5f, 9, 12),
             // The entrance towards the ticket booth: a porch with a dark opening.
             Box("Paint_black", {0, -14.3f, 1.6f}, {1.6f, 0.35f, 1.6f}), Box("Awning", {0, -14.2f, 3.6f}, {2.4f, 0.7f, 0.3f})});
    AddGeom(city.main, "Flags_circus_pole_01", Translate(Add(at, {0, 0, 16})), {Cylinder("Metal", {0, 0, 0}, 0.08f, 4, 4)});
    // Modelled 4 times smaller and scaled up by its object: the tuned waves (3 a unit of the model
    // along x, 0.04 high) then make one and a half waves of 0.16 m along its 2 m.
    constexpr float kFlagScale = 4;
    AddGeom(city.main, "Flags_circus_01", Multiply(Scale(kFlagScale), Translate(Add(at, {0, 0, 19.2f}))),
            {FlagCloth("Flag_circus_01", 2.0f / kFlagScale, 0.6f / kFlagScale, 16)});
    AddDummy(city.main, "Dummy_music_circus_01", Add(at, {0, 0, 4}));
    AddGeom(city.main, "Ticketbooth_01", Translate(Add(at, {0, -20, 0})), House("Plaster", "Roof", 1.5f, 1.5f, 2.5f));
    AddDummy(city.main, "Unit_ticketbooth_position_01", Add(at, {0, -22, 0}));
}

void AddCarousel(City& city)
{
    const V3 at = Add(kCircus, {5, -40, 0});
    city.main.AddGeomObject(Geom("Carousel_01", "", Translate(at),
                                 {Cylinder("Wood", {0, 0, 0}, 7, 0.5f, 12), Cylinder("Metal", {0, 0, 0.5f}, 0.4f, 5, 6)}));
    AddSpinning(city.main, "Carousel_rotation_01_export", Add(at, {0, 0, 0.5f}),
                {Cylinder("Wood", {0, 0, 0}, 6.5f, 0.2f, 12), Cone("Awning", {0, 0, 4.8f}, 7.5f, 2.5f, 12)}, 12000);
    for (int horse = 1; horse <= 8; ++horse) {
        const float a = 2 * kPi * float(horse - 1) / 8;
        const V3 place = {5 * std::cos(a), 5 * std::sin(a), 0.2f};
        AddGeom(city.main, Numbered("Carousel_horse", horse), Place(place, a + kPi / 2),
                {Box("Paint_white", {0, 0, 1.0f}, {0.7f, 0.2f, 0.3f}), Box("Paint_white", {0.7f, 0, 1.5f}, {0.2f, 0.15f, 0.3f}),
                 Cylinder("Metal", {0, 0, 0}, 0.04f, 4.5f, 4)},
                "Carousel_rotation_01_export");
        AddDummy(city.main, Numbered("Carousel_child_position", horse), {place[0], place[1], 1.4f}, "Carousel_rotation_01_export");
    }
}

// The wheel in its own plane (local x-y, the axle along local z): two rims of girders, spokes from
// the hub to each, and cross bars joining the rims where the cabins hang.
MeshDesc FerrisWheel(float radius)
{
    constexpr int kSegments = 16;
    constexpr float kRimApart = 0.6f;
    // Girders and spokes leave out their ends, which meet their neighbours or the hub.
    constexpr unsigned kSides = kMinusY | kPlusX | kPlusY | kMinusX;
    MeshDesc wheel = Cylinder("Metal", {0, 0, -kRimApart - 0.3f}, 0.7f, 2 * kRimApart + 0.6f, 8);
    const float chord = 2 * radius * std::sin(kPi / kSegments);
    for (int i = 0; i < kSegments; ++i) {
        const float a = 2 * kPi * float(i) / kSegments, middle = a + kPi / kSegments;
        const V3 along = {std::cos(middle), std::sin(middle), 0};
        const float inner = radius * std::cos(kPi / kSegments);
        for (float side : {-kRimApart, kRimApart}) {
            // The girder along the rim, turned about the axle to run between two corners.
            Append(wheel, Transformed(Box("Metal", {0, 0, 0}, {0.15f, chord / 2 + 0.1f, 0.15f}, 4, kPlusX | kMinusX | kTop | kBottom),
                                      Multiply(RotateZ(middle), Translate(Add(Mul(along, inner), {0, 0, side})))));
            if (i % 2 == 0) {
                const V3 spoke = {std::cos(a), std::sin(a), 0};
                Append(wheel, Transformed(Box("Metal", {0, 0, 0}, {radius / 2, 0.05f, 0.05f}, 4, kPlusY | kMinusY | kTop | kBottom),
                                          Multiply(RotateZ(a), Translate(Add(Mul(spoke, radius / 2), {0, 0, side})))));
            }
        }
        if (i % 2 == 0) {
            const V3 corner = {radius * std::cos(a), radius * std::sin(a), 0};
            Append(wheel, Box("Metal", corner, {0.08f, 0.08f, kRimApart + 0.15f}, 4, kSides));
        }
    }
    return wheel;
}

void AddFerrisWheel(City& city)
{
    const V3 at = Add(kCircus, {-15, 20, 0});
    constexpr float kHub = 15.5f, kRadius = 12;
    // Two A-frames on either side of the wheel, from feet apart on the ground up to the axle.
    MeshDesc frame = Box("Bump_Metal_01", {0, 0, kHub}, {0.25f, 2.2f, 0.25f});
    const float leg = std::hypot(6.0f, kHub), tilt = std::atan2(6.0f, kHub);
    for (float y : {-2.0f, 2.0f})
        for (float side : {-1.0f, 1.0f})
            Append(frame, Transformed(Box("Bump_Metal_01", {0, 0, 0}, {0.25f, 0.25f, leg / 2}, 4, kMinusY | kPlusX | kPlusY | kMinusX),
                                      Multiply(RotateY(-side * tilt), Translate({side * 3, y, kHub / 2}))));
    AddGeom(city.main, "Ferris_wheel_01", Translate(at), {frame});
    // The wheel turns about the axle (local z turned to point along y).
    const Matrix4 axle = RotateX(-kPi / 2);
    GeomObjectDesc wheel = Geom("Ferris_wheel_rotation_01", "", Multiply(axle, Translate(Add(at, {0, 0, kHub}))), {FerrisWheel(kRadius)});
    wheel.object.keys.clear();
    for (int quarter = 0; quarter <= 4; ++quarter)
        wheel.object.keys.push_back({15000 * quarter, Multiply(Multiply(RotateZ(kPi / 2 * float(quarter)), axle), Translate(Add(at, {0, 0, kHub})))});
    wheel.object.animTimeEnd = 60000;
    city.main.AddGeomObject(wheel);
    for (int cab = 1; cab <= 8; ++cab) {
        const float a = 2 * kPi * float(cab - 1) / 8;
        const std::string name = Numbered("Ferris_wheel_cab_rotation", cab);
        // A cabin hanging from its bar (the cabin's +y points down, as the wheel's does at rest): a
        // roof, a band of windows round it and the body; the rider sits inside. The faces where the
        // parts meet are left out.
        AddGeom(city.main, name, Translate({kRadius * std::cos(a), kRadius * std::sin(a), 0}),
                {Box("Metal", {0, 0.35f, 0}, {0.05f, 0.35f, 0.05f}, 4, kPlusX | kMinusX | kTop | kBottom),
                 Box("Paint_white", {0, 0.75f, 0}, {1.1f, 0.1f, 1.0f}, 4, kAllFaces & ~kPlusY),
                 Box("Paint_black", {0, 1.15f, 0}, {1.01f, 0.3f, 0.91f}, 4, kPlusX | kMinusX | kTop | kBottom),
                 Box(cab % 2 ? "Paint_red" : "Paint_blue", {0, 1.7f, 0}, {1, 0.45f, 0.9f}, 4, kAllFaces & ~kMinusY)},
                "Ferris_wheel_rotation_01");
        char position[64];
        std::snprintf(position, sizeof position, "Ferris_wheel_cab_position_%02d", cab);
        AddDummy(city.main, position, {0, 1.5f, 0}, name);
    }
}

void AddStage(City& city)
{
    const V3 at = kStage;
    AddGeom(city.main, "Stage_01", Translate(at),
            {Box("Wood", {0, 0, 0.6f}, {8, 5, 0.6f}), Box("Canvas", {0, 5, 4}, {8, 0.2f, 4}), Box("Awning", {0, 1, 8}, {8.5f, 4.5f, 0.2f})});
    AddDummy(city.main, "Dummy_music_stage_01", Add(at, {0, 0, 3}));
    AddBand(city, Add(at, {0, 1, 1.2f}));
}

void AddStalls(City& city)
{
    const struct {
        const char* stall;
        const char* position;
        V3 at;
    } stalls[] = {
        {"Icetruck_01", "Unit_icetruck_position_01", Add(kCircus, {30, -10, 0})},
        {"Bakerystall_01", "Unit_backerystall_position_01", Add(kCircus, {30, 5, 0})},
        {"Tacotruck_01", "Unit_tacotruck_position_01", Add(kStage, {20, -10, 0})},
        {"Coffeecar_01", "Unit_coffeecar_sit_position_01", Add(kClockTower, {14, -16, 0})},
    };
    for (const auto& stall : stalls) {
        AddGeom(city.main, stall.stall, Translate(stall.at),
                {Box("Paint_white", {0, 0, 1.2f}, {2, 1.2f, 1.2f}), Box("Awning", {0, -1.6f, 2.5f}, {2.2f, 0.5f, 0.08f})});
        AddDummy(city.main, stall.position, Add(stall.at, {0, -2.2f, 0}));
    }
}

}  // namespace

void AddFairground(City& city)
{
    AddCircus(city);
    AddCarousel(city);
    AddFerrisWheel(city);
    AddStage(city);
    AddStalls(city);
}

}  // namespace CityGen
