#pragma once
// The geometry objects named by a text list of whole-name patterns (one a line) and accepted by a
// predicate of the owner. Repeated resolving only adds.

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class GeomObject;
class Scene;

class CObjectList {
public:
    explicit CObjectList(Scene* scene) : m_pScene(scene) {}
    virtual ~CObjectList() = default;

    // The lines of the file become the patterns (a file that cannot be read keeps the old ones,
    // logged by the reader); then Resolve when a filter is set.
    virtual void Load(const std::string& fileName);
    void Resolve();

    Scene* m_pScene;
    std::function<bool(GeomObject*)> m_Filter;
    std::vector<std::string> m_Names;
    std::unordered_set<GeomObject*> m_Objects;
};
