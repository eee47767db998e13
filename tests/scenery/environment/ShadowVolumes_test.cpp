// Shadow volumes on a small scene: a car tunnel dummy at the origin, two train tunnel dummies, car
// clones of two materials, and a person with a hat.

#include "scenery/environment/ShadowVolumes.h"

#include "Graphics/Material.h"
#include "Scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace SceneTest;

class ShadowVolumesTest : public SceneFixture {
protected:
    ShadowVolumesTest()
    {
        // The builder only describes objects and materials; nothing exists in the scene until Load
        // at the end of the constructor, so Place has to come after it.
        PackBuilder pack;
        // Each tunnel dummy has no mesh, so it can only serve as a volume centre. All three start
        // at the origin and are moved apart further down.
        for (const char* dummy : {"Tunnel_shadow_car_01", "Tunnel_shadow_train_01", "Tunnel_shadow_train_02"})
            pack.AddGeomObject(GeomObjectDesc{.object = At(dummy, 0, 0, 0)});
        // The car has two meshes: Paint first, then a Chrome box added next to it. The colour
        // tests rely on the first mesh's material being Paint.
        GeomObjectDesc car = Box(At("Car_CarClone_01", 0, 0, 0), "Paint");
        car.frames[0].meshes.push_back(MakeBox("Chrome", ScenePack::kFvfPositionNormalTex1, {0.2f, 0.2f, 0.2f}));
        pack.AddGeomObject(car);
        // This clone has no mesh of its own; its only geometry is the child Wheel_02. The tests
        // use it to check whether children of a mesh-less object are visited.
        pack.AddGeomObject(GeomObjectDesc{.object = At("Empty_CarClone_02", 0, 0, 0)});
        pack.AddGeomObject(Box(At("Wheel_02", 0, 0, 0, "Empty_CarClone_02"), "Chrome"));
        pack.AddGeomObject(Box(At("Person_01", 0, 0, 0), "Skin"));
        pack.AddGeomObject(Box(At("Person_01_hat", 0, 0, 1, "Person_01"), "Hat"));
        // Paint has a non-unit alpha and a non-zero value in every colour, so the tests can check
        // that each channel is scaled while alpha and power stay as they are.
        pack.AddMaterial({.name = "Paint", .diffuse = {0.8f, 0.6f, 0.4f, 0.5f}, .ambient = {0.4f, 0.4f, 0.4f, 1},
                          .specular = {1, 1, 1, 1}, .emissive = {0.2f, 0.2f, 0.2f, 1}, .power = 8});
        pack.AddMaterial({.name = "Chrome", .diffuse = {0.1f, 0.2f, 0.3f, 1}, .power = 30});
        pack.AddMaterial({.name = "Skin", .diffuse = {1, 0.5f, 0.5f, 1}});
        pack.AddMaterial({.name = "Hat", .diffuse = {0, 0, 1, 1}});
        Load("volumes.sss", pack);
        Place("Tunnel_shadow_car_01", 0, 0, 0);
        Place("Tunnel_shadow_train_01", 100, 0, 0);
        Place("Tunnel_shadow_train_02", 200, 0, 0);
    }
    // Writes only the translation row of the world matrix and keeps the rotation. If the object is
    // missing, the ASSERT leaves this helper, not the calling test.
    void Place(const char* name, float x, float y, float z)
    {
        GeomObject* object = scene->GetGeomObject(name);
        ASSERT_NE(object, nullptr) << name;
        object->m_WorldMatrix._41 = x;
        object->m_WorldMatrix._42 = y;
        object->m_WorldMatrix._43 = z;
    }
    // The car controller as the city sets it up, with the shipped distances and light factor.
    void SetUpCars(float start = 20, float end = 5)
    {
        // Get seeds a key with the given value when it is absent and returns the existing value
        // otherwise (see the train test). The keys are seeded here so that RegisterTuning finds
        // the shipped values.
        tuning.Get("ShadowVolumes.Cars.LightFactor", 0.05f);
        tuning.Get("ShadowVolumes.Cars.Tunnel_shadow_car_01.DarkeningStart", start);
        tuning.Get("ShadowVolumes.Cars.Tunnel_shadow_car_01.DarkeningEnd", end);
        // Of the three dummies, only Tunnel_shadow_car_01 matches this pattern.
        cars.AddSphericalVolumes(scene.get(), "Tunnel_shadow_car.*");
        // Both Car_CarClone_01 and Empty_CarClone_02 match, but the second has no mesh, so exactly
        // one shadowed object is expected.
        cars.AddShadowedObjects(scene.get(), ".*CarClone.*", false);
        cars.RegisterTuning(tuning, "ShadowVolumes.Cars");
    }
    // Returns a reference, so a test can also overwrite the live colours, as the missing-volume
    // test does.
    D3DMATERIAL9& Colors(const char* material) { return scene->GetMaterial(material)->GetD3DMaterial(); }

