// Cameras: 16 groups of flights "Camera_GG_II", the tracking camera and the orthographic camera
// of the depth shadows, plus the lists that name them.

#include <cstdio>

#include "City.h"
#include "Layout.h"

namespace CityGen {

namespace {

struct Shot {
    V3 eyeFrom, eyeTo;        // the flight of the camera
    V3 lookFrom, lookTo;      // what it looks at on the way
    int milliseconds = 12000;
};

// Two shots per group; each group looks at one part of the city.
struct GroupShots {
    const char* subject;
    Shot shots[2];
};

constexpr float L = kCityLevel;

const GroupShots kGroups[16] = {
    {"city overview", {{{-300, -60, 90}, {-120, -110, 80}, {-80, 100, L}, {-40, 120, L}, 16000},
                       {{150, 280, 110}, {220, 120, 90}, {-60, 100, L}, {-80, 60, L}, 16000}}},
    {"harbour", {{{180, 10, 25}, {170, 80, 22}, {110, 40, 4}, {100, 60, 4}},
                 {{60, -20, 34}, {80, 100, 34}, {125, 40, 2}, {125, 60, 2}}}},
    {"clock tower", {{{-100, 30, 30}, {-20, 40, 35}, {-60, 80, 30}, {-60, 80, 34}},
                     {{-60, 140, 20}, {-110, 110, 25}, {-60, 80, 28}, {-60, 80, 32}}}},
    {"beach", {{{60, -110, 12}, {130, -100, 10}, {100, -50, 2}, {110, -40, 2}},
               {{40, -40, 20}, {60, -80, 16}, {120, -70, 0}, {140, -60, 0}}}},
    {"railway", {{{-140, 0, 25}, {-80, -30, 30}, {-165, -52, L}, {-120, -40, L}},
                 {{-320, 40, 40}, {-300, 110, 35}, {-270, 60, L}, {-250, 160, L}}}},
    {"circus", {{{-200, 110, 25}, {-190, 190, 30}, {-240, 150, 15}, {-240, 150, 18}},
                {{-280, 200, 20}, {-290, 110, 18}, {-240, 150, 18}, {-240, 150, 14}}}},
    {"stage", {{{-225, 45, 18}, {-225, 90, 18}, {-250, 70, 15}, {-250, 70, 15}},
               {{-250, 32, 15}, {-280, 50, 16}, {-250, 70, 14}, {-250, 75, 14}}}},
    {"lighthouse", {{{120, -110, 30}, {190, -100, 35}, {150, -60, 18}, {150, -60, 22}},
                    {{200, -20, 15}, {100, -30, 20}, {150, -60, 20}, {150, -60, 25}}}},
    {"hills", {{{-250, 80, 60}, {-260, 170, 60}, {-360, 200, 40}, {-360, 250, 35}},
               {{-200, 250, 50}, {-300, 280, 55}, {-330, 220, 25}, {-360, 160, 25}}}},
    {"streets", {{{0, 120, 30}, {-40, 180, 28}, {-30, 130, L}, {-60, 170, L}},
                 {{20, 170, 15}, {60, 130, 15}, {40, 150, L}, {40, 150, L}}}},
    {"heliport", {{{20, 220, 35}, {-60, 230, 40}, {-20, 250, L + 5}, {-20, 250, L + 5}},
                  {{-20, 190, 38}, {10, 210, 40}, {-20, 250, L + 8}, {-20, 255, L + 8}}}},
    {"carousel", {{{-215, 130, 18}, {-215, 170, 18}, {-235, 150, 15}, {-235, 150, 15}},
                  {{-265, 150, 16}, {-255, 175, 17}, {-235, 150, 14}, {-235, 150, 14}}}},
    {"station", {{{-20, 0, 30}, {-30, 40, 28}, {-46, 14, L + 3}, {-46, 14, L + 3}},
                 {{-80, -10, 30}, {-70, 30, 32}, {-46, 14, L + 3}, {-40, 20, L + 3}}}},
    {"pier", {{{150, 70, 10}, {170, 20, 12}, {125, 40, 2}, {135, 40, 2}},
              {{90, 80, 20}, {95, 0, 18}, {140, 40, 2}, {140, 40, 2}}}},
    {"ferris wheel", {{{-200, 160, 30}, {-210, 200, 35}, {-255, 170, 25}, {-255, 170, 25}},
                      {{-280, 130, 25}, {-300, 180, 30}, {-255, 170, 25}, {-255, 170, 28}}}},
    {"waterfall", {{{-290, 80, 25}, {-295, 130, 28}, {-345, 110, 20}, {-345, 112, 18}},
                   {{-310, 60, 20}, {-285, 100, 24}, {-345, 110, 16}, {-340, 100, 20}}}},
};

// Shots that narrow the view onto their subject as they fly (field of view in radians).
struct Zoom {
    const char* camera;
    float fovStart, fovEnd;
};
const Zoom kZooms[] = {{"Camera_03_02", 0.8f, 0.55f}, {"Camera_08_01", 0.8f, 0.6f}, {"Camera_16_02", 0.9f, 0.6f}};

V3 Lerp(const V3& a, const V3& b, float t) { return Add(a, Mul(Sub(b, a), t)); }

PackWriter::CameraDesc Flight(const std::string& name, const Shot& shot)
{
    PackWriter::CameraDesc camera;
    camera.object.name = name;
    camera.object.keys.clear();
    constexpr int kKeys = 4;
    for (int k = 0; k < kKeys; ++k) {
        const float t = float(k) / float(kKeys - 1);
        camera.object.keys.push_back(
            {int32_t(float(shot.milliseconds) * t), CameraLookAt(Lerp(shot.eyeFrom, shot.eyeTo, t), Lerp(shot.lookFrom, shot.lookTo, t))});
    }
    camera.object.animTimeStart = 0;
    camera.object.animTimeEnd = shot.milliseconds;
    camera.projection = PackWriter::PerspectiveFovLH(0.8f, 16.0f / 9.0f, 0.5f, 3000.0f);
    for (const Zoom& zoom : kZooms)
        if (name == zoom.camera) {
            char metadata[96];
            std::snprintf(metadata, sizeof metadata, "{\"camera_fov_start\": %.2f, \"camera_fov_end\": %.2f}", double(zoom.fovStart),
                          double(zoom.fovEnd));
            camera.object.metadata = metadata;
        }
    return camera;
}

// Orthographic projection in Direct3D form (the last value 1).
Matrix4 OrthoLH(float width, float height, float zNear, float zFar)
{
    return {2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1 / (zFar - zNear), 0, 0, 0, -zNear / (zFar - zNear), 1};
}

std::string CameraName(int group, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Camera_%02d_%02d", group, index);
    return name;
}

}  // namespace

void AddCameras(City& city)
{
    for (int group = 1; group <= 16; ++group)
        for (int index = 1; index <= 2; ++index)
            city.cameras.AddCamera(Flight(CameraName(group, index), kGroups[group - 1].shots[index - 1]));

    PackWriter::CameraDesc tracking;
    tracking.object.name = "Camera_tracking";
    tracking.object.keys = {{0, CameraLookAt({-20, 60, 30}, {-60, 100, L})}};
    tracking.projection = PackWriter::PerspectiveFovLH(0.8f, 16.0f / 9.0f, 0.5f, 3000.0f);
    city.cameras.AddCamera(tracking);

    // The shadow camera looks down from the sun's side over the whole city.
    PackWriter::CameraDesc shadow;
    shadow.object.name = "Camera_shadow";
    shadow.object.keys = {{0, CameraLookAt({-40, -140, 260}, {-100, 100, L})}};
    shadow.projection = OrthoLH(560, 420, 1, 800);
    city.cameras.AddCamera(shadow);

    // Shots with positional sound in front of the band, the clock, the waterfall.
    city.files["3DSoundCameras.txt"] =
        "Camera_07_01\r\nCamera_07_02\r\nCamera_10.*\r\nCamera_12.*\r\nCamera_13_01\r\nCamera_13_02\r\nCamera_16.*\r\n";
    city.files["CameraGroups.txt"] =
        "# Each line of numbers: no group of the line follows another group of the same line.\r\n"
        "1, 2, 3, 4, 8, 9\r\n5, 10, 13, 16\r\n6, 7, 11, 15\r\n12, 14\r\n"
        "# The first shot comes from one of these groups.\r\nStart groups: 1, 2, 4\r\n"
        "# These groups fade in and out.\r\nGroups with fade: 1, 2, 3, 4, 8, 10, 12, 14, 15\r\n"
        "# These groups may also fly backwards.\r\nReversive groups: 6, 9, 10, 11, 12, 13, 14, 15, 16\r\n"
        "# Cycled groups:\r\n# Static groups:\r\n";
}

}  // namespace CityGen
