#pragma once
// Selection of scene objects by name: an ECMAScript regular expression, case-sensitive, matching the
// whole name, without back-references, at most 256 characters. A pattern that does not compile
// is logged and matches nothing.

#include <functional>
#include <string>

class GeomObject;
class Scene;

// Calls f for every geometry object of the scene whose name matches, in the scene's name order.
// False (logged "ERROR: invalid object name pattern ...") when the pattern does not compile.
bool ForEachMatchingGeomObject(const Scene& scene, const std::string& pattern,
                               const std::function<void(GeomObject*)>& f);
