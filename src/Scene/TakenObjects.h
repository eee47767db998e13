#pragma once
// Scene objects that a batch has taken over (object groups, impostors, halo markers): out of the
// scene and deleted.

#include <vector>

class GeomObject;
class Scene;

// Unlinks each object from its parent, removes it from the scene and deletes it with its subtree;
// an object inside another taken one goes with its ancestor's tree (never twice).
void DeleteTakenObjects(Scene& scene, const std::vector<GeomObject*>& taken);
