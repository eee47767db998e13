// Sky: the skybox pack, the moon's glow, the sun's billboard and the sun light.

#include <utility>

#include "City.h"
#include "Layout.h"

namespace CityGen {

namespace {

// Faces seen from inside: the box's triangles turned round.
MeshDesc Inside(MeshDesc mesh)
{
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    for (auto& vertex : mesh.vertices)
        vertex.normal = Mul(vertex.normal, -1);
    return mesh;
}

}  // namespace

void AddSky(City& city)
{
    // Four dusk sides and a night top; the sea hides the bottom.
    constexpr float h = 1000;
    MeshDesc sides{.material = "Sky", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    const V3 c[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    for (int i = 0; i < 4; ++i) {
        const V3 a = c[i], b = c[(i + 1) % 4];
        // Counter-clockwise seen from inside the box.
        AddQuad(sides, b, a, Add(a, {0, 0, h}), Add(b, {0, 0, h}), 2 * h);
        for (size_t k = sides.vertices.size() - 4; k < sides.vertices.size(); ++k)
            sides.vertices[k].uv = {k % 4 == 0 || k % 4 == 3 ? 0.0f : 1.0f, sides.vertices[k].position[2] > 0 ? 0.0f : 1.0f};
    }
    MeshDesc top = Inside(FlatQuad("Sky_top", {0, 0, h}, h, h, 2 * h));
    city.skybox.AddGeomObject(Geom("Skybox_01", "", PackWriter::Identity(), {sides, top}));

    // The sun sets over the sea in the east, a few degrees above the horizon of the lighthouse's and
    // the harbour's shots; the moon rises in the south.
    const V3 sun = {900, -30, 70};
    const V3 moon = {200, -900, 350};
    city.main.AddGeomObject(Dummy("Dummy_sun01", "", Translate(sun)));
    // A sprite faces -y: turned a quarter to the right it faces the town in the west.
    city.main.AddGeomObject(Geom("Sun_billboard_01", "", Multiply(RotateZ(-kPi / 2), Translate(sun)), {Sprite("Sun_01", {0, 0, 0}, 40, 40)}));
    // The glow's tuned scale replaces its own matrix (it sits at its parent's origin): its parent
    // places it, turned round to face the town in the north.
    city.main.AddGeomObject(Dummy("Moon_01", "", Multiply(RotateZ(kPi), Translate(moon))));
    city.main.AddGeomObject(Geom("Moon_glow_01", "Moon_01", PackWriter::Identity(), {Sprite("Moon_glow_01", {0, 0, 0}, 4, 4)}));

    PackWriter::LightDesc light;
    light.object.name = "Starlight_Sun";
    // From a little higher and further north than the sun's disc: the town's lighting was set for it.
    light.object.keys = {{0, CameraLookAt({900, 150, 120}, {-100, 100, kCityLevel})}};
    light.type = ScenePack::Light::DIRECTIONAL;
    light.diffuse = {1.0f, 0.8f, 0.6f, 1};
    light.specular = {1.0f, 0.85f, 0.7f, 1};
    light.ambient = {0.2f, 0.15f, 0.25f, 1};
    city.main.AddLight(light);
}

}  // namespace CityGen
