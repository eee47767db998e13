#include "Shapes.h"

#include <algorithm>

namespace CityGen {

std::vector<MeshDesc> House(const std::string& walls, const std::string& roof, float halfX, float halfY, float height)
{
    return {Box(walls, {0, 0, height / 2}, {halfX, halfY, height / 2}),
            GableRoof(roof, {0, 0, height}, halfX + 0.4f, halfY + 0.4f, std::min(halfX, halfY) * 0.8f)};
}

std::vector<MeshDesc> Home(const std::string& walls, const std::string& roof, float halfX, float halfY, float height, bool wing)
{
    // An L-shaped home keeps the block's outline (and so its place in the town's walks): the main
    // block takes the back, a lower wing the front's left half. The door, in the roof's colour so
    // that the house stays two meshes, faces the street side (-y).
    const float back = wing ? -0.1f * halfY : -halfY;
    const float mainHalfY = (halfY - back) / 2, mainY = (halfY + back) / 2;
    MeshDesc wallMesh = Box(walls, {0, mainY, height / 2}, {halfX, mainHalfY, height / 2});
    MeshDesc roofMesh = GableRoof(roof, {0, mainY, height}, halfX + 0.4f, mainHalfY + 0.4f, std::min(halfX, mainHalfY) * 0.8f);
    if (wing) {
        const float wingHeight = height * 0.6f, wingHalfY = (back + halfY) / 2;
        const V3 middle = {-halfX / 2, (back - halfY) / 2, 0};
        Append(wallMesh, Box(walls, {middle[0], middle[1], wingHeight / 2}, {halfX / 2, wingHalfY, wingHeight / 2}));
        Append(roofMesh, GableRoof(roof, {middle[0], middle[1], wingHeight}, halfX / 2 + 0.4f, wingHalfY + 0.4f,
                                   std::min(halfX / 2, wingHalfY) * 0.8f));
    }
    Append(roofMesh, Box(roof, {wing ? halfX / 2 : 0, back - 0.04f, 1.1f}, {0.55f, 0.05f, 1.1f}, 1));
    return {wallMesh, roofMesh};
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