    TuningControl tuning;
    CShadowVolumeController cars;
};

TEST_F(ShadowVolumesTest, CarsDarkenByTheirDistanceToTheTunnel)
{
    SetUpCars();
    ASSERT_EQ(cars.m_Volumes.size(), 1u);
    ASSERT_EQ(cars.m_ShadowedObjects.size(), 1u) << "a mesh-less match is skipped and its children are not visited";
    struct Case {
        float distance;
        float factor;
    };
    // With start 20, end 5 and light factor 0.05, the darkening runs linearly. At 12.5 the car is
    // half way, giving 0.5 × 0.05 + 0.5 = 0.525. At or inside 5 it is fully dark (0.05). At or
    // beyond 20 the colours are unscaled (1).
    const Case cases[] = {{12.5f, 0.525f}, {5, 0.05f}, {3, 0.05f}, {20, 1}, {35, 1}};
    for (const Case& c : cases) {
        // The distance is taken along y from the tunnel at the origin.
        Place("Car_CarClone_01", 0, c.distance, 0);
        cars.Update();
        const D3DMATERIAL9& paint = Colors("Paint");
        EXPECT_NEAR(paint.Diffuse.r, 0.8f * c.factor, 1e-5f) << c.distance;
        EXPECT_NEAR(paint.Diffuse.b, 0.4f * c.factor, 1e-5f) << c.distance;
        EXPECT_EQ(paint.Diffuse.a, 0.5f) << "alpha is kept";
        EXPECT_NEAR(paint.Ambient.g, 0.4f * c.factor, 1e-5f) << c.distance;
        EXPECT_NEAR(paint.Specular.r, c.factor, 1e-5f) << c.distance;
        EXPECT_NEAR(paint.Emissive.r, 0.2f * c.factor, 1e-5f) << c.distance;
        EXPECT_EQ(paint.Power, 8.0f);
    }
}

TEST_F(ShadowVolumesTest, EveryMeshTakesTheFirstMeshsColours)
{
    SetUpCars();
    Place("Car_CarClone_01", 0, 12.5f, 0);
    cars.Update();
    const D3DMATERIAL9& chrome = Colors("Chrome");
    // Chrome is the second mesh's shared material, yet after the update it holds Paint's scaled
    // values, alpha and power included.
    EXPECT_NEAR(chrome.Diffuse.r, 0.8f * 0.525f, 1e-5f) << "the second mesh wears the first mesh's paint";
    EXPECT_NEAR(chrome.Diffuse.g, 0.6f * 0.525f, 1e-5f);
    EXPECT_EQ(chrome.Diffuse.a, 0.5f) << "alpha too comes from the first mesh";
    EXPECT_NEAR(chrome.Ambient.r, 0.4f * 0.525f, 1e-5f);
    EXPECT_NEAR(chrome.Specular.b, 0.525f, 1e-5f);
    EXPECT_NEAR(chrome.Emissive.g, 0.2f * 0.525f, 1e-5f);
    EXPECT_EQ(chrome.Power, 8.0f);
    EXPECT_NEAR(Colors("Paint").Diffuse.r, 0.8f * 0.525f, 1e-5f);
}

