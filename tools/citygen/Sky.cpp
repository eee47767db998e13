// Sky: the skybox pack, the moon's glow, the sun's billboard and the sun light.

#include "City.h"
#include "Layout.h"
#include "SkyPicture.h"

namespace CityGen {

void AddSky(City& city)
{
    // Six faces round the town, far enough that the eye's moving about hardly shifts the painted
    // horizon (the sky is drawn behind everything, whatever its size); one picture, one draw.
    constexpr float kHalf = 10000;
    MeshDesc sky{.material = "Sky", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    for (int face = 0; face < kSkyFaces; ++face) {
        const auto [a, b, c, d] = SkyFaceCorners(face, kHalf);
        const auto [u0, v0, u1, v1] = SkyFaceRect(face);
        AddPanel(sky, a, b, c, d, u0, v0, u1, v1);
    }
    city.skybox.AddGeomObject(Geom("Skybox_01", "", PackWriter::Identity(), {sky}));

    // The sun sets over the sea in the east, a few degrees above the horizon of the lighthouse's and
    // the harbour's shots; the moon rises in the south.
    const V3 sun = kSunPosition;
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
