// The steam train: locomotive, tender and the carriage template, each a dummy root with its body,
// bogies ("cart"), turning wheels and the dummies the train's set-up looks up.

#include "Layout.h"
#include "Shapes.h"

namespace CityGen {

namespace {

// A wheel turning once a second about its local z, which points sideways.
void AddWheel(City& city, const std::string& name, const std::string& parent, const V3& at, float radius)
{
    GeomObjectDesc wheel = Geom(name, parent, Translate(at), {Cylinder("Paint_black", {0, 0, -1.6f}, radius, 3.2f, 8)});
    wheel.object.keys.clear();
    for (int quarter = 0; quarter <= 4; ++quarter)
        wheel.object.keys.push_back(
            {250 * quarter, Multiply(Multiply(RotateZ(kPi / 2 * float(quarter)), RotateX(-kPi / 2)), Translate(at))});
    wheel.object.animTimeEnd = 1000;
    city.vehicles.AddGeomObject(wheel);
}

// Root dummy, its back dummy, body, two bogies and a wheel.
void AddCar(City& city, const std::string& root, const std::string& stem, const V3& at, float length,
            const std::vector<MeshDesc>& body)
{
    city.vehicles.AddGeomObject(Dummy(root, "", Translate(at)));
    AddDummy(city.vehicles, root.substr(0, root.size() - (root.ends_with("_front") ? 6 : 0)) + "_back", {-length, 0, 0}, root);
    AddGeom(city.vehicles, stem, PackWriter::Identity(), body, root);
    AddGeom(city.vehicles, stem + "_cart_01", Translate({-1.5f, 0, 0}), {Box("Metal", {0, 0, 0.5f}, {1.2f, 1.0f, 0.2f})}, root);
    AddGeom(city.vehicles, stem + "_cart_02", Translate({-length + 1.5f, 0, 0}), {Box("Metal", {0, 0, 0.5f}, {1.2f, 1.0f, 0.2f})}, root);
    AddWheel(city, stem + "_wheel_01", root, {-1.5f, 0, 0.45f}, 0.45f);
}

}  // namespace

void AddTrain(City& city)
{
    // The templates wait at the start of the arc; the train's set-up moves them along it.
    const V3 start = TrainArcPoint(0);
    AddCar(city, "Dummy_Loco_01_01", "Loco_01_01", start, 9,
           {Transformed(Cylinder("Paint_black", {0, 0, 0}, 1.1f, 6, 8), Multiply(RotateY(-kPi / 2), Translate({0, 0, 2.2f}))), Box("Paint_red", {-7, 0, 2.2f}, {1.8f, 1.4f, 1.4f}),
            Cylinder("Paint_black", {-1, 0, 3.1f}, 0.35f, 1.4f, 6)});
    AddWheel(city, "Loco_01_01_bigwheel_01", "Dummy_Loco_01_01", {-4.5f, 0, 0.9f}, 0.9f);
    AddWheel(city, "Loco_01_01_wheel_02", "Dummy_Loco_01_01", {-6.5f, 0, 0.9f}, 0.9f);
    AddDummy(city.vehicles, "Dummy_train_smoke_01_01", {-1, 0, 4}, "Dummy_Loco_01_01");
    AddDummy(city.vehicles, "Dummy_train_smoke_01_02", {-5.5f, 0, 0.9f}, "Dummy_Loco_01_01");  // steam by the cylinders
    AddDummy(city.vehicles, "Loco_01_01_driver_position_01", {-7, 0, 1.5f}, "Dummy_Loco_01_01");

    AddCar(city, "Dummy_Tender_01_01_front", "Tender_01_01", Add(start, {-10, 0, 0}), 6,
           {Box("Paint_black", {-3, 0, 1.7f}, {2.8f, 1.4f, 1.1f})});
    AddCar(city, "Dummy_Passcarriage_01_01_front", "Passcarriage_01_01", Add(start, {-17, 0, 0}), 14,
           {Box("Paint_green", {-7, 0, 2.0f}, {6.8f, 1.4f, 1.4f}), Box("Train_glass_01", {-7, 0, 2.5f}, {6.0f, 1.45f, 0.5f}),
            Box("Roof", {-7, 0, 3.5f}, {7, 1.5f, 0.15f})});
    // Seats by the windows for the sitting people.
    for (int seat = 1; seat <= 4; ++seat)
        AddDummy(city.vehicles, Numbered("Passcarriage_01_01_passenger_position", seat),
                 {-2.5f - 3 * float(seat - 1), seat % 2 ? 0.7f : -0.7f, 1.3f}, "Passcarriage_01_01");
}

}  // namespace CityGen