TEST_F(ShadowVolumesTest, MaterialCopiesTooTakeTheFirstMeshsColours)
{
    CShadowVolumeController copies;
    // The third argument true gives each mesh its own material copy instead of writing into the
    // shared one, which is why Chrome stays 0.2 afterwards.
    copies.AddShadowedObject(scene.get(), scene->GetGeomObject("Car_CarClone_01"), true, false);
    ASSERT_EQ(copies.m_ShadowedObjects.size(), 1u);
    // With no volume in the controller the factor stays 1, so the copy receives Paint's colours
    // unscaled.
    copies.Update();  // no volume: the colours unscaled
    Material* second = scene->GetGeomObject("Car_CarClone_01")->GetMesh(1)->GetMaterial();
    EXPECT_NE(second->GetName(), "Chrome");
    EXPECT_EQ(second->GetD3DMaterial().Diffuse.g, 0.6f);
    EXPECT_EQ(second->GetD3DMaterial().Power, 8.0f);
    EXPECT_EQ(Colors("Chrome").Diffuse.g, 0.2f) << "the shared material is untouched";
}

TEST_F(ShadowVolumesTest, EqualDistancesMakeAHardEdge)
{
    // Start equal to end leaves no ramp. Anything farther than 5 is unscaled, and 5 or closer gets
    // the full light factor.
    SetUpCars(5, 5);
    const struct {
        float distance;
        float factor;
    } cases[] = {{5.01f, 1}, {5, 0.05f}, {1, 0.05f}};
    for (const auto& c : cases) {
        Place("Car_CarClone_01", c.distance, 0, 0);
        cars.Update();
        EXPECT_NEAR(Colors("Paint").Diffuse.r, 0.8f * c.factor, 1e-5f) << c.distance;
    }
}

TEST_F(ShadowVolumesTest, NoVolumeOrAMissingObjectLeavesTheBaseColours)
{
    cars.AddShadowedObjects(scene.get(), ".*CarClone.*", false);
    // The base colours were captured when the objects were added, so Update writes 0.8 back over
    // this value.
    Colors("Paint").Diffuse.r = 0.0f;  // rewritten every frame from the colours taken at set-up
    cars.Update();
    EXPECT_EQ(Colors("Paint").Diffuse.r, 0.8f);

    // A volume with no object reports FLT_MAX as its distance, so it lies beyond any start
    // distance and never darkens anything.
    auto orphan = std::make_unique<CSphericalShadowVolume>();
    EXPECT_EQ(orphan->Distance({0, 0, 0}), FLT_MAX);
    cars.m_Volumes.push_back(std::move(orphan));
    cars.Update();
    EXPECT_EQ(Colors("Paint").Diffuse.r, 0.8f);
    // Neither call adds anything: the empty pattern matches no name, and a null scene yields no
    // volumes.
    cars.AddShadowedObjects(scene.get(), "", false);
    cars.AddSphericalVolumes(nullptr, ".*");
    EXPECT_EQ(cars.m_ShadowedObjects.size(), 1u) << "an empty pattern matches nothing";
    EXPECT_EQ(cars.m_Volumes.size(), 1u);
}

