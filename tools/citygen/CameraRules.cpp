/*
 * Checks the camera flights of a generated city against framing and clearance rules and returns
 * each broken rule as a line of text. AddCameraFaults drives the run: it collects the impostor
 * faults, gathers the solid objects' world boxes from the main pack, and for every subject builds
 * its box and checks that subject's two cameras with FlightFaults. FlightFaults samples a flight
 * at fixed steps of flight time; at each step ViewAt blends the camera's keyed matrices into an
 * eye and axes, and ProjectBounds places the subject on the picture. ForEachGroupEye uses the same
 * sampling, so the eyes it gives to ImpostorFaults and GroupCameraEyes are the positions the
 * flights are checked at.
 */
#include "CameraRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "City.h"
#include "Layout.h"
#include "Trees.h"
#include "platform/system/Regex.h"

namespace CityGen {

namespace {

float Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Adds up, per axis, how far the point lies outside the box, giving 0 inside. For example, with p
// = (5, 0, 0), a box spanning x 0..3 and enclosing p in y and z gives 2.
float DistanceToBox(const V3& p, const Bounds& box)
{
    float squared = 0;
    for (int k = 0; k < 3; ++k) {
        const float out = std::max({box.low[k] - p[k], p[k] - box.high[k], 0.0f});
        squared += out * out;
    }
    return std::sqrt(squared);
}

// Prefix for a fault line, such as "Camera_01_02 at 3.5 s: "; a longer text is cut to fit the
// buffer.
std::string At(const std::string& camera, float seconds)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s at %.1f s: ", camera.c_str(), double(seconds));
    return text;
}

}  // namespace

std::vector<Solid> SolidObjects(const ScenePack::Scene& pack)
{
    // Ground, sea and what lies flat on them; billboards, halos and the invisible helpers.
    static const std::regex notSolid = platform::system::MakeRegex(
        "Landscape_.*|Water_.*|Underwater_01|Road_.*|Square_.*|Railway_bed_.*|Rails_.*|"
        "River_.*|.*_foam_.*|bb2?_.*|Halo_.*|Unit_walk.*|Tunnel_shadow_.*|Sun_.*|Moon_.*|"
        ".*_path_.*|Crosswalk.*|Flags_.*");
    std::vector<Solid> solids;
    for (const auto& object : pack.geomobject()) {
        Bounds bounds;
        // Only root objects count; children are skipped and are not added to their parent's box
        // here.
        if (!object.object().parentname().empty() || platform::system::RegexMatch(object.object().name(), notSolid) ||
            !WorldBounds(object, &bounds))
            continue;
        // Flat marks on the ground and anything as big as a district are not in a camera's way.
        if (bounds.high[2] - bounds.low[2] < 0.3f || bounds.high[0] - bounds.low[0] > 150 || bounds.high[1] - bounds.low[1] > 150)
            continue;
        solids.push_back({object.object().name(), bounds});
    }
    return solids;
}

// An empty pattern takes the subject's fixed low and high corners. Otherwise the world boxes of
// all root objects whose names match are merged; returns false and leaves bounds untouched when
// none match.
bool SubjectBounds(const ScenePack::Scene& pack, const CameraSubject& subject, Bounds* bounds)
{
    if (!*subject.objects) {
        *bounds = {{subject.low[0], subject.low[1], subject.low[2]}, {subject.high[0], subject.high[1], subject.high[2]}};
        return true;
    }
    const std::regex objects = platform::system::MakeRegex(subject.objects);
    bool any = false;
    for (const auto& object : pack.geomobject()) {
        Bounds part;
        if (!object.object().parentname().empty() || !platform::system::RegexMatch(object.object().name(), objects) ||
            !WorldBounds(object, &part))
            continue;
        // The first match replaces whatever bounds held before, so an earlier value never widens
        // the merged box.
        if (!any)
            *bounds = part;
        for (int k = 0; k < 3; ++k) {
            bounds->low[k] = std::min(bounds->low[k], part.low[k]);
            bounds->high[k] = std::max(bounds->high[k], part.high[k]);
        }
        any = true;
    }
    return any;
}

