/*
 * Fills a PackBuilder with two materials and a tree of object descriptions that BuildSceneTrain
 * can read as a locomotive, a tender and one carriage template. Dummy makes a mesh-less node with
 * a single translation key. Part makes a one-mesh box of the given half extents, and an animated
 * box gets two identity keys. Each unit hangs its parts under its front dummy, and the back
 * dummies at negative x mark where the next unit couples. The options drop the locomotive or
 * either back dummy, so tests can build a train from incomplete input.
 */
#pragma once
// A small train in a scene pack: a locomotive with wheels, a big wheel and smoke dummies, a tender
// and a carriage template with a glass body, each with the dummies the naming convention asks for.
// Shared by the tests and the benchmarks.

#include "tools/packwriter/PackWriter.h"

#include <array>
#include <string>

namespace train_test {

using namespace PackWriter;

// Every flag defaults to true, giving the full train; setting one to false leaves out that object
// and nothing else.
struct TrainPackOptions {
    bool locomotive = true;
    bool tenderBackDummy = true;
    bool carriageBackDummy = true;
};

// An empty parent name puts the node at the pack's top level; the one key at time 0 is its only
// placement, and it has no frames or meshes.
inline GeomObjectDesc Dummy(const std::string& name, const std::string& parent, float x = 0, float y = 0, float z = 0)
{
    return GeomObjectDesc{.object = ObjectDesc{.name = name, .parent = parent, .keys = {Key{0, Translation(x, y, z)}}}};
}

// A box; with turning keys when animated (two keys one second apart).
inline GeomObjectDesc Part(const std::string& name, const std::string& parent, const std::string& material,
                           std::array<float, 3> half, bool animated = false)
{
    ObjectDesc object{.name = name, .parent = parent};
    if (animated) {
        // Both keys hold the identity, so the part does not move; animTimeEnd is set to the last
        // key's time.
        object.keys = {Key{0, Identity()}, Key{1000, Identity()}};
        object.animTimeEnd = 1000;
    }
    // One frame holding one box mesh with position, normal and one texture coordinate per vertex.
    return GeomObjectDesc{.object = object, .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1, half)}}}};
}

inline PackBuilder TrainPack(const TrainPackOptions& options = {})
{
    PackBuilder pack;
    // Carriage bodies use Train_glass_01, so the tests can check that cloned carriages share the
    // scene's glass material.
    pack.AddMaterial({.name = "Body"}).AddMaterial({.name = "Train_glass_01"});
    if (options.locomotive) {
        pack.AddGeomObject(Dummy("Dummy_Loco_01_01", ""));
        pack.AddGeomObject(Part("Loco_01_01", "Dummy_Loco_01_01", "Body", {5, 1, 1}));
        // The tender's front dummy also sits at x = -6, and its back dummy sits 4 further along,
        // so the locomotive root is 10 from the tender's back dummy.
        pack.AddGeomObject(Dummy("Dummy_Loco_01_01_back", "Dummy_Loco_01_01", -6, 0, 0));
        pack.AddGeomObject(Dummy("Loco_01_01_cart_01", "Dummy_Loco_01_01", 3, 0, 0));
        pack.AddGeomObject(Dummy("Loco_01_01_cart_02", "Dummy_Loco_01_01", -3, 0, 0));
        // Wheel half extent 0.4 gives a measured diameter of 0.8; the big wheel's 0.8 gives 1.6.
        pack.AddGeomObject(Part("Loco_01_01_wheel_01", "Dummy_Loco_01_01", "Body", {0.4f, 0.4f, 0.4f}, true));
        pack.AddGeomObject(Part("Loco_01_01_wheel_03", "Dummy_Loco_01_01", "Body", {0.4f, 0.4f, 0.4f}, true));
        pack.AddGeomObject(Part("Loco_01_01_bigwheel_01", "Dummy_Loco_01_01", "Body", {0.8f, 0.8f, 0.8f}, true));
        // Two smoke dummies, so the train later builds two smoke systems.
        pack.AddGeomObject(Dummy("Dummy_train_smoke_01_01", "Dummy_Loco_01_01", 4, 0, 2));
        pack.AddGeomObject(Dummy("Dummy_train_smoke_01_02", "Dummy_Loco_01_01", 4, 0, 2.5f));
    }
    pack.AddGeomObject(Dummy("Dummy_Tender_01_01_front", "", -6, 0, 0));
    pack.AddGeomObject(Part("Tender_01_01", "Dummy_Tender_01_01_front", "Body", {2, 1, 1}));
    if (options.tenderBackDummy)
        pack.AddGeomObject(Dummy("Dummy_Tender_01_01_back", "Dummy_Tender_01_01_front", -4, 0, 0));
    pack.AddGeomObject(Part("Tender_01_01_wheel_01", "Dummy_Tender_01_01_front", "Body", {0.35f, 0.35f, 0.35f}, true));
    // The carriage template stands apart at (50, 50, 0) on the top level; the train clones it and
    // hides the original.
    pack.AddGeomObject(Dummy("Dummy_Passcarriage_01_01_front", "", 50, 50, 0));
    pack.AddGeomObject(Part("Passcarriage_01_01", "Dummy_Passcarriage_01_01_front", "Train_glass_01", {7, 1, 1}));
    if (options.carriageBackDummy)
        pack.AddGeomObject(Dummy("Dummy_Passcarriage_01_01_back", "Dummy_Passcarriage_01_01_front", -7, 0, 0));
    pack.AddGeomObject(Dummy("Passcarriage_01_01_cart_01", "Dummy_Passcarriage_01_01_front", 5, 0, 0));
    // Half extent 0.38 gives the carriage wheel diameter of 0.76.
    pack.AddGeomObject(Part("Passcarriage_01_01_wheel_01", "Dummy_Passcarriage_01_01_front", "Body", {0.38f, 0.38f, 0.38f}, true));
    return pack;
}

}  // namespace train_test
