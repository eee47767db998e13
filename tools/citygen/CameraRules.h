#pragma once
// The rules every camera flight keeps, checked on the flights as written into the camera pack: over
// the whole flight, sampled every 0.1 s at the camera's tuned speed, the subject's bounds stay in the
// middle two-thirds of the picture and fill at least a tenth of it, the eye keeps 1.5 m above the
// ground (or the sea) and 2 m from every solid object's bounds, and the horizon stays level.

#include <string>
#include <vector>

#include "CameraSubjects.h"
#include "PackBounds.h"

namespace CityGen {

struct City;

constexpr float kMinEyeHeight = 1.5f;
constexpr float kMinSolidDistance = 2.0f;
constexpr float kFlightStep = 0.1f;           // seconds between samples
constexpr float kFrameMiddle = 2.0f / 3.0f;   // the middle two-thirds, in [-1, 1] picture coordinates
constexpr float kMinSubjectShare = 0.1f;      // of the picture's area
constexpr float kPictureAspect = 16.0f / 9.0f;

struct Solid {
    std::string name;
    Bounds bounds;
};
// The objects of the main pack a camera must keep clear of: everything standing at the scene root
// but the ground, the sea, the flat things lying on them and the billboards.
std::vector<Solid> SolidObjects(const ScenePack::Scene& pack);
// The subject's bounds in the pack; false when none of its objects is there.
bool SubjectBounds(const ScenePack::Scene& pack, const CameraSubject& subject, Bounds* bounds);

struct CameraView {
    V3 eye, right, up, forward;
    float fovY;  // radians
};
// The camera at the phase (0..1) of its flight: its keys blended element by element, as the
// renderer plays them, and its field of view ramped by its metadata.
CameraView ViewAt(const ScenePack::Camera& camera, float phase);
// A view of the eye looking at the target with a level horizon.
CameraView LookAtView(const V3& eye, const V3& target, float fovY);

// Where the bounds lie in the picture, in [-1, 1] (left, bottom, right, top); false when a corner
// lies behind the eye.
struct ScreenRect {
    float left, bottom, right, top;
    float Share() const { return (right - left) * (top - bottom) / 4; }
};
bool ProjectBounds(const CameraView& view, const Bounds& bounds, ScreenRect* rect);

// The length of the path through the camera's keys: its shot lasts that over its tuned speed.
float FlightLength(const ScenePack::Camera& camera);

// Every rule the flight breaks, the first time it breaks it: "<camera> at <t> s: <what>".
std::vector<std::string> FlightFaults(const ScenePack::Camera& camera, float speed, const std::string& subjectName,
                                      const Bounds& subject, const std::vector<Solid>& solids);
// Every group camera's eye, sampled as FlightFaults samples it.
std::vector<V3> GroupCameraEyes(const City& city);
// The far cards ("*_Imposter", but those of the reflection alone, "Above*") that some group camera's eye comes nearer to than
// kImpostorNearDistance: "<card> is within <n> m of <camera>".
std::vector<std::string> ImpostorFaults(const City& city);
// The faults of every group camera of the city against its group's subject, and ImpostorFaults.
void AddCameraFaults(const City& city, std::vector<std::string>& faults);

// The tuning file's flight speed of the group camera (metres a second).
float TunedCameraSpeed(int group, int index);

}  // namespace CityGen
