/*
 * Reads building extents back from a finished scene pack. WorldBounds takes every vertex position
 * of the first mesh frame, transforms it by the object's first matrix key and grows an
 * axis-aligned box around the results. BuildingBounds selects objects by name pattern and keeps
 * only those that yield a box.
 */
#include "PackBounds.h"
#include "platform/system/Regex.h"

#include <algorithm>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace CityGen {

bool WorldBounds(const ScenePack::GeomObject& object, Bounds* bounds)
{
    if (object.meshframe_size() == 0 || object.object().matrixframe_size() == 0)
        return false;
    const auto& m = object.object().matrixframe(0).matrix().values();
    if (m.size() < 16)
        return false;
    bool any = false;
    for (const auto& mesh : object.meshframe(0).mesh()) {
        if (mesh.numvertices() <= 0)
            continue;
        // Every vertex format starts with the position.
        const std::string& bytes = mesh.vertices();
        // The stride comes from the byte count, and the position is the first 12 bytes of each
        // vertex; vertices shorter than 12 bytes are skipped entirely.
        const size_t stride = bytes.size() / size_t(mesh.numvertices());
        for (size_t v = 0; stride >= 12 && (v + 1) * stride <= bytes.size(); ++v) {
            float p[3];
            std::copy_n(bytes.data() + v * stride, sizeof p, reinterpret_cast<char*>(p));
            V3 world;
            for (int k = 0; k < 3; ++k)
                world[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
            // The first vertex seeds the box, so its starting value never matters.
            if (!any)
                *bounds = {world, world};
            for (int k = 0; k < 3; ++k) {
                bounds->low[k] = std::min(bounds->low[k], world[k]);
                bounds->high[k] = std::max(bounds->high[k], world[k]);
            }
            any = true;
        }
    }
    return any;
}

std::vector<Bounds> BuildingBounds(const ScenePack::Scene& pack)
{
    const std::regex building = MakeRegex("House_[0-9]+|Store_[0-9]+|Barbershop_01|Clock_tower_01|Railwaystation_01|"
                                          "Railwaystation_platform_01|Heliport_01");
    std::vector<Bounds> found;
    for (const auto& object : pack.geomobject()) {
        Bounds bounds;
        if (RegexMatch(object.object().name(), building) && WorldBounds(object, &bounds))
            found.push_back(bounds);
    }
    return found;
}

}  // namespace CityGen
