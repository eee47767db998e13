// Cameras: 16 groups of flights "Camera_GG_II", the tracking camera and the orthographic camera
// of the depth shadows, plus the lists that name them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "CameraRules.h"
#include "City.h"
#include "Layout.h"

namespace CityGen {

namespace {

// One flight round its group's subject: the eye circles the subject's middle at a fixed height
// angle, starting at the azimuth (degrees from +x toward +y) and turning one way, always looking at
// the middle from as far as frames the subject to the given half-size (of the picture's half,
// larger of width and height) ramped over the shot. It flies as long as its tuned speed takes.
struct Orbit {
    float azimuth, turn, elevation;
    float fitStart = 0.55f, fitEnd = 0.55f;
    float seconds = 14;
};

const Orbit kOrbits[16][2] = {
    {{235, 1, 68, 0.62f, 0.62f, 16}, {125, -1, 72, 0.62f, 0.62f, 16}},  // the town
    {{200, 1, 15}, {150, -1, 30, 0.6f, 0.5f}},                      // the harbour, the first low: the sun over the sea
    {{250, 1, 28}, {300, -1, 32, 0.5f, 0.62f}},                     // the town centre
    {{100, -1, 25}, {60, 1, 22}},                                   // the beach
    {{0, 1, 25}, {330, 1, 30}},                                     // the railway tunnel
    {{270, 1, 22}, {10, -1, 25}},                                   // the circus
    {{250, 1, 18, 0.55f, 0.55f, 12}, {290, -1, 22, 0.55f, 0.55f, 12}},  // the stage and band
    {{135, 1, 15, 0.5f, 0.62f}, {200, -1, 25, 0.6f, 0.6f}},         // the lighthouse
    {{0, 1, 20}, {330, 1, 25}},                                     // the hills over the town
    {{220, 1, 35}, {300, -1, 40}},                                  // the streets and crossings
    {{270, 1, 30}, {180, -1, 35}},                                  // the heliport
    {{60, 1, 25}, {120, -1, 30}},                                   // the carousel
    {{280, 1, 28}, {240, -1, 35}},                                  // the station
    {{240, 1, 35, 0.62f, 0.62f}, {125, -1, 40, 0.62f, 0.62f}},      // the pier
    {{75, 1, 15, 0.6f, 0.6f}, {110, -1, 20, 0.6f, 0.6f}},           // the ferris wheel
    {{0, 1, 15}, {20, -1, 25, 0.5f, 0.62f}},                        // the waterfall
};

// The tuning file's "CameraSelector.Speeds." of each group camera.
constexpr float kSpeeds[16][2] = {{13.4f, 12.6f}, {5.1f, 8.7f}, {5.8f, 4.2f}, {5.1f, 3.2f}, {4.8f, 5.2f}, {5.8f, 6.5f},
                                  {3.6f, 2.6f},   {5.1f, 7.2f}, {6.5f, 7.5f}, {5.2f, 4.0f}, {5.8f, 2.6f}, {2.9f, 1.9f},
                                  {2.9f, 2.9f},   {3.8f, 5.7f}, {3.0f, 3.9f}, {3.6f, 3.4f}};

constexpr float kFov = 0.8f;
constexpr float L = kCityLevel;

// Shots that narrow the view onto their subject as they fly (field of view in radians).
struct Zoom {
    const char* camera;
    float fovStart, fovEnd;
};
const Zoom kZooms[] = {{"Camera_03_02", 0.8f, 0.55f}, {"Camera_08_01", 0.8f, 0.6f}, {"Camera_16_02", 0.9f, 0.6f}};

const Zoom* ZoomOf(const std::string& name)
{
    for (const Zoom& zoom : kZooms)
        if (name == zoom.camera)
            return &zoom;
    return nullptr;
}

V3 Middle(const Bounds& b) { return Mul(Add(b.low, b.high), 0.5f); }

// The distance from the subject's middle along the direction at which the subject's bounds reach
// the half-size in the picture.
float FramingDistance(const Bounds& subject, const V3& direction, float fovY, float fit)
{
    const V3 middle = Middle(subject);
    float near = 0.5f * Length(Sub(subject.high, subject.low)) + 0.5f, far = 20000;
    for (int i = 0; i < 32; ++i) {  // to a hundredth of a millimetre
        const float d = 0.5f * (near + far);
        ScreenRect rect;
        const bool seen = ProjectBounds(LookAtView(Add(middle, Mul(direction, d)), middle, fovY), subject, &rect);
        const float size = std::max({-rect.left, rect.right, -rect.bottom, rect.top});
        (seen && size <= fit ? far : near) = d;
    }
    return far;
}

struct OrbitPath {
    const Bounds& subject;
    const Orbit& orbit;
    const Zoom* zoom;
    float sweep;  // radians turned over the shot

