// Car models for the traffic: each a front-axle root "<M>_FA" with the body "<M>", the rear axle
// "<M>_RA", four wheels, glass, lights, blob shadow, rear-light halos and the driver's seat.
// Local x points forward, z up; the traffic clones them.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Layout.h"
#include "Shapes.h"

namespace CityGen {

namespace {

struct CarModel {
    const char* name;
    const char* paint;
    float length;     // bumper to bumper
    float wheelbase;  // front to rear axle
    float height;
    const char* driver;  // name of the driver's seat dummy
};

const CarModel kModels[] = {
    {"Sedan_01_01", "Paint_red", 4.4f, 2.6f, 1.4f, "Sedan_01_01_driver_position"},
    {"Sedan_01_02", "Paint_blue", 4.4f, 2.6f, 1.4f, "Sedan_01_02_driver_position"},
    {"Sedan_02_01", "Paint_white", 4.2f, 2.5f, 1.5f, "Sedan_02_01_driver_position"},
    {"Sedan_02_02", "Paint_green", 4.2f, 2.5f, 1.5f, "Sedan_02_02_driver_position"},
    {"Pickup_01_01", "Paint_yellow", 5.0f, 3.0f, 1.7f, "Pickup_01_01_driver_position"},
    {"Pickup_03_02", "Paint_red", 7.0f, 4.2f, 2.6f, "Pickup_03_02_driver_position"},  // the fire truck
    {"Police_01_01", "Paint_white", 4.6f, 2.7f, 1.5f, "Police_01_01_driver_01_01_position"},
    {"Bus_01_01", "Paint_yellow", 10.0f, 6.0f, 3.0f, "Bus_01_01_driver_position"},
};

// Bigger wheels under the heavy vehicles.
float WheelRadius(const CarModel& model) { return model.height > 2.5f ? 0.5f : model.height > 1.6f ? 0.42f : 0.36f; }

bool Is(const CarModel& model, const char* kind) { return std::string(model.name).rfind(kind, 0) == 0; }

// The lamps' flat colours in the lamp picture (CarLamps.dds): a quarter each.
constexpr float kWhiteLamp[2] = {0.25f, 0.25f}, kRedLamp[2] = {0.75f, 0.25f}, kBlueLamp[2] = {0.25f, 0.75f},
                kAmberLamp[2] = {0.75f, 0.75f};

// A lamp: the faces given of a box on one of the lamp picture's colours.
MeshDesc Lamp(const float colour[2], const V3& at, const V3& half, unsigned faces)
{
    return Painted(Box("Car_light_01", at, half, 4, faces), colour[0], colour[1]);
}

// The sides of a box, without its top and bottom.
constexpr unsigned kSides = kMinusY | kPlusX | kPlusY | kMinusX;

// Where a model's parts lie: the lower body from the floor to the belt line, the cabin (windows
// under a roof) from the belt line to the roof, over cabinX +- cabinHalf.
struct Outline {
    float middle, half, width;  // body centre along x, half length, half width
    float floor, belt, roof, roofBand = 0.12f;
    float cabinX, cabinHalf;
    float lampZ;