CameraView LookAtView(const V3& eye, const V3& target, float fovY)
{
    const Matrix4 m = CameraLookAt(eye, target);
    // The matrix's first two rows are taken as right and up; its third row points away from the
    // view, so it is negated to give forward.
    return {eye, {m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {-m[8], -m[9], -m[10]}, fovY};
}

CameraView ViewAt(const ScenePack::Camera& camera, float phase)
{
    const auto& object = camera.object();
    const auto& keys = object.matrixframe();
    // Phase 0..1 maps linearly onto the animation time; with a start of 0 and an end of 1000,
    // phase 0.25 gives time 250.
    const float time = float(object.animtimestart()) + std::clamp(phase, 0.0f, 1.0f) * float(object.animtimeend() - object.animtimestart());
    int k = 0;
    // k ends on the last key at or before time, or stays at 0.
    while (k + 1 < keys.size() && float(keys[k + 1].time()) <= time)
        ++k;
    float m[16];
    const auto& a = keys[k].matrix().values();
    if (k + 1 < keys.size()) {
        const auto& b = keys[k + 1].matrix().values();
        // With keys at 0 and 1000 and time 250, u is 0.25, and every matrix value is blended a
        // quarter of the way.
        const float u = (time - float(keys[k].time())) / float(keys[k + 1].time() - keys[k].time());
        for (int i = 0; i < 16; ++i)
            m[i] = a[i] + (b[i] - a[i]) * u;
    } else {
        // Past the last key, the last matrix holds.
        std::copy_n(a.begin(), 16, m);
    }
    // Projection in Direct3D form: the second diagonal value is 1 / tan(fovY / 2).
    float fovY = 2 * std::atan(1 / camera.projectionmatrix().values(5));
    float fovStart = 0, fovEnd = 0;
    // Only metadata in exactly this form replaces the projection's field of view with one that
    // runs linearly from start to end over the phase.
    if (std::sscanf(object.metadata().c_str(), "{\"camera_fov_start\": %f, \"camera_fov_end\": %f}", &fovStart, &fovEnd) == 2)
        fovY = fovStart + (fovEnd - fovStart) * phase;
    // Blending values one by one can shorten the axes, so they are normalised again; the eye comes
    // from the translation values and is left as blended.
    return {{m[12], m[13], m[14]}, Normalize({m[0], m[1], m[2]}), Normalize({m[4], m[5], m[6]}), Normalize({-m[8], -m[9], -m[10]}),
            fovY};
}

bool ProjectBounds(const CameraView& view, const Bounds& bounds, ScreenRect* rect)
{
    // On the result, ±1 is the picture's edge: with fovY of 90°, tanY is 1, so a corner 10 m ahead
    // and 5 m up lands at y = 0.5.
    const float tanY = std::tan(view.fovY / 2), tanX = tanY * kPictureAspect;
    *rect = {1e30f, 1e30f, -1e30f, -1e30f};
    for (int corner = 0; corner < 8; ++corner) {
        const V3 p = {corner & 1 ? bounds.high[0] : bounds.low[0], corner & 2 ? bounds.high[1] : bounds.low[1],
                      corner & 4 ? bounds.high[2] : bounds.low[2]};
        const V3 d = Sub(p, view.eye);
        const float depth = Dot(d, view.forward);
        // If any corner is within 0.01 m in front of the eye, or behind it, the whole box counts
        // as not projected.
        if (depth <= 0.01f)
            return false;
        const float x = Dot(d, view.right) / (depth * tanX), y = Dot(d, view.up) / (depth * tanY);
        rect->left = std::min(rect->left, x), rect->right = std::max(rect->right, x);
        rect->bottom = std::min(rect->bottom, y), rect->top = std::max(rect->top, y);
    }
    return true;
}

// Adds the straight distances between successive key positions, so any bend between keys is not
// measured; fewer than two keys give 0.
float FlightLength(const ScenePack::Camera& camera)
{
    const auto& keys = camera.object().matrixframe();
    float length = 0;
    for (int k = 1; k < keys.size(); ++k) {
        const auto& a = keys[k - 1].matrix().values();
        const auto& b = keys[k].matrix().values();
        length += Length({b[12] - a[12], b[13] - a[13], b[14] - a[14]});
    }
    return length;
}

std::vector<std::string> FlightFaults(const ScenePack::Camera& camera, float speed, const std::string& subjectName,
                                      const Bounds& subject, const std::vector<Solid>& solids)
{
    const std::string& name = camera.object().name();
    std::vector<std::string> faults;
    const float length = FlightLength(camera);
    // Checked first so that seconds and the phase division below never divide by zero.
    if (camera.object().matrixframe_size() < 2 || length < 1 || speed <= 0) {
        faults.push_back(name + ": no flight");
        return faults;
    }
    const float seconds = length / speed;
    bool low = false, outside = false, small = false, tilted = false;
    std::set<std::string> near;  // the solids the eye came too close to
    // A 100 m flight at 8 m/s lasts 12.5 s; with a 1 s step that gives 14 samples, the last one
    // clamped to 12.5 s.
    const int samples = int(std::ceil(seconds / kFlightStep));
    for (int s = 0; s <= samples; ++s) {
        const float t = std::min(float(s) * kFlightStep, seconds);
        const CameraView view = ViewAt(camera, t / seconds);
        const V3& eye = view.eye;
        // Ground below sea level counts as 0, so over water the eye is measured from the water
        // surface.
        const float ground = std::max(GroundHeight(eye[0], eye[1]), 0.0f);
        if (!low && eye[2] - ground < kMinEyeHeight) {
            low = true;
            char what[64];
            std::snprintf(what, sizeof what, "the eye is %.1f m above the ground", double(eye[2] - ground));
            faults.push_back(At(name, t) + what);
        }
        for (const Solid& solid : solids)
            if (DistanceToBox(eye, solid.bounds) < kMinSolidDistance && near.insert(solid.name).second)
                faults.push_back(At(name, t) + "the eye is within " + std::to_string(int(kMinSolidDistance)) + " m of " + solid.name);
        ScreenRect rect;
        const bool projected = ProjectBounds(view, subject, &rect);
        // A box that cannot be projected also counts as leaving the frame; each of the flags above
        // keeps a fault to its first sample.
        if (!outside && (!projected || rect.left < -kFrameMiddle || rect.right > kFrameMiddle || rect.bottom < -kFrameMiddle ||
                         rect.top > kFrameMiddle)) {
            outside = true;
            faults.push_back(At(name, t) + subjectName + " leaves the middle two-thirds of the picture");
        }
        if (!small && projected && rect.Share() < kMinSubjectShare) {
            small = true;
            char what[96];
            std::snprintf(what, sizeof what, " fills %.0f%% of the picture", double(100 * rect.Share()));
            faults.push_back(At(name, t) + subjectName + what);
        }
        // A nonzero height on the right axis means the camera is rolled; 0.01 allows for rounding.
        if (!tilted && std::abs(view.right[2]) > 0.01f) {
            tilted = true;
            faults.push_back(At(name, t) + "the horizon is not level");
        }
    }
    return faults;
}

namespace {

// Calls f(camera's name, eye) for every sample of every group camera's flight.
template <typename F>
void ForEachGroupEye(const City& city, F&& f)
{
    for (const auto& camera : city.cameras.Pack().camera()) {
        int group = 0, index = 0;
        // Only names that read as Camera_<group>_<index> are sampled; others are skipped.
        if (std::sscanf(camera.object().name().c_str(), "Camera_%d_%d", &group, &index) != 2)
            continue;
        const float speed = TunedCameraSpeed(group, index), length = FlightLength(camera);
        if (speed <= 0 || length < 1)
            continue;
        const float seconds = length / speed;
        const int samples = int(std::ceil(seconds / kFlightStep));
        for (int s = 0; s <= samples; ++s)
            f(camera.object().name(), ViewAt(camera, std::min(float(s) * kFlightStep, seconds) / seconds).eye);
    }
}

}  // namespace

std::vector<V3> GroupCameraEyes(const City& city)
{
    std::vector<V3> eyes;
    ForEachGroupEye(city, [&](const std::string&, const V3& eye) { eyes.push_back(eye); });
    return eyes;
}

// Measures from each sampled eye to a sphere round the card's box, and reports the camera whose
// eye comes nearest when that distance is below kImpostorNearDistance.
std::vector<std::string> ImpostorFaults(const City& city)
{
    std::vector<std::string> faults;
    for (const auto& card : city.imposters.Pack().geomobject()) {
        Bounds bounds;
        // The cards of the reflection alone are seen only mirrored, far out on the water.
        if (card.object().name().rfind("Above", 0) == 0 || !WorldBounds(card, &bounds))
            continue;
        // The card turns about its middle: it reaches as far as its bounds' corners do.
        const V3 middle = Mul(Add(bounds.low, bounds.high), 0.5f);
        // A 4 × 4 × 2 m box has a 6 m diagonal, so its reach is 3 m.
        const float reach = 0.5f * Length(Sub(bounds.high, bounds.low));
        std::string nearest;
        float closest = 1e30f;
        ForEachGroupEye(city, [&](const std::string& camera, const V3& eye) {
            const float distance = Length(Sub(eye, middle)) - reach;
            if (distance < closest)
                closest = distance, nearest = camera;
        });
        if (closest < kImpostorNearDistance)
            faults.push_back(card.object().name() + " is within " + std::to_string(int(std::ceil(closest))) + " m of " + nearest);
    }
    return faults;
}

void AddCameraFaults(const City& city, std::vector<std::string>& faults)
{
    // Faults are appended to the list; what it held before is kept.
    for (std::string& fault : ImpostorFaults(city))
        faults.push_back(std::move(fault));
    const std::vector<Solid> solids = SolidObjects(city.main.Pack());
    for (const CameraSubject& subject : kCameraSubjects) {
        Bounds bounds;
        if (!SubjectBounds(city.main.Pack(), subject, &bounds)) {
            faults.push_back(std::string("no objects of ") + subject.name);
            continue;
        }
        for (int index = 1; index <= 2; ++index) {
            char name[32];
            // Zero-padded names: group 3 gives Camera_03_01 and Camera_03_02, which the %d reads
            // in ForEachGroupEye also accept.
            std::snprintf(name, sizeof name, "Camera_%02d_%02d", subject.group, index);
            const auto& cameras = city.cameras.Pack().camera();
            const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const auto& c) { return c.object().name() == name; });
            if (found == cameras.end()) {
                faults.push_back(std::string("no camera ") + name);
                continue;
            }
            for (std::string& fault : FlightFaults(*found, TunedCameraSpeed(subject.group, index), subject.name, bounds, solids))
                faults.push_back(std::move(fault));
        }
    }
}

}  // namespace CityGen
