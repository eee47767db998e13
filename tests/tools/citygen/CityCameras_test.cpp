// The generated camera flights: every group's cameras move through their keys in time, keep their
// group's subject framed and their eye clear of the ground and every solid object, and some narrow
// their view; a flight that breaks the rules is refused.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "CameraRules.h"
#include "Layout.h"
#include "TheCity.h"
#include "TuningValues.h"

namespace {

using CityGen::V3;

V3 EyeOf(const ScenePack::MatrixFrame& key)
{
    const auto& m = key.matrix().values();
    return {m[12], m[13], m[14]};
}

TEST(CityCameras, EveryGroupHasTwoFlightsThatMoveThroughTheirKeysInTime)
{
    std::map<int, int> flights;
    for (const auto& camera : TheCity().cameras.Pack().camera()) {
        const std::string& name = camera.object().name();
        int group = 0, index = 0;
        if (std::sscanf(name.c_str(), "Camera_%2d_%2d", &group, &index) != 2)
            continue;
        SCOPED_TRACE(name);
        ++flights[group];
        const auto& keys = camera.object().matrixframe();
        ASSERT_GE(keys.size(), 2);
        EXPECT_EQ(camera.object().animtimeend(), keys[keys.size() - 1].time());
        for (int k = 1; k < keys.size(); ++k) {
            EXPECT_GT(keys[k].time(), keys[k - 1].time()) << "key " << k;
            EXPECT_GT(CityGen::Length(CityGen::Sub(EyeOf(keys[k]), EyeOf(keys[k - 1]))), 0.5f) << "key " << k;
        }
    }
    std::map<int, int> expected;
    for (int group = 1; group <= 16; ++group)
        expected[group] = 2;
    EXPECT_EQ(flights, expected);
}

TEST(CityCameras, EveryGroupCameraKeepsItsSubjectFramedAndItsEyeClearAtItsTunedSpeed)
{
    std::vector<std::string> faults;
    CityGen::AddCameraFaults(TheCity(), faults);
    EXPECT_EQ(faults, std::vector<std::string>{});
    // The speeds the flights are checked at are the tuning file's.
    const auto tuning = TuningValues();
    for (int group = 1; group <= 16; ++group)
        for (int index = 1; index <= 2; ++index) {
            char key[64];
            std::snprintf(key, sizeof key, "CameraSelector.Speeds.Camera_%02d_%02d", group, index);
            ASSERT_TRUE(tuning.count(key)) << key;
            EXPECT_FLOAT_EQ(CityGen::TunedCameraSpeed(group, index), tuning.at(key)) << key;
        }
}

// A flight is refused, naming the camera and the time, when it ends inside a house, runs low over
// the ground, or turns away from its subject.
TEST(CityCameras, AFlightThatBreaksTheRulesIsRefusedNamingTheCameraAndTheTime)
{
    const ScenePack::Scene& main = TheCity().main.Pack();
    const std::vector<CityGen::Solid> solids = CityGen::SolidObjects(main);
    const auto house = std::find_if(solids.begin(), solids.end(), [](const auto& s) { return s.name == "House_01"; });
    ASSERT_NE(house, solids.end());
    const V3 inside = CityGen::Mul(CityGen::Add(house->bounds.low, house->bounds.high), 0.5f);
    // The house seen from 45 m off, above its roof.
    const V3 start = CityGen::Add(inside, {-40, -5, 17});
    const CityGen::Bounds subject = house->bounds;
    auto camera = [&](const V3& from, const V3& to, const V3& look) {
        PackWriter::PackBuilder pack;
        PackWriter::CameraDesc desc;
        desc.object.name = "Camera_test";
        desc.object.keys = {{0, CityGen::CameraLookAt(from, look)}, {10000, CityGen::CameraLookAt(to, look)}};
        desc.object.animTimeEnd = 10000;
        desc.projection = PackWriter::PerspectiveFovLH(0.8f, 16.0f / 9.0f, 0.5f, 3000.0f);
        pack.AddCamera(desc);
        return pack.Pack().camera(0);
    };
    const struct {
        const char* what;
        ScenePack::Camera flight;
        std::string fault;
    } cases[] = {
        {"ends inside a house", camera(start, CityGen::Add(inside, {-1, 0, 0}), inside), "the eye is within 2 m of House_01"},
        {"dives under the ground", camera(start, CityGen::Add(inside, {-40, -20, -20}), inside), "above the ground"},
        {"turns its back on the subject", camera(start, CityGen::Add(start, {-30, 0, 0}), CityGen::Add(inside, {-200, 0, 0})),
         "the house leaves the middle two-thirds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 10 s of flight: at 1 m/s the length of the way in seconds.
        const float speed = CityGen::FlightLength(c.flight) / 10;
        const std::vector<std::string> faults = CityGen::FlightFaults(c.flight, speed, "the house", subject, solids);
        const auto named = std::find_if(faults.begin(), faults.end(), [&](const std::string& f) { return f.find(c.fault) != std::string::npos; });
        ASSERT_NE(named, faults.end()) << testing::PrintToString(faults);
        float seconds = -1;
        EXPECT_EQ(std::sscanf(named->c_str(), "Camera_test at %f s:", &seconds), 1) << *named;
        EXPECT_GE(seconds, 0.0f);
        EXPECT_LE(seconds, 10.0f);
    }
    // The same flight kept outside and framing the house passes.
    const ScenePack::Camera clear = camera(start, CityGen::Add(start, {0, -8, 0}), inside);
    EXPECT_EQ(CityGen::FlightFaults(clear, CityGen::FlightLength(clear) / 10, "the house", subject, solids), std::vector<std::string>{});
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
