// The generated city's doors and barrier as the scene's doors need them, and the generator's
// refusal of doors that could never open.
#include "TheCity.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace {

// Returns the named geometry object for in-place editing, or null if there is none; the callers
// here dereference the result directly, so each name they pass must exist in the city.
ScenePack::ObjectProperties* Find(PackWriter::PackBuilder& pack, const std::string& name)
{
    for (auto& geom : *pack.Pack().mutable_geomobject())
        if (geom.object().name() == name)
            return geom.mutable_object();
    return nullptr;
}

// Moves the objects over all their keys along one entry of the matrix (12, 13, 14: x, y, z).
void Shift(CityGen::City& city, std::initializer_list<const char*> names, int entry, float by)
{
    // Every key is moved, so the object is displaced over its whole animation and not in one frame
    // only.
    for (const char* name : names)
        for (auto& key : *Find(city.main, name)->mutable_matrixframe())
            key.mutable_matrix()->set_values(entry, key.matrix().values(entry) + by);
}

TEST(CityDoors, DoorsAndBarrierAreKeyedAndWithinReachOfWhoOpensThem)
{
    std::vector<std::string> faults;
    CityGen::AddDoorFaults(TheCity(), faults);
    // The message is built only when the expectation fails, which is when the list has a first
    // fault to print.
    EXPECT_TRUE(faults.empty()) << faults.front();

    struct Case {
        const char* what;
        std::function<void(CityGen::City&)> spoil;
        const char* fault;
    };
    // Each case spoils one thing on a copy of the city and names the text its single fault must
    // contain.
    const Case cases[] = {
        {"barrier away from the car park's path", [](CityGen::City& c) { Shift(c, {"Lift_Barrier_01"}, 12, 20); },
         "\"Lift_Barrier_01\" is not within reach"},
        {"a panel that never opens",
         [](CityGen::City& c) {
             // Copying key 0's matrix over key 1 leaves the panel in the same place at both keys.
             auto* panel = Find(c.main, "Store_slide_door_02_01");
             *panel->mutable_matrixframe(1)->mutable_matrix() = panel->matrixframe(0).matrix();
         },
         "Store_slide_door_02_01 does not move by frame 19"},
        {"a station door moved away from the platform",
         [](CityGen::City& c) { Shift(c, {"Railwaystation_slide_door_03_01", "Railwaystation_slide_door_03_02"}, 13, 30); },
         "Railwaystation_slide_door_03 is out of reach"},
        {"a shop door moved into the shop",
         [](CityGen::City& c) { Shift(c, {"Store_slide_door_01_01", "Store_slide_door_01_02"}, 12, -5); },
         "Store_slide_door_01 is out of reach of the people of \"Unit_walk_01\""},
        {"a shop door raised above the people's heads",
         [](CityGen::City& c) { Shift(c, {"Store_slide_door_02_01", "Store_slide_door_02_02"}, 14, 1.5f); },
         "Store_slide_door_02 is out of reach"},
    };
    for (const Case& c : cases) {
        // The declared type is a value, so this is a copy and one case's damage cannot carry into
        // the next case or test.
        CityGen::City city = TheCity();
        c.spoil(city);
        std::vector<std::string> found;
        CityGen::AddDoorFaults(city, found);
        // Exactly one fault shows that the change breaks only the door or barrier it aims at.
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_NE(found.front().find(c.fault), std::string::npos) << c.what << ": " << found.front();
    }
}

}  // namespace
