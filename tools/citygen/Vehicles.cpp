// Boats, the plane, balloons and the helicopter: the vehicle groups' dummies with their models,
// and the paths they follow.

#include <cmath>
#include <cstdio>

#include "Layout.h"
#include "Shapes.h"

namespace CityGen {

namespace {

std::string PathMarker(int instance, const char* path)
{
    char name[48];
    std::snprintf(name, sizeof name, "Instance%03d#%s", instance, path);
    return name;
}

void AddBoats(City& city)
{
    // The templates sit on the sea in front of the harbour; their groups move them on their arcs.
    city.vehicles.AddGeomObject(Dummy("Dummy_Liner_01", "", Translate({300, -200, 0})));
    AddGeom(city.vehicles, "Boat_Liner_01", PackWriter::Identity(),
            {Box("Paint_white", {0, 0, 3}, {30, 5, 3}), Box("Paint_white", {0, 0, 8}, {16, 4, 2}),
             Cylinder("Paint_red", {-4, 0, 10}, 1.5f, 6, 6)},
            "Dummy_Liner_01");
    AddGeom(city.vehicles, "Boat_Liner_01_glass", PackWriter::Identity(), {Box("Glass_01", {0, 0, 8}, {16.1f, 4.1f, 0.6f})},
            "Dummy_Liner_01");
    for (int yacht = 1; yacht <= 2; ++yacht) {
        const std::string root = Numbered("Dummy_Yacht", yacht);
        city.vehicles.AddGeomObject(Dummy(root, "", Translate({250.0f + 30 * float(yacht), -150, 0})));
        AddGeom(city.vehicles, Numbered("Boat_Yacht", yacht), PackWriter::Identity(),
                {Box("Paint_white", {0, 0, 0.6f}, {5, 1.5f, 0.8f}), Cylinder("Metal", {0.5f, 0, 1.4f}, 0.08f, 9, 4)}, root);
        AddGeom(city.vehicles, Numbered("Boat_Yacht", yacht) + "_sails", PackWriter::Identity(),
                {Sprite("Paint_white", {-1.5f, 0, 5.5f}, 1.8f, 3.5f)}, root);
    }
    city.vehicles.AddGeomObject(Dummy("Dummy_Boat_01", "", Translate({140, 20, 0})));
    AddGeom(city.vehicles, "Boat_Motor_01", PackWriter::Identity(),
            {Box("Paint_red", {0, 0, 0.4f}, {2.5f, 1, 0.5f}), Box("Paint_white", {-0.5f, 0, 1.1f}, {0.8f, 0.8f, 0.3f})},
            "Dummy_Boat_01");
    AddGeom(city.vehicles, "Boat_glass_01", PackWriter::Identity(), {Box("Glass_01", {-0.2f, 0, 1.5f}, {0.1f, 0.7f, 0.25f})},
            "Dummy_Boat_01");
    AddDummy(city.vehicles, "Boat_Motor_01_driver_position_01", {-0.8f, 0, 0.7f}, "Dummy_Boat_01");
    AddDummy(city.vehicles, "Boat_Motor_01_passenger_position_01", {-1.8f, 0, 0.7f}, "Dummy_Boat_01");
    // The wake's emitter throws spray along its x axis: astern and a little up.
    city.vehicles.AddGeomObject(Dummy("Boat_emitter_01", "Dummy_Boat_01",
                                      Multiply(Multiply(RotateY(-0.25f), RotateZ(kPi)), Translate({-2.6f, 0, 0.2f}))));
    // The motor boat runs out from the pier along the coast (an open path).
    const V3 boatPath[] = {{175, 40, 0}, {190, 0, 0}, {185, -60, 0}, {160, -110, 0}, {100, -130, 0}, {20, -120, 0}};
    for (int i = 0; i < 6; ++i)
        AddDummy(city.vehicles, PathMarker(i + 1, "Boat_path_01"), boatPath[i]);
}

void AddPlane(City& city)
{
    city.vehicles.AddGeomObject(Dummy("Dummy_Plane_01", "", Translate({0, 0, 150})));
    AddGeom(city.vehicles, "Plane_01", PackWriter::Identity(),
            {Box("Paint_yellow", {0, 0, 0}, {3, 0.5f, 0.5f}), Box("Paint_yellow", {0.5f, 0, 0.3f}, {0.6f, 4.5f, 0.06f}),
             Box("Paint_yellow", {-2.7f, 0, 0.6f}, {0.3f, 0.05f, 0.6f})},
            "Dummy_Plane_01");
    AddSpinning(city.vehicles, "Plane_rotation_01", {3.1f, 0, 0}, {Box("Metal", {0, 0, 0}, {0.05f, 0.1f, 0.9f})}, 200,
                "Dummy_Plane_01", RotateY(kPi / 2));
    // A closed loop over the city and the bay.
    for (int i = 0; i < 8; ++i) {
        const float a = 2 * kPi * float(i) / 8;
        AddDummy(city.vehicles, PathMarker(i + 1, "Plane_path_01"), {-60 + 260 * std::cos(a), 80 + 200 * std::sin(a), 140});
    }
}

// Static groups: models "Dummy_<kind>_N" that the groups show at "...position..." places.
void AddStaticGroups(City& city)
{
    auto& pack = city.vehiclesAdd;
    // Moored yachts: each at its own berth along the quay, on the water.
    const char* hulls[] = {"Paint_blue", "Paint_white", "Paint_red"};
    for (int n = 1; n <= 3; ++n) {
        const std::string model = "Dummy_Yacht_static_" + std::to_string(n);
        pack.AddGeomObject(Dummy(model, "", Translate({0, 0, -30})));
        AddGeom(pack, Numbered("Boat_Yacht_static", n), PackWriter::Identity(),
                {Box(hulls[n - 1], {0, 0, 0.6f}, {4, 1.3f, 0.7f}), Cylinder("Metal", {0.5f, 0, 1.3f}, 0.07f, 7, 4)}, model);
        AddDummy(pack, model + "_position", {150, 55.0f - 12 * float(n - 1), 0});
    }
    // Nine balloons share seven places in the sky.
    for (int n = 1; n <= 9; ++n) {
        const std::string model = "Dummy_Balloon_" + std::to_string(n);
        const char* cloth = n % 3 == 0 ? "Flag_01" : n % 2 ? "Canvas" : "Awning";
        pack.AddGeomObject(Dummy(model, "", Translate({0, 0, -30})));
        AddGeom(pack, Numbered("Balloon", n), PackWriter::Identity(),
                {Cylinder(cloth, {0, 0, 6}, 5, 6, 8), Cone(cloth, {0, 0, 12}, 5, 4, 8),
                 Transformed(Cone(cloth, {0, 0, 0}, 5, 4, 8), Multiply(RotateX(kPi), Translate({0, 0, 6}))),
                 Box("Wood", {0, 0, 0.5f}, {0.8f, 0.8f, 0.5f})},
                model);
    }
    for (int n = 1; n <= 7; ++n) {
        const float a = 2 * kPi * float(n) / 7;
        AddDummy(pack, "Dummy_Balloon_position_" + std::to_string(n),
                 {-90 + 170 * std::cos(a), 90 + 150 * std::sin(a), 85.0f + 6 * float(n)});
    }
    pack.AddGeomObject(Dummy("Dummy_helicopter_1", "", Translate({0, 0, -30})));
    // The helicopter: a rounded cabin (its nose along +x) with dark windows, the tail boom with its
    // fin and tail rotor, skids on struts, the mast; the main rotor's four blades turn on it.
    const Matrix4 lengthwise = Multiply(RotateY(kPi / 2), Translate({0, 0, 1.3f}));
    MeshDesc cabin = Transformed(Lathe("Paint_blue", {0, 0, 0}, {{-2.2f, 0}, {-1.8f, 0.8f}, {-0.8f, 1.05f}, {1.2f, 1.0f}, {2.0f, 0.65f}, {2.5f, 0}}, 8),
                                 lengthwise);
    Append(cabin, Box("Paint_blue", {-4.2f, 0, 1.75f}, {2.3f, 0.14f, 0.18f}));
    Append(cabin, Box("Paint_blue", {-6.3f, 0, 2.4f}, {0.4f, 0.06f, 0.75f}));
    Append(cabin, Box("Paint_blue", {-6.1f, 0, 1.75f}, {0.3f, 0.9f, 0.05f}));
    MeshDesc windows = Transformed(Lathe("Paint_black", {0, 0, 0}, {{1.25f, 1.02f}, {2.02f, 0.68f}, {2.3f, 0.3f}}, 8), lengthwise);
    MeshDesc metal = Box("Metal", {0, -0.85f, 0.1f}, {1.9f, 0.08f, 0.08f});
    Append(metal, Box("Metal", {0, 0.85f, 0.1f}, {1.9f, 0.08f, 0.08f}));
    for (float x : {-0.9f, 0.9f})
        for (float y : {-0.75f, 0.75f})
            Append(metal, Box("Metal", {x, y, 0.35f}, {0.05f, 0.05f, 0.3f}));
    Append(metal, Cylinder("Metal", {0, 0, 2.2f}, 0.15f, 0.25f, 6));
    Append(metal, Box("Metal", {-6.3f, 0.1f, 2.5f}, {0.06f, 0.02f, 0.6f}));
    // Windows sit just outside the cabin's skin: scaled out a little about the cabin's axis.
    for (auto& vertex : windows.vertices)
        vertex.position = {vertex.position[0], vertex.position[1] * 1.03f, 1.3f + (vertex.position[2] - 1.3f) * 1.03f};
    AddGeom(pack, "Helicopter_01", PackWriter::Identity(), {cabin, windows, metal}, "Dummy_helicopter_1");
    AddSpinning(pack, "Helicopter_rotor_01", {0, 0, 2.45f},
                {Box("Metal", {0, 0, 0}, {4.6f, 0.14f, 0.03f}), Box("Metal", {0, 0, 0}, {0.14f, 4.6f, 0.03f}),
                 Cylinder("Metal", {0, 0, -0.05f}, 0.25f, 0.15f, 6)},
                300, "Dummy_helicopter_1");
    AddDummy(pack, "Dummy_helicopter_position_1", Add(kHeliport, {0, 0, 5.05f}));
}

}  // namespace

void AddVehicles(City& city)
{
    AddBoats(city);
    AddPlane(city);
    AddStaticGroups(city);
}

}  // namespace CityGen
