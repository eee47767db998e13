// The city generator's people drawn on llvmpipe from the side, skinned on the CPU: a child, a teen
// and an adult at Walk frame 370 and seated differ from their rest pose below the hips, where the
// legs move, and stay within a box about where they stand.

#include "Graphics/Material.h"
#include "Scene/GeneratedPersonPose.h"
#include "Scene/GeomObject.h"
#include "Scene/gl/ScenePixelsFixture.h"
#include "tools/packwriter/PackWriter.h"

#include "People.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using PeoplePixels = testing_support::ScenePixelsFixture<64>;
constexpr int kPeopleTargetSize = int(PeoplePixels::kSize);

// The camera stands kDistance in front of the person (along -y), its eye at kEyeHeight, looking
// along +y with z up.
constexpr float kDistance = 4.0f, kEyeHeight = 0.9f;
const float kHalfFov = std::tan(0.785398f / 2);

struct PixelBox {
    float left, right, top, bottom;  // pixel columns and rows
    bool Holds(int column, int row) const
    {
        return float(column) >= left && float(column) <= right && float(row) >= top && float(row) <= bottom;
    }
};

// The screen rows and columns a box of the person's world space can reach at depths from near on.
PixelBox Project(float halfWidth, float low, float high, float nearDepth)
{
    const float scale = float(kPeopleTargetSize) / 2 / (nearDepth * kHalfFov);
    const float middle = float(kPeopleTargetSize) / 2;
    return {middle - halfWidth * scale - 1, middle + halfWidth * scale + 1, middle - (high - kEyeHeight) * scale - 1,
            middle - (low - kEyeHeight) * scale + 1};
}

// The row of a height on the person's own plane.
float RowOf(float z) { return float(kPeopleTargetSize) / 2 - (z - kEyeHeight) * float(kPeopleTargetSize) / 2 / (kDistance * kHalfFov); }

TEST_F(PeoplePixels, GeneratedPeopleSkinnedWalkingAndSeatedMoveTheirLegsAndStayInTheirBounds)
{
    std::ofstream(dir / "TestFlat.xml") << testing_support::kFlatEffect;
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(Storage::CMainStorage::Get());

    for (const std::string model : {"Unit_child_f_summer_01_01", "Unit_teen_m_summer_01_01", "Unit_adult_m_summer_01_01"}) {
        const CityGen::Build build = CityGen::BuildOf(model);
        CityGen::City city;
        CityGen::AddPersonModel(city, model, {0, 0, 0});
        CityGen::FinishPacks(city);
        // Drawn flat white: the outfit pictures play no part, and an effect without maps wants a
        // material without maps.
        for (auto& material : *city.units.Pack().mutable_material())
            material.clear_texturemap();
        city.units.AddCamera({.object = {.name = "Camera01",
                                         .keys = {PackWriter::Key{0, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -kDistance, kEyeHeight, 1}}}},
                              .projection = PackWriter::PerspectiveFovLH(0.785398f, 1.0f, 0.5f, 50.0f)});
        city.units.WriteFile(dir / "person.sss");

        // A fresh scene per pose: skinning writes over the rest pose it starts from.
        auto draw = [&](const std::string& clip, int frame) {
            scene = std::make_unique<Scene>(device);
            scene->LoadScenePack("person.sss", nullptr);
            Material* skin = scene->GetMaterial(model + "_01");
            EXPECT_NE(skin, nullptr);
            if (skin)
                skin->SetEffectNameTemplate("TestFlat");
            std::unique_ptr<AnimationController> pose;
            if (!clip.empty()) {
                pose = SceneTest::PoseGeneratedPerson(*scene, model, clip, frame);
                EXPECT_NE(pose, nullptr) << clip;
            } else {
                scene->Update();
            }
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            scene->Render();
            device->EndScene();
            if (skin) {
                EXPECT_EQ(skin->GetEffectState().GetEffect().GetName(), "TestFlat");
            }
            return Covered();
        };

        const std::vector<bool> rest = draw("", 0);
        const float hip = RowOf(0.5f * build.height);
        const PixelBox bounds = Project(0.8f * build.height, -0.05f, 1.05f * build.height, kDistance - 0.5f * build.height);
        const struct {
            const char* clip;
            int frame;  // -1: the clip's first
        } poses[] = {{"Walk", 370}, {"Seat", -1}};
        for (const auto& pose : poses) {
            SCOPED_TRACE(model + " " + pose.clip);
            const std::vector<bool> posed = draw(pose.clip, pose.frame);
            int covered = 0, outside = 0, legsMoved = 0;
            for (int row = 0; row < int(kPeopleTargetSize); ++row)
                for (int column = 0; column < int(kPeopleTargetSize); ++column) {
                    const size_t i = size_t(row) * kPeopleTargetSize + size_t(column);
                    covered += posed[i] ? 1 : 0;
                    outside += posed[i] && !bounds.Holds(column, row) ? 1 : 0;
                    legsMoved += posed[i] != rest[i] && float(row) > hip ? 1 : 0;
                }
            EXPECT_GT(covered, 60) << "the person is in view";
            EXPECT_EQ(outside, 0);
            EXPECT_GT(legsMoved, 12);
        }
    }
}

}  // namespace
