#include "Shapes.h"

#include <algorithm>

namespace CityGen {

std::vector<MeshDesc> House(const std::string& walls, const std::string& roof, float halfX, float halfY, float height)
{
    return {Box(walls, {0, 0, height / 2}, {halfX, halfY, height / 2}),
            GableRoof(roof, {0, 0, height}, halfX + 0.4f, halfY + 0.4f, std::min(halfX, halfY) * 0.8f)};
}

std::vector<PackWriter::Key> DoorKeys(const Matrix4& closed, const V3& openOffset)
{
    const Matrix4 open = Multiply(closed, Translate(openOffset));
    return {{0, closed}, {633, open}, {1300, closed}};
}

void AddDummy(PackWriter::PackBuilder& pack, const std::string& name, const V3& at, const std::string& parent)
{
    pack.AddGeomObject(Dummy(name, parent, Translate(at)));
}

void AddGeom(PackWriter::PackBuilder& pack, const std::string& name, const Matrix4& matrix, std::vector<MeshDesc> meshes,
             const std::string& parent)
{
    pack.AddGeomObject(Geom(name, parent, matrix, std::move(meshes)));
}

void AddSpinning(PackWriter::PackBuilder& pack, const std::string& name, const V3& at, std::vector<MeshDesc> meshes,
                 int periodMs, const std::string& parent, const Matrix4& tilt)
{
    GeomObjectDesc object = Geom(name, parent, Translate(at), std::move(meshes));
    object.object.keys.clear();
    for (int quarter = 0; quarter <= 4; ++quarter)
        object.object.keys.push_back({periodMs * quarter / 4, Multiply(Multiply(RotateZ(kPi / 2 * float(quarter)), tilt), Translate(at))});
    object.object.animTimeStart = 0;
    object.object.animTimeEnd = periodMs;
    pack.AddGeomObject(object);
}

}  // namespace CityGen
