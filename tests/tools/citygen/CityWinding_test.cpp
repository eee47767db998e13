// Faces of the generated city turn the way the renderer draws front faces: clockwise seen from the
// side their normals point to, as PackWriter::MakeBox builds them (the box the scene pixel tests see
// through a scene camera with back faces culled). Reversed faces make walls look hollow and lit from
// behind.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Geometry.h"
#include "TheCity.h"

namespace {

using CityGen::V3;

V3 ReadV3(const std::string& bytes, size_t at)
{
    V3 v;
    std::memcpy(v.data(), bytes.data() + at, sizeof v);
    return v;
}

float Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Triangles of the mesh whose corners turn counter-clockwise seen from where their normals point;
// -1 when the mesh has no positions with normals to judge by.
long ReversedTriangles(const ScenePack::Mesh& mesh)
{
    const uint32_t format = uint32_t(mesh.vertexformat());
    const uint32_t position = format & ScenePack::kFvfPositionMask;
    if (position < ScenePack::kFvfXyz || position > ScenePack::kFvfXyzB5 || position == ScenePack::kFvfXyzRhw ||
        !(format & ScenePack::kFvfNormal) || mesh.numvertices() <= 0)
        return -1;
    // XYZB1..XYZB5 step by two from 6: one to five blend weights between the position and the normal.
    const size_t betas = position == ScenePack::kFvfXyz ? 0 : (position - ScenePack::kFvfXyzRhw) / 2;
    const size_t normalAt = 12 + 4 * betas;
    const std::string& vertices = mesh.vertices();
    const size_t stride = vertices.size() / size_t(mesh.numvertices());
    const std::string& indices = mesh.indices();
    auto corner = [&](size_t i) {
        uint16_t index = 0;
        std::memcpy(&index, indices.data() + 2 * i, 2);
        return size_t(index) * stride;
    };
    long reversed = 0;
    for (size_t t = 0; t + 3 <= indices.size() / 2; t += 3) {
        const size_t a = corner(t), b = corner(t + 1), c = corner(t + 2);
        const V3 face = CityGen::Cross(CityGen::Sub(ReadV3(vertices, b), ReadV3(vertices, a)),
                                       CityGen::Sub(ReadV3(vertices, c), ReadV3(vertices, a)));
        const V3 normal = CityGen::Add(CityGen::Add(ReadV3(vertices, a + normalAt), ReadV3(vertices, b + normalAt)),
                                       ReadV3(vertices, c + normalAt));
        if (CityGen::Length(face) > 1e-6f && Dot(face, normal) > 0)
            ++reversed;
    }
    return reversed;
}

ScenePack::Mesh Filled(const PackWriter::MeshDesc& desc)
{
    ScenePack::Mesh mesh;
    PackWriter::FillMesh(&mesh, desc);
    return mesh;
}

PackWriter::MeshDesc Panel()
{
    PackWriter::MeshDesc mesh;
    CityGen::AddPanel(mesh, {0, 0, 0}, {2, 0, 0}, {2, 0, 3}, {0, 0, 3}, 0.5f, 0, 1, 1);
    return mesh;
}

TEST(CityWinding, ShapesTurnLikeTheRenderersFrontFaces)
{
    using namespace CityGen;
    struct Case {
        const char* shape;
        PackWriter::MeshDesc mesh;
    } const cases[] = {
        {"reference box", PackWriter::MakeBox("", ScenePack::kFvfPositionNormalTex1, {1, 2, 3})},
        {"box", Box("", {1, 2, 3}, {2, 3, 4})},
        {"cylinder", Cylinder("", {0, 0, 0}, 2, 5, 8)},
        {"cone", Cone("", {0, 0, 0}, 2, 5, 8)},
        {"gable roof", GableRoof("", {0, 0, 0}, 4, 3, 2)},
        {"flat quad", FlatQuad("", {0, 0, 1}, 4, 3)},
        {"sprite", Sprite("", {0, 0, 1}, 2, 3)},
        {"strip", Strip("", {{0, 0, 0}, {10, 0, 0}, {10, 10, 1}}, 4, 0.1f)},
        {"panel", Panel()},
        {"flat grid", FlatGrid("", {0, 1, 3}, {-2, 0, 5}, 1, 4, [](size_t i, size_t j) { return i + j != 1; })},
    };
    for (const Case& c : cases) {
        const ScenePack::Mesh mesh = Filled(c.mesh);
        ASSERT_GT(mesh.numindices(), 0) << c.shape;
        EXPECT_EQ(ReversedTriangles(mesh), 0) << c.shape;
    }
    // The check itself tells the two turns apart.
    PackWriter::MeshDesc turned = FlatQuad("", {0, 0, 1}, 4, 3);
    std::swap(turned.indices[1], turned.indices[2]);
    EXPECT_EQ(ReversedTriangles(Filled(turned)), 1);
}

// Meshes of one material join into one (one draw): every triangle kept, on its own corners, turning as
// before; other materials and skinned meshes stay apart.
TEST(CityWinding, MeshesOfOneMaterialJoinKeepingEveryTriangle)
{
    using namespace CityGen;
    PackWriter::MeshDesc skinned = Box("Paint_red", {0, 0, 0}, {1, 1, 1});
    skinned.bones = {{"Bone", 0}};
    const std::vector<PackWriter::MeshDesc> merged =
        MergeByMaterial({Box("Paint_red", {0, 0, 0}, {1, 1, 1}), Box("Metal", {5, 0, 0}, {1, 1, 1}),
                         Cylinder("Paint_red", {0, 9, 0}, 1, 2, 6), skinned});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].material, "Paint_red");
    EXPECT_EQ(Triangles(merged[0]), Triangles(Box("", {0, 0, 0}, {1, 1, 1})) + Triangles(Cylinder("", {0, 0, 0}, 1, 2, 6)));
    EXPECT_EQ(merged[1].material, "Metal");
    EXPECT_FALSE(merged[2].bones.empty());
    // The cylinder's triangles lie on its own corners (round y = 9), not the box's.
    long onCylinder = 0;
    for (size_t i = 36; i < merged[0].indices.size(); ++i)
        onCylinder += merged[0].vertices.at(merged[0].indices[i]).position[1] > 7.5f;
    EXPECT_EQ(onCylinder, long(merged[0].indices.size()) - 36);
    EXPECT_EQ(ReversedTriangles(Filled(merged[0])), 0);
}

TEST(CityWinding, EveryMeshOfEveryPackTurnsLikeTheRenderersFrontFaces)
{
    const CityGen::City& city = TheCity();
    const std::pair<const char*, const PackWriter::PackBuilder*> packs[] = {
        {"main", &city.main},           {"cameras", &city.cameras},     {"vehicles", &city.vehicles},
        {"vehicles_add", &city.vehiclesAdd}, {"imposters", &city.imposters}, {"skybox", &city.skybox},
        {"units", &city.units},
    };
    long judged = 0;
    for (const auto& [packName, pack] : packs) {
        for (const ScenePack::GeomObject& object : pack->Pack().geomobject()) {
            for (const ScenePack::MeshFrame& frame : object.meshframe()) {
                for (int m = 0; m < frame.mesh_size(); ++m) {
                    const long reversed = ReversedTriangles(frame.mesh(m));
                    if (reversed < 0)
                        continue;
                    ++judged;
                    EXPECT_EQ(reversed, 0) << packName << " " << object.object().name() << " mesh " << m << " ("
                                           << frame.mesh(m).materialname() << ")";
                }
            }
        }
    }
    EXPECT_GT(judged, 100) << "the city's meshes carry normals";
}

}  // namespace
