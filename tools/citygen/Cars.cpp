// Car models for the traffic: each a front-axle root "<M>_FA" with the body "<M>", the rear axle
// "<M>_RA", four wheels, glass, lights, blob shadow, rear-light halos and the driver's seat.
// Local x points forward, z up; the traffic clones them.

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

// Shapes by kind: a sedan's cabin in the middle, a pickup's cab in front of an open bed, the fire
// engine's ladder, the police car's light bar, the bus's long box with a window band.
std::vector<MeshDesc> Body(const CarModel& model)
{
    const std::string m = model.name;
    const float half = model.length / 2, middle = -model.wheelbase / 2, h = model.height;
    // The body rides above the wheels' middles, so that the wheels show below it.
    const float floor = WheelRadius(model) * 1.2f, top = 0.2f + h * 0.6f;
    std::vector<MeshDesc> body = {Box(model.paint, {middle, 0, (floor + top) / 2}, {half, 0.9f, (top - floor) / 2})};
    if (m.rfind("Bus", 0) == 0) {
        body[0] = Box(model.paint, {middle, 0, (floor + 0.3f + h * 0.9f) / 2}, {half, 1.2f, (0.3f + h * 0.9f - floor) / 2});
        body.push_back(Box("Window_01", {middle, 0, 0.3f + h * 0.7f}, {half - 0.3f, 1.22f, h * 0.12f}));
    } else if (m.rfind("Pickup", 0) == 0) {
        body.push_back(Box(model.paint, {middle + half * 0.45f, 0, 0.2f + h * 0.8f}, {half * 0.3f, 0.85f, h * 0.2f}));
        body.push_back(Box("Paint_black", {middle - half * 0.4f, 0, 0.2f + h * 0.62f}, {half * 0.55f, 0.8f, 0.03f}));
        if (m == "Pickup_03_02")  // the fire engine's ladder on its back
            body.push_back(Box("Metal", {middle - half * 0.2f, 0, 0.3f + h * 0.7f}, {half * 0.75f, 0.35f, 0.08f}));
    } else {
        body.push_back(Box(model.paint, {middle - 0.3f, 0, 0.2f + h * 0.8f}, {half * 0.5f, 0.85f, h * 0.2f}));
        if (m.rfind("Police", 0) == 0)
            body.push_back(Box("Paint_blue", {middle - 0.3f, 0, 0.25f + h}, {0.2f, 0.6f, 0.06f}));
    }
    return body;
}

void AddModel(City& city, const CarModel& model, float y)
{
    auto& pack = city.vehicles;
    const std::string m = model.name;
    const float rear = -model.wheelbase, half = model.length / 2, middle = -model.wheelbase / 2;
    // The models wait under the ground; the traffic places their clones.
    pack.AddGeomObject(Dummy(m + "_FA", "", Translate({-60, y, -20})));
    AddGeom(pack, m, PackWriter::Identity(), Body(model), m + "_FA");
    AddDummy(pack, m + "_RA", {rear, 0, 0}, m + "_FA");
    const struct {
        const char* suffix;
        float x, y;
    } wheels[] = {{"_wheel_FL", 0, 1}, {"_wheel_FR", 0, -1}, {"_wheel_RL", rear, 1}, {"_wheel_RR", rear, -1}};
    // The wheels stand a little out of the body's sides, where they catch the eye.
    const float radius = WheelRadius(model), side = m.rfind("Bus", 0) == 0 ? 1.12f : 0.84f;
    for (const auto& wheel : wheels)
        AddGeom(pack, m + wheel.suffix, Multiply(RotateX(-kPi / 2), Translate({wheel.x, wheel.y * side, radius})),
                {Cylinder("Paint_black", {0, 0, -0.14f}, radius, 0.28f, 6)}, m + "_FA");
    AddGeom(pack, m + "_glass_01", PackWriter::Identity(),
            {Box("Car_glass_01", {middle - 0.3f, 0, 0.2f + model.height * 0.8f}, {half * 0.52f, 0.87f, model.height * 0.12f})}, m);
    AddGeom(pack, m + "_shadow_01", PackWriter::Identity(), {FlatQuad("BlobShadow_01", {middle, 0, 0.03f}, half + 0.3f, 1.2f)},
            m + "_FA");
    AddGeom(pack, m + "_light_01", PackWriter::Identity(),
            {Box("Car_light_01", {middle + half, 0.6f, 0.5f}, {0.03f, 0.2f, 0.1f}),
             Box("Car_light_01", {middle + half, -0.6f, 0.5f}, {0.03f, 0.2f, 0.1f})},
            m);
    AddGeom(pack, m + "_beam_01", PackWriter::Identity(), {FlatQuad("Car_beam_01", {middle + half + 4, 0, 0.05f}, 4, 1.5f)}, m);
    for (int side = 1; side <= 2; ++side)
        AddGeom(pack, "bb2_" + m + "_Halo_back" + Numbered("", side).substr(1),
                Translate({middle - half - 0.05f, side == 1 ? 0.65f : -0.65f, 0.55f}),
                {Sprite("Halo_red", {0, 0, 0}, 0.25f, 0.25f)}, m);
    for (int side = 1; side <= 2; ++side)
        AddGeom(pack, "bb2_" + m + "_Halo_front" + Numbered("", side).substr(1),
                Translate({middle + half + 0.05f, side == 1 ? 0.6f : -0.6f, 0.5f}), {Sprite("Halo_yellow", {0, 0, 0}, 0.3f, 0.3f)}, m);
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
