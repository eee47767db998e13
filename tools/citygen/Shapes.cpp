#include "Shapes.h"

#include <algorithm>
#include <cmath>

namespace CityGen {

std::vector<MeshDesc> House(const std::string& walls, const std::string& roof, float halfX, float halfY, float height)
{
    return {Box(walls, {0, 0, height / 2}, {halfX, halfY, height / 2}),
            GableRoof(roof, {0, 0, height}, halfX + 0.4f, halfY + 0.4f, std::min(halfX, halfY) * 0.8f)};
}

namespace {

// Walls of a block, each side one panel showing as many storey-high bays of the facade picture as
// fit (about 3 m each), from a place in the picture that a hash of the side picks.
void AddFacadeBlock(MeshDesc& mesh, const V3& centre, float halfX, float halfY, float height, uint32_t seed)
{
    constexpr float kBay = 0.25f;  // of the picture, each way
    const int storeys = std::max(1, int(std::round(height / 3)));
    const V3 corners[4] = {{centre[0] - halfX, centre[1] - halfY, centre[2]}, {centre[0] + halfX, centre[1] - halfY, centre[2]},
                           {centre[0] + halfX, centre[1] + halfY, centre[2]}, {centre[0] - halfX, centre[1] + halfY, centre[2]}};
    for (int side = 0; side < 4; ++side) {
        const V3 &from = corners[side], &to = corners[(side + 1) % 4];
        const int bays = std::max(1, int(std::round(Length(Sub(to, from)) / 3)));
        const uint32_t hash = (seed * 2654435761u) ^ (uint32_t(side + 1) * 40503u);
        const float u0 = kBay * float((hash >> 3) % 4), v0 = kBay * float((hash >> 7) % 4);
        AddPanel(mesh, from, to, Add(to, {0, 0, height}), Add(from, {0, 0, height}), u0, v0, u0 + kBay * float(bays),
                 v0 + kBay * float(storeys));
    }
}

// A gable roof with boards under its eaves along both long sides.
MeshDesc EavedRoof(const std::string& roof, const V3& base, float halfX, float halfY, float rise)
{
    MeshDesc mesh = GableRoof(roof, base, halfX, halfY, rise);
    for (float side : {-1.0f, 1.0f})
        Append(mesh, Box(roof, {base[0], base[1] + side * (halfY - 0.05f), base[2] - 0.1f}, {halfX, 0.05f, 0.12f}, 1,
                         side > 0 ? kPlusY : kMinusY));
    return mesh;
}

}  // namespace

std::vector<MeshDesc> Home(const std::string& walls, const std::string& roof, float halfX, float halfY, float height, int number)
{
    // Every home keeps the block's outline (and so its place in the town's walks): a plain block,
    // or the main block at the back with a lower wing in front, on the left, the right or the
    // middle. The door, in the roof's colour so that the house stays two meshes, faces the street
    // side (-y): on the main block beside a side wing, on the wing in the middle.
    const int shape = number % 4;
    const bool wing = shape != 0;
    const float back = wing ? -0.1f * halfY : -halfY;
    const float mainHalfY = (halfY - back) / 2, mainY = (halfY + back) / 2;
    MeshDesc wallMesh{.material = walls, .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    AddFacadeBlock(wallMesh, {0, mainY, 0}, halfX, mainHalfY, height, uint32_t(number));
    MeshDesc roofMesh = EavedRoof(roof, {0, mainY, height}, halfX + 0.4f, mainHalfY + 0.4f, std::min(halfX, mainHalfY) * 0.8f);
    float doorX = 0, doorY = back;
    if (wing) {
        const float wingHeight = height * 0.6f, wingHalfY = (back + halfY) / 2;
        const float wingHalfX = shape == 3 ? halfX * 0.45f : halfX / 2;
        const float wingX = shape == 1 ? -halfX / 2 : shape == 2 ? halfX / 2 : 0;
        AddFacadeBlock(wallMesh, {wingX, (back - halfY) / 2, 0}, wingHalfX, wingHalfY, wingHeight, uint32_t(number) + 7);
        Append(roofMesh, EavedRoof(roof, {wingX, (back - halfY) / 2, wingHeight}, wingHalfX + 0.4f, wingHalfY + 0.4f,
                                   std::min(wingHalfX, wingHalfY) * 0.8f));
        doorX = shape == 3 ? 0 : -wingX, doorY = shape == 3 ? -halfY : back;
    }
    Append(roofMesh, Box(roof, {doorX, doorY - 0.04f, 1.1f}, {0.55f, 0.05f, 1.1f}, 1, kMinusY | kPlusX | kMinusX | kTop));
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
    // Parts of one material drawn as one.
    pack.AddGeomObject(Geom(name, parent, matrix, MergeByMaterial(std::move(meshes))));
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