    float Fov(float phase) const { return zoom ? zoom->fovStart + (zoom->fovEnd - zoom->fovStart) * phase : kFov; }
    V3 Eye(float phase) const
    {
        const float azimuth = orbit.azimuth * kPi / 180 + orbit.turn * sweep * phase;
        const float elevation = orbit.elevation * kPi / 180;
        const V3 direction = {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
        const float fit = orbit.fitStart + (orbit.fitEnd - orbit.fitStart) * phase;
        return Add(Middle(subject), Mul(direction, FramingDistance(subject, direction, Fov(phase), fit)));
    }
};

constexpr int kFine = 400;

// Arc lengths from the start at kFine + 1 even phases.
std::vector<float> ArcLengths(const OrbitPath& flight)
{
    std::vector<float> lengths{0};
    V3 last = flight.Eye(0);
    for (int i = 1; i <= kFine; ++i) {
        const V3 eye = flight.Eye(float(i) / kFine);
        lengths.push_back(lengths.back() + Length(Sub(eye, last)));
        last = eye;
    }
    return lengths;
}

// A flight of one key a second, the eye at an even pace along its way round the subject.
PackWriter::CameraDesc Flight(const std::string& name, const Bounds& subject, const Orbit& orbit, float speed)
{
    OrbitPath flight{subject, orbit, ZoomOf(name), 1};
    const float length = speed * orbit.seconds;
    // The way grows with the sweep (and a little with the framing): a few corrections settle it.
    for (int i = 0; i < 6; ++i)
        flight.sweep *= length / ArcLengths(flight).back();
    const std::vector<float> lengths = ArcLengths(flight);
    PackWriter::CameraDesc camera;
    camera.object.name = name;
    camera.object.keys.clear();
    const int keys = int(orbit.seconds) + 1;
    for (int k = 0; k < keys; ++k) {
        const float at = lengths.back() * float(k) / float(keys - 1);
        const size_t i = size_t(std::lower_bound(lengths.begin(), lengths.end(), at) - lengths.begin());
        float phase = float(i) / kFine;
        if (i > 0 && i <= size_t(kFine))
            phase -= (lengths[i] - at) / std::max(lengths[i] - lengths[i - 1], 1e-6f) / kFine;
        camera.object.keys.push_back({int32_t(1000 * k), CameraLookAt(flight.Eye(phase), Middle(subject))});
    }
    camera.object.animTimeStart = 0;
    camera.object.animTimeEnd = 1000 * (keys - 1);
    camera.projection = PackWriter::PerspectiveFovLH(flight.Fov(0), kPictureAspect, 0.5f, 3000.0f);
    if (flight.zoom) {
        char metadata[96];
        std::snprintf(metadata, sizeof metadata, "{\"camera_fov_start\": %.2f, \"camera_fov_end\": %.2f}",
                      double(flight.zoom->fovStart), double(flight.zoom->fovEnd));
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

float TunedCameraSpeed(int group, int index)
{
    return group >= 1 && group <= 16 && index >= 1 && index <= 2 ? kSpeeds[group - 1][index - 1] : 1.0f;
}

void AddCameras(City& city)
{
    for (const CameraSubject& subject : kCameraSubjects) {
        Bounds bounds;
        if (!SubjectBounds(city.main.Pack(), subject, &bounds))
            throw std::runtime_error(std::string("no objects of the camera subject ") + subject.name);
        for (int index = 1; index <= 2; ++index)
            city.cameras.AddCamera(Flight(CameraName(subject.group, index), bounds, kOrbits[subject.group - 1][index - 1],
                                          TunedCameraSpeed(subject.group, index)));
    }

    PackWriter::CameraDesc tracking;
    tracking.object.name = "Camera_tracking";
    tracking.object.keys = {{0, CameraLookAt({-20, 60, 30}, {-60, 100, L})}};
    tracking.projection = PackWriter::PerspectiveFovLH(0.8f, 16.0f / 9.0f, 0.5f, 3000.0f);
    city.cameras.AddCamera(tracking);

    // The depth shadows' camera: 160 x 80 over the middle of the people's walk, looking down from
    // the east at about 52 degrees. The ground lies 150 away in a range of 400, so its depths stay
    // under 0.5, where a half float's step (1/4096) is finer than the smallest depth bias.
    PackWriter::CameraDesc shadow;
    shadow.object.name = "Camera_shadow";
    shadow.object.keys = {{0, CameraLookAt({35, 110, L + 118.5f}, {-55, 95, L})}};
    shadow.projection = OrthoLH(160, 80, 1, 400);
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
