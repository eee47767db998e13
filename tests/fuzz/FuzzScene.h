#pragma once
// A scene of a few named geometry objects, shared by the fuzz targets of object lists: what their
// patterns are matched against.

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "support/SilentRecordingDevice.h"

namespace fuzz {

inline Scene& NamedObjectsScene()
{
    static Scene* scene = [] {
        auto* made = new Scene(testing_support::SharedSilentRecordingDevice());
        for (const char* name : {"Underwater_rock01", "Underwater_high_wall", "Abovewater_pier", "Tree_Oak01",
                                 "Tree_Oak01_leaves", "Bush3_leaf", "Unit_walk_park_01", "Boat_CarClone_12",
                                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"})
            made->AddObject(new GeomObject(name));
        return made;
    }();
    return *scene;
}

}  // namespace fuzz
