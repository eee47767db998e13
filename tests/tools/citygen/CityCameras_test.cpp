// The generated camera flights: every group's cameras move through their keys in time, show the
// city, fly clear of the ground and the buildings, and some narrow their view.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "Layout.h"
#include "PackBounds.h"
#include "TheCity.h"

namespace {

using CityGen::V3;

V3 EyeOf(const ScenePack::MatrixFrame& key)
{
    const auto& m = key.matrix().values();
    return {m[12], m[13], m[14]};
}

// Pack cameras look along their negative z axis.
V3 LookOf(const ScenePack::MatrixFrame& key)
{
    const auto& m = key.matrix().values();
    return {-m[8], -m[9], -m[10]};
}

TEST(CityCameras, EveryGroupFliesClearOfGroundAndBuildingsLookingOntoTheCity)
{
    const std::vector<CityGen::Bounds> buildings = CityGen::BuildingBounds(TheCity().main.Pack());
    ASSERT_GT(buildings.size(), 10u);
    std::set<int> groups;
    for (const auto& camera : TheCity().cameras.Pack().camera()) {
        const std::string& name = camera.object().name();
        int group = 0, index = 0;
        if (std::sscanf(name.c_str(), "Camera_%2d_%2d", &group, &index) != 2)
            continue;
        SCOPED_TRACE(name);
        groups.insert(group);
        const auto& keys = camera.object().matrixframe();
        ASSERT_GE(keys.size(), 2);
        for (int k = 0; k < keys.size(); ++k) {
            const V3 eye = EyeOf(keys[k]), look = LookOf(keys[k]);
            if (k > 0) {
                EXPECT_GT(keys[k].time(), keys[k - 1].time()) << "key " << k;
                EXPECT_GT(CityGen::Length(CityGen::Sub(eye, EyeOf(keys[k - 1]))), 0.5f) << "key " << k;
                // Along the way from the last key: above the ground, outside every building.
                bool clear = true;
                for (int step = 0; step <= 20 && clear; ++step) {
                    const V3 p = CityGen::Add(EyeOf(keys[k - 1]), CityGen::Mul(CityGen::Sub(eye, EyeOf(keys[k - 1])), float(step) / 20));
                    clear = p[2] > CityGen::GroundHeight(p[0], p[1]) + 1.0f;
                    EXPECT_TRUE(clear) << "under the ground before key " << k << " at step " << step;
                    for (const CityGen::Bounds& box : buildings)
                        if (clear && CityGen::Bounds{CityGen::Sub(box.low, {1, 1, 1}), CityGen::Add(box.high, {1, 1, 1})}.Contains(p)) {
                            clear = false;
                            ADD_FAILURE() << "before key " << k << " at step " << step << " inside the building at "
                                          << box.low[0] << ", " << box.low[1];
                        }
                }
            }
            // The view passes over the city or its shore, low enough to show it, within 400 m.
            bool framesCity = false;
            for (float t = 0; t <= 400 && !framesCity; t += 5) {
                const V3 p = CityGen::Add(eye, CityGen::Mul(look, t));
                framesCity = p[0] >= CityGen::kLandWest - 60 && p[0] <= CityGen::kLandEast + 100 &&
                             p[1] >= CityGen::kLandSouth - 100 && p[1] <= CityGen::kLandNorth + 60 &&
                             p[2] <= CityGen::GroundHeight(p[0], p[1]) + 40;
            }
            EXPECT_TRUE(framesCity) << "key " << k;
        }
    }
    EXPECT_EQ(groups, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// A camera whose right, up and backward axes make a left-handed frame shows the city mirrored, and
// the renderer then culls the fronts of all faces: the ground and the roads vanish, walls show their
// insides. Every key of every camera (flights, tracking, shadow) and of the sun is a plain turn.
TEST(CityCameras, EveryCameraAndLightKeyIsARightHandedFrameWithUpAbove)
{
    auto check = [](const ScenePack::ObjectProperties& object) {
        for (int k = 0; k < object.matrixframe_size(); ++k) {
            const auto& m = object.matrixframe(k).matrix().values();
            const V3 right = {m[0], m[1], m[2]}, up = {m[4], m[5], m[6]}, back = {m[8], m[9], m[10]};
            const V3 turn = CityGen::Cross(right, up);
            EXPECT_LT(CityGen::Length(CityGen::Sub(turn, back)), 1e-3f)
                << object.name() << " key " << k << ": right x up is (" << turn[0] << ", " << turn[1] << ", "
                << turn[2] << "), the backward axis (" << back[0] << ", " << back[1] << ", " << back[2] << ")";
            EXPECT_GE(up[2], 0.0f) << object.name() << " key " << k << " is upside down";
        }
    };
    int checked = 0;
    for (const auto& camera : TheCity().cameras.Pack().camera()) {
        check(camera.object());
        ++checked;
    }
    for (const auto& light : TheCity().main.Pack().light())
        check(light.object());
    EXPECT_GT(checked, 16);
}

TEST(CityCameras, SomeCamerasNarrowTheirFieldOfViewThroughTheirMetadata)
{
    int zooming = 0;
    for (const auto& camera : TheCity().cameras.Pack().camera()) {
        if (camera.object().metadata().empty())
            continue;
        SCOPED_TRACE(camera.object().name());
        const nlohmann::json metadata = nlohmann::json::parse(camera.object().metadata(), nullptr, false);
        ASSERT_TRUE(metadata.is_object());
        ASSERT_TRUE(metadata.contains("camera_fov_start") && metadata["camera_fov_start"].is_number());
        ASSERT_TRUE(metadata.contains("camera_fov_end") && metadata["camera_fov_end"].is_number());
        for (const char* key : {"camera_fov_start", "camera_fov_end"}) {
            EXPECT_GT(metadata[key].get<float>(), 0.2f) << key;
            EXPECT_LT(metadata[key].get<float>(), 1.6f) << key;
        }
        ++zooming;
    }
    EXPECT_GE(zooming, 2);
}

TEST(CityCameras, SoundShotsOfTheLocalMusicFlyWithinItsAudibleDistance)
{
    // The stage's music carries 40, the circus's 60 (the tuning file); a flight runs straight
    // between its keys, so keys within reach keep the whole flight within it.
    const struct {
        const char* prefix;
        V3 music;
        float reach;
    } kSources[] = {{"Camera_07_", CityGen::Add(CityGen::kStage, {0, 0, 3}), 40},
                    {"Camera_12_", CityGen::Add(CityGen::kCircus, {0, 0, 4}), 60}};
    for (const auto& source : kSources) {
        int flights = 0;
        for (const auto& camera : TheCity().cameras.Pack().camera()) {
            const std::string& name = camera.object().name();
            if (name.rfind(source.prefix, 0) != 0)
                continue;
            ++flights;
            for (const auto& key : camera.object().matrixframe())
                EXPECT_LE(CityGen::Length(CityGen::Sub(EyeOf(key), source.music)), source.reach) << name << " at " << key.time();
        }
        EXPECT_EQ(flights, 2) << source.prefix;
    }
    const std::string& list = TheCity().files.at("3DSoundCameras.txt");
    for (const char* pattern : {"Camera_07_01", "Camera_07_02", "Camera_12.*"})
        EXPECT_NE(list.find(std::string(pattern) + "\r\n"), std::string::npos) << pattern;
}

}  // namespace