    explicit Outline(const CarModel& model)
        : middle(-model.wheelbase / 2), half(model.length / 2), width(Is(model, "Bus") ? 1.2f : 0.9f),
          // The body rides above the wheels' middles, so that the wheels show below it.
          floor(WheelRadius(model) * 1.2f), belt(0.2f + model.height * 0.6f), roof(0.2f + model.height),
          cabinX(middle - 0.3f), cabinHalf(half * 0.5f), lampZ(floor + 0.35f)
    {
        if (Is(model, "Bus")) {
            belt = 0.3f + model.height * 0.45f, roof = 0.3f + model.height * 0.9f, roofBand = 0.4f;
            cabinX = middle, cabinHalf = half - 0.02f;
        } else if (Is(model, "Pickup")) {
            cabinX = middle + half * 0.55f, cabinHalf = half * 0.3f;
        }
    }
    float WindowTop() const { return roof - roofBand; }
    float WindowMiddle() const { return (belt + WindowTop()) / 2; }
    float WindowHalf() const { return (WindowTop() - belt) / 2; }
};

// The cabin: dark windows between body-coloured pillars under the roof; the glass lies over them.
void AddCabin(const CarModel& model, const Outline& o, MeshDesc& paint, MeshDesc& dark)
{
    const float pillar = Is(model, "Bus") ? 0.07f : 0.08f;
    Append(paint, Box(model.paint, {o.cabinX, 0, (o.WindowTop() + o.roof) / 2}, {o.cabinHalf, o.width - 0.05f, (o.roof - o.WindowTop()) / 2}, 4,
                      kAllFaces & ~kBottom));
    Append(dark, Box("Paint_black", {o.cabinX, 0, o.WindowMiddle()}, {o.cabinHalf - 0.02f, o.width - 0.08f, o.WindowHalf()}, 4, kSides));
    // Pillars at the corners and between the side windows, about a window's width apart.
    const int bays = std::max(2, int(std::round(o.cabinHalf * 2 / (Is(model, "Bus") ? 1.2f : 1.1f))));
    for (int i = 0; i <= bays; ++i) {
        const float x = o.cabinX - o.cabinHalf + pillar + (2 * o.cabinHalf - 2 * pillar) * float(i) / float(bays);
        for (float side : {-1.0f, 1.0f})
            Append(paint, Box(model.paint, {x, side * (o.width - 0.06f), o.WindowMiddle()}, {pillar, 0.05f, o.WindowHalf()}, 4,
                              side > 0 ? kPlusY : kMinusY));
    }
}

// Shapes by kind: a sedan's cabin in the middle, a pickup's cab in front of an open bed, the fire
// engine's equipment body and ladder behind its cab, the bus's long window band; bumpers and a
// grille in black. Two meshes (paint, black), the fire engine's ladder a third.
std::vector<MeshDesc> Body(const CarModel& model)
{
    const Outline o(model);
    const bool bus = Is(model, "Bus"), fireEngine = std::string(model.name) == "Pickup_03_02";
    MeshDesc paint = Box(model.paint, {o.middle, 0, (o.floor + o.belt) / 2}, {o.half, o.width, (o.belt - o.floor) / 2}, 4, kAllFaces & ~kBottom);
    MeshDesc dark{.material = "Paint_black", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    AddCabin(model, o, paint, dark);
    const float front = o.middle + o.half, rear = o.middle - o.half;
    for (float end : {front, rear})
        Append(dark, Box("Paint_black", {end, 0, o.floor + 0.12f}, {0.08f, o.width + 0.02f, 0.12f}, 4, (end > o.middle ? kPlusX : kMinusX) | kTop));
    Append(dark, Box("Paint_black", {front + 0.01f, 0, (o.lampZ + o.belt) / 2}, {0.02f, o.width * 0.4f, (o.belt - o.lampZ) / 4}, 4, kPlusX));
    std::vector<MeshDesc> body;
    if (bus) {
        // The window band's ends are the windscreen and the rear window; the door is on the kerb
        // side (traffic keeps right).
        Append(dark, Box("Paint_black", {front - 1.3f, -o.width, (o.floor + o.WindowTop()) / 2}, {0.55f, 0.02f, (o.WindowTop() - o.floor) / 2}, 4, kMinusY));
    } else if (Is(model, "Pickup")) {
        const float bedHalf = (o.cabinX - o.cabinHalf - rear) / 2 - 0.05f, bedX = rear + bedHalf + 0.05f;
        if (fireEngine) {
            // The equipment body behind the cab, a bright band along its sides, the ladder on a rack
            // over it all.
            Append(paint, Box(model.paint, {bedX, 0, (o.belt + o.roof - 0.2f) / 2}, {bedHalf, o.width - 0.02f, (o.roof - 0.2f - o.belt) / 2}, 4,
                              kAllFaces & ~kBottom));
            MeshDesc metal = Box("Metal", {o.middle, 0, o.belt - 0.15f}, {o.half - 0.1f, o.width + 0.01f, 0.05f}, 4, kPlusY | kMinusY);
            const float ladderZ = o.roof + 0.06f, ladderHalf = o.half * 0.75f, ladderX = o.middle - o.half * 0.15f;
            for (float side : {-0.4f, 0.4f})
                Append(metal, Box("Metal", {ladderX, side, ladderZ}, {ladderHalf, 0.05f, 0.06f}, 4, kTop | kPlusY | kMinusY));
            for (int rung = 0; rung < 9; ++rung)
                Append(metal, Box("Metal", {ladderX - ladderHalf + 0.3f + (2 * ladderHalf - 0.6f) * float(rung) / 8, 0, ladderZ}, {0.04f, 0.4f, 0.03f}, 4, kTop));
            body.push_back(metal);
        } else {
            Append(dark, Box("Paint_black", {bedX, 0, o.belt + 0.02f}, {bedHalf, o.width - 0.1f, 0.03f}, 4, kTop));
            for (float side : {-1.0f, 1.0f})
                Append(paint, Box(model.paint, {bedX, side * (o.width - 0.05f), o.belt + 0.15f}, {bedHalf, 0.05f, 0.15f}, 4,
                                  kTop | kPlusY | kMinusY));
            Append(paint, Box(model.paint, {rear + 0.05f, 0, o.belt + 0.15f}, {0.05f, o.width, 0.15f}, 4, kTop | kPlusX | kMinusX));
        }
    }
    body.insert(body.begin(), {paint, dark});
    return body;
}

// Head lamps in white, rear lamps in red; the police car's and the fire engine's blue light bar,
// the bus's lit destination sign. One mesh on the lamp picture, lit whatever the light.
MeshDesc Lamps(const CarModel& model)
{
    const Outline o(model);
    const float front = o.middle + o.half + 0.02f, rear = o.middle - o.half - 0.02f, side = o.width - 0.28f;
    MeshDesc lamps = Lamp(kWhiteLamp, {front, side, o.lampZ}, {0.03f, 0.18f, 0.08f}, kPlusX);
    Append(lamps, Lamp(kWhiteLamp, {front, -side, o.lampZ}, {0.03f, 0.18f, 0.08f}, kPlusX));
    for (float s : {-1.0f, 1.0f}) {
        Append(lamps, Lamp(kRedLamp, {rear, s * side, o.lampZ}, {0.03f, 0.16f, 0.08f}, kMinusX));
        Append(lamps, Lamp(kAmberLamp, {front - 0.02f, s * (o.width - 0.04f), o.lampZ}, {0.06f, 0.03f, 0.05f}, kPlusX));
    }
    if (Is(model, "Police") || std::string(model.name) == "Pickup_03_02")
        Append(lamps, Lamp(kBlueLamp, {o.cabinX, 0, o.roof + 0.06f}, {0.15f, 0.55f, 0.06f}, kAllFaces & ~kBottom));
    if (Is(model, "Bus"))
        Append(lamps, Lamp(kAmberLamp, {front, 0, (o.WindowTop() + o.roof) / 2}, {0.02f, 0.7f, (o.roof - o.WindowTop()) / 2 - 0.02f}, kPlusX));
    return lamps;
}

void AddModel(City& city, const CarModel& model, float y)
{
    auto& pack = city.vehicles;
    const std::string m = model.name;
    const Outline o(model);
    const float rear = -model.wheelbase, half = o.half, middle = o.middle;
    // The models wait under the ground; the traffic places their clones.
    pack.AddGeomObject(Dummy(m + "_FA", "", Translate({-60, y, -20})));
    AddGeom(pack, m, PackWriter::Identity(), Body(model), m + "_FA");
    AddDummy(pack, m + "_RA", {rear, 0, 0}, m + "_FA");
    const struct {
        const char* suffix;
        float x, y;
    } wheels[] = {{"_wheel_FL", 0, 1}, {"_wheel_FR", 0, -1}, {"_wheel_RL", rear, 1}, {"_wheel_RR", rear, -1}};
    // The wheels stand a little out of the body's sides, where they catch the eye; their outer caps
    // turn outwards (the cylinder's top is the wheel's +y side).
    const float radius = WheelRadius(model), side = o.width - 0.06f;
    for (const auto& wheel : wheels)
        AddGeom(pack, m + wheel.suffix, Multiply(RotateX(-kPi / 2), Translate({wheel.x, wheel.y * side, radius})),
                {Cylinder("Paint_black", {0, 0, -0.14f}, radius, 0.28f, 6, 4, wheel.y > 0 ? kTop : kBottom)}, m + "_FA");
    // The glass over the dark windows, inside the pillars.
    AddGeom(pack, m + "_glass_01", PackWriter::Identity(),
            {Box("Car_glass_01", {o.cabinX, 0, o.WindowMiddle()}, {o.cabinHalf - 0.01f, o.width - 0.065f, o.WindowHalf()}, 4, kSides)}, m);
    AddGeom(pack, m + "_shadow_01", PackWriter::Identity(), {FlatQuad("BlobShadow_01", {middle, 0, 0.03f}, half + 0.3f, 1.2f)},
            m + "_FA");
    AddGeom(pack, m + "_light_01", PackWriter::Identity(), {Lamps(model)}, m);
    AddGeom(pack, m + "_beam_01", PackWriter::Identity(), {FlatQuad("Car_beam_01", {middle + half + 4, 0, 0.05f}, 4, 1.5f)}, m);
    for (int side = 1; side <= 2; ++side)
        AddGeom(pack, "bb2_" + m + "_Halo_back" + Numbered("", side).substr(1),
                Translate({middle - half - 0.05f, side == 1 ? o.width - 0.28f : 0.28f - o.width, o.lampZ}),
                {Sprite("Halo_red", {0, 0, 0}, 0.25f, 0.25f)}, m);
    for (int side = 1; side <= 2; ++side)
        AddGeom(pack, "bb2_" + m + "_Halo_front" + Numbered("", side).substr(1),
                Translate({middle + half + 0.05f, side == 1 ? o.width - 0.28f : 0.28f - o.width, o.lampZ}), {Sprite("Halo_yellow", {0, 0, 0}, 0.3f, 0.3f)}, m);
    AddDummy(pack, model.driver, {middle + 0.3f, 0.4f, 0.6f}, m);
}

}  // namespace

void AddCars(City& city)
{
    float y = 0;
    for (const CarModel& model : kModels) {
        AddModel(city, model, y);
        y += 12;
    }
    // The bus's passengers.
    for (int seat = 1; seat <= 3; ++seat)
        AddDummy(city.vehicles, Numbered("Bus_01_01_passenger_position", seat), {-1.5f - 2.2f * float(seat), -0.6f, 0.9f}, "Bus_01_01");
    // The police car's further seats.
    for (int seat = 2; seat <= 3; ++seat)
        AddDummy(city.vehicles, "Police_01_01_driver_01_0" + std::to_string(seat) + "_position", {-1.6f, seat == 2 ? -0.4f : 0.4f, 0.6f},
                 "Police_01_01");
}

}  // namespace CityGen
