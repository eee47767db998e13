// People: the walk surfaces, simple figures for every person model the scripts name (a dummy, the
// figure, an armature with pelvis and head, the head's view-direction dummy), and the places
// where people stand, sit, look and go.

#include <cstdio>

#include "Layout.h"
#include "Shapes.h"
#include "WalkIslands.h"

namespace CityGen {

namespace {

const char* const kModels[] = {
    "Unit_teen_m_summer_01_01",  "Unit_teen_m_summer_01_02",  "Unit_teen_m_summer_01_03",  "Unit_teen_f_summer_01_01",
    "Unit_teen_f_summer_01_02",  "Unit_teen_f_summer_01_03",  "Unit_adult_m_summer_01_01", "Unit_adult_m_summer_01_02",
    "Unit_adult_f_summer_01_01", "Unit_adult_f_summer_02_01", "Unit_adult_f_summer_02_02", "Unit_young_m_summer_01_01",
    "Unit_young_m_summer_01_02", "Unit_young_m_summer_02_01", "Unit_young_m_summer_02_02", "Unit_young_m_summer_02_03",
    "Unit_young_m_summer_03_01", "Unit_young_m_summer_04_01", "Unit_young_m_summer_04_02", "Unit_young_f_summer_01_01",
    "Unit_young_f_summer_01_02", "Unit_young_f_summer_02_01", "Unit_young_f_summer_02_02", "Unit_young_f_summer_02_03",
    "Unit_young_f_summer_02_04", "Unit_young_m_police_01_01", "Unit_young_m_police_01_02", "Unit_young_m_police_01_03",
    "Unit_child_m_summer_01_01", "Unit_child_m_summer_01_02", "Unit_child_f_summer_01_01", "Unit_child_f_summer_01_02",
};

const char* const kClothes[] = {"Cloth_red", "Cloth_blue", "Cloth_green", "Cloth_dark", "Cloth_light"};

void AddPerson(City& city, int index, const std::string& model)
{
    auto& pack = city.units;
    const bool child = model.find("child") != std::string::npos;
    const float h = child ? 1.2f : 1.75f;
    // Each model has its own clothes material "<model>_01", so the crowd can recolour it.
    PackWriter::MaterialDesc clothes = city.materials.at(kClothes[index % 5]);
    clothes.name = model + "_01";
    city.materials[clothes.name] = clothes;
    // The models wait in a row behind the station; the people's controllers place them.
    pack.AddGeomObject(Dummy(model + "_dummy", "", Translate({-80.0f + 1.5f * float(index), -20, kCityLevel})));
    AddGeom(pack, model, PackWriter::Identity(),
            {Box(clothes.name, {0, 0, h * 0.3f}, {0.15f, 0.2f, h * 0.3f}), Box(clothes.name, {0, 0, h * 0.72f}, {0.14f, 0.25f, h * 0.15f}),
             Box("DiffuseSkin", {0, 0, h * 0.93f}, {0.1f, 0.09f, h * 0.07f})},
            model + "_dummy");
    AddDummy(pack, model + "_armature", {0, 0, 0}, model + "_dummy");
    AddDummy(pack, model + "_armature#Unit_Pelvis", {0, 0, h * 0.5f}, model + "_armature");
    AddDummy(pack, model + "_armature#Unit_Head", {0, 0, h * 0.43f}, model + "_armature#Unit_Pelvis");
    AddDummy(pack, model + "_armature#Unit_Head_viewdirection_dummy", {0.5f, 0, 0}, model + "_armature#Unit_Head");
}

// A walk surface: a flat grid just under the ground it covers, so only the people see it.
void AddSurface(City& city, const std::string& name, const V3& center, float halfX, float halfY)
{
    AddGeom(city.units, name, PackWriter::Identity(), {FlatQuad("Walk_surface", Add(center, {0, 0, -0.02f}), halfX, halfY, 8)});
}

void AddPlaces(City& city)
{
    auto& pack = city.units;
    const V3 c = kClockTower;
    char name[64];
    for (int i = 1; i <= 4; ++i) {
        std::snprintf(name, sizeof name, "Unit_static_position_%d", i);
        AddDummy(pack, name, Add(c, {-10.0f + 5 * float(i), -14, 0}));
        std::snprintf(name, sizeof name, "Unit_sit_position_%d", i);
        AddDummy(pack, name, Add(c, {-8.0f + 4 * float(i), -20, 0.45f}));
    }
    AddDummy(pack, "Unit_phone_position_1", Add(c, {12, -8, 0}));
    AddDummy(pack, "Unit_permanent_position_1", Add(c, {-14, -9, 0}));
    AddDummy(pack, "Policeman_static_position_1", Add(c, {6, -2, 0}));
    AddDummy(pack, "Unit_heliport_position_01", Add(kHeliport, {-5, -5, 5.05f}));
    for (int i = 1; i <= 3; ++i) {
        AddDummy(pack, Numbered("Poi_north", i), {-120.0f + 40 * float(i), 190, kCityLevel});
        AddDummy(pack, Numbered("Poi_center", i), Add(c, {-15.0f + 10 * float(i), -12, 0}));
        AddDummy(pack, Numbered("Poi_south", i), {-120.0f + 40 * float(i), -10, kCityLevel});
        AddDummy(pack, Numbered("Poi_Unit_walk_park_01", i), Add(kCircus, {-20.0f + 10 * float(i), -25, 0}));
    }
    AddDummy(pack, "Clock_UnitTarget_01", Add(c, {3.7f, 0, 18}));
    AddDummy(pack, "Carousel_UnitTarget_01", Add(kCircus, {5, -40, 3}));
}

}  // namespace

void AddUnits(City& city)
{
    AddGeom(city.units, "Unit_walk_01", PackWriter::Identity(), {TownWalkMesh(city, "Walk_surface")});
    AddSurface(city, "Unit_walk_park_01", Add(kCircus, {0, -20, 0}), 45, 45);
    AddSurface(city, "Unit_walk_helipad_01", Add(kHeliport, {0, 0, 5.05f}), 10, 10);
    // The station's platform in six parts along the track.
    for (int part = 1; part <= 6; ++part) {
        const V3 at = TrainArcPoint(kStationDistance - 25 + 10 * float(part - 1));
        const V3 out = Normalize({at[0] - kTrainCentre[0], at[1] - kTrainCentre[1], 0});
        AddSurface(city, Numbered("Unit_walk_station", part), Add(Add(at, Mul(out, 5)), {0, 0, 1.0f}), 4.5f, 4.5f);
    }
    for (int i = 0; i < int(std::size(kModels)); ++i)
        AddPerson(city, i, kModels[i]);
    AddPlaces(city);
}

}  // namespace CityGen