TEST_F(ShadowVolumesTest, TheTrainHasALightFactorPerVolume)
{
    CShadowVolumeController train(true);
    train.AddSphericalVolumes(scene.get(), "Tunnel_shadow_train.*");
    train.AddShadowedObjectList(scene.get(), {scene->GetGeomObject("Empty_CarClone_02")});
    ASSERT_EQ(train.m_ShadowedObjects.size(), 1u) << "the list's mesh-less object hands over its child";
    tuning.Get("ShadowVolumes.Train.Tunnel_shadow_train_01.LightFactor", 0.05f);
    tuning.Get("ShadowVolumes.Train.Tunnel_shadow_train_02.LightFactor", 0.5f);
    tuning.Get("ShadowVolumes.Train.Tunnel_shadow_train_02.DarkeningStart", 31);
    tuning.Get("ShadowVolumes.Train.Tunnel_shadow_train_02.DarkeningEnd", 20);
    train.RegisterTuning(tuning, "ShadowVolumes.Train");
    EXPECT_FALSE(tuning.HasParameter("ShadowVolumes.Train.LightFactor"));
    // Tunnel_shadow_train_01 was given no distances, so registration created them with 2 and 1.
    EXPECT_EQ(tuning.Get("ShadowVolumes.Train.Tunnel_shadow_train_01.DarkeningStart", -1), 2.0f) << "created with 2";
    EXPECT_EQ(tuning.Get("ShadowVolumes.Train.Tunnel_shadow_train_01.DarkeningEnd", -1), 1.0f) << "created with 1";

    // The wheel is 10 from train_02, inside its end distance of 20, so it takes that volume's full
    // factor of 0.5.
    Place("Wheel_02", 200, 10, 0);  // deep in the second volume
    train.Update();
    EXPECT_NEAR(Colors("Chrome").Diffuse.g, 0.2f * 0.5f, 1e-5f);
    Place("Wheel_02", 100, 1.5f, 0);  // half way in the first (created 2 to 1): 0.5 x 0.05 + 0.5
    train.Update();
    EXPECT_NEAR(Colors("Chrome").Diffuse.g, 0.2f * 0.525f, 1e-5f);
}

TEST_F(ShadowVolumesTest, PeopleGetNumberedMaterialCopies)
{
    // The person and the hat both sit at the origin, at distance 0 from the tunnel dummy used
    // below.
    Place("Person_01", 0, 0, 0);
    Place("Person_01_hat", 0, 0, 0);
    CShadowVolumeController units;
    // AddShadowedObject also visits the child hat, so both get their own numbered material copy.
    units.AddShadowedObject(scene.get(), scene->GetGeomObject("Person_01"), true);
    ASSERT_EQ(units.m_ShadowedObjects.size(), 2u) << "the person and the hat";
    const std::string body = scene->GetGeomObject("Person_01")->GetMesh(0)->GetMaterial()->GetName();
    const std::string hat = scene->GetGeomObject("Person_01_hat")->GetMesh(0)->GetMaterial()->GetName();
    std::smatch bodyNumber, hatNumber;
    ASSERT_TRUE(std::regex_match(body, bodyNumber, std::regex("Skin_ShadVol([0-9]+)"))) << body;
    ASSERT_TRUE(std::regex_match(hat, hatNumber, std::regex("Hat_ShadVol([0-9]+)"))) << hat;
    EXPECT_EQ(std::stoul(hatNumber[1]), std::stoul(bodyNumber[1]) + 1) << "one counter, counted before each copy";
    ASSERT_NE(scene->GetMaterial(body), nullptr) << "the copies go to the scene's table";

    // The volume is built by hand around the car tunnel dummy, bypassing any tuning keys.
    auto volume = std::make_unique<CSphericalShadowVolume>();
    volume->m_pObject = scene->GetGeomObject("Tunnel_shadow_car_01");
    units.m_Volumes.push_back(std::move(volume));
    units.m_LightFactor = 0.1f;
    units.Update();  // within the default end distance: fully dark
    // Skin's diffuse red of 1 scaled by 0.1; only the copy changes, not the shared Skin material.
    EXPECT_NEAR(scene->GetMaterial(body)->GetD3DMaterial().Diffuse.r, 0.1f, 1e-6f);
    EXPECT_EQ(Colors("Skin").Diffuse.r, 1.0f) << "the shared material is untouched";
}

}  // namespace
