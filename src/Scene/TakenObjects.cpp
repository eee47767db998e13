/*
 * Deletes only the taken objects that have no taken ancestor, each after unlinking it from its
 * parent. A tree inside another taken tree is therefore removed once, along with that tree.
 */
#include "Scene/TakenObjects.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

#include <set>

void DeleteTakenObjects(Scene& scene, const std::vector<GeomObject*>& taken)
{
    const std::set<const Object*> all(taken.begin(), taken.end());
    auto insideAnother = [&all](const Object* object) {
        for (const Object* p = object->GetParent(); p; p = p->GetParent())
            if (all.count(p))
                return true;
        return false;
    };
    std::vector<GeomObject*> tops;
    for (GeomObject* object : taken)
        if (!insideAnother(object))
            tops.push_back(object);
    for (GeomObject* object : tops) {
        if (Object* parent = object->GetParent())
            parent->RemoveChild(object);
        scene.DeleteObjectTree(object);
    }
}
