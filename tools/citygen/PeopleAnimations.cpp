// The people's skeletal clips. Each bone's key is its rotation at the joint, then the joint's place
// in its parent. Clips start and end in the standing pose (so blending between them is calm), except
// the loops, which end where they start, and the seated poses.

#include <algorithm>
#include <cmath>

#include "People.h"

namespace CityGen {

namespace {

struct Pose {
    std::array<V3, kBoneCount> angle{};  // rotation about x (roll), y (pitch), z (yaw) at the joint
    V3 shift{};                          // of the pelvis
};

// Limbs hang along -z: a forward swing is a negative pitch, a bent knee a positive one.
void Swing(Pose& pose, int bone, float forward) { pose.angle[bone][1] -= forward; }
void Bend(Pose& pose, int bone, float back) { pose.angle[bone][1] += back; }

float Smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
// 0 at the clip's ends, 1 through its middle.
float Plateau(float u) { return Smooth(0, 0.25f, u) * (1 - Smooth(0.75f, 1, u)); }
float Wave(float u, float cycles, float phase = 0) { return std::sin(2 * kPi * cycles * u + phase); }

Pose Standing()
{
    Pose pose;
    pose.angle[kUpperArmL][0] = 0.1f;  // arms a little away from the body
    pose.angle[kUpperArmR][0] = -0.1f;
    Swing(pose, kForearmL, 0.15f);
    Swing(pose, kForearmR, 0.15f);
    return pose;
}

// Walking and running: the stance foot moves back at a constant speed, so it stands still on the
// ground at the speed WalkSpeed / RunSpeed give.
struct Gait {
    float reach;   // how far the foot lands in front of the hip, in leg lengths
    float stance;  // part of the cycle a foot is on the ground
    float knee;    // greatest knee bend while the leg swings, rad
    float lean;
};
constexpr Gait kWalk = {0.45f, 0.5f, 0.9f, 0.03f};
constexpr Gait kRun = {0.55f, 0.35f, 1.5f, 0.18f};

float LegLength(const Build& b) { return 2 * ProportionsOf(b).leg; }

Pose Stride(const Build& b, float u, const Gait& gait)
{
    Pose pose = Standing();
    const float leg = LegLength(b), d = gait.reach * leg;
    float stanceAngle = 0;
    bool onGround = false;
    for (const int side : {0, 1}) {
        const float p = std::fmod(u + 0.5f * float(side), 1.0f);
        float x, knee;
        if (p < gait.stance) {
            x = d * (1 - 2 * p / gait.stance);
            knee = 0;
        } else {
            const float q = (p - gait.stance) / (1 - gait.stance);
            x = -d + d * (1 - std::cos(kPi * q));
            knee = gait.knee * std::sin(kPi * q);
        }
        const float thigh = std::asin(x / leg);
        if (p < gait.stance)
            stanceAngle = thigh, onGround = true;
        const int hip = side == 0 ? kThighL : kThighR;
        Swing(pose, hip, thigh);
        Bend(pose, hip + 1, knee);
        pose.angle[hip + 2][1] += thigh - knee;  // the foot stays level
        // The arm on the same side swings against the leg.
        Swing(pose, side == 0 ? kUpperArmL : kUpperArmR, -0.7f * thigh);
        Swing(pose, side == 0 ? kForearmL : kForearmR, gait.knee > 1 ? 1.1f : 0.2f);
    }
    pose.shift[2] = onGround ? leg * (std::cos(stanceAngle) - 1) : 0.0f;
    pose.angle[kSpine][1] += gait.lean;
    pose.angle[kPelvis][2] = 0.04f * Wave(u, 1);
    pose.angle[kChest][2] = -0.1f * Wave(u, 1);
    return pose;
}

enum class Seated { Drive, Seat, Ride };

Pose Sitting(const Build& b, Seated how)
{
    Pose pose = Standing();
    const Proportions p = ProportionsOf(b);
    const float thigh = how == Seated::Ride ? 1.0f : 1.5f, knee = how == Seated::Ride ? 1.2f : 1.5f;
    for (const int hip : {kThighL, kThighR}) {
        Swing(pose, hip, thigh);
        Bend(pose, hip + 1, knee);
        pose.angle[hip + 2][1] += thigh - knee;
    }
    pose.shift[2] = how == Seated::Ride ? -0.6f * p.leg : -p.leg;
    if (how == Seated::Ride) {  // astride
        pose.angle[kThighL][0] += 0.35f;
        pose.angle[kThighR][0] -= 0.35f;
    }
    const float arm = how == Seated::Drive ? 0.7f : how == Seated::Ride ? 0.6f : 0.25f;
    const float forearm = how == Seated::Seat ? 0.9f : 0.5f;
    for (const int shoulder : {kUpperArmL, kUpperArmR}) {
        Swing(pose, shoulder, arm);
        Swing(pose, shoulder + 1, forearm);
    }
    return pose;
}

Pose Gesture(const std::string& clip, float u)
{
    Pose pose = Standing();
    const float e = Plateau(u);
    if (clip == "Look1") {
        pose.angle[kHead][2] = 0.7f * Wave(u, 1);
        pose.angle[kChest][2] = 0.15f * Wave(u, 1);
    } else if (clip == "Look2") {
        pose.angle[kHead][1] = -0.3f * std::sin(kPi * u);
        pose.angle[kHead][2] = -0.5f * Wave(u, 1);
    } else if (clip == "Stand") {
        pose.angle[kChest][1] = 0.01f * Wave(u, 1);
    } else if (clip == "Open") {
        // Reach for the handle, turn it, pull the door and let go.
        Swing(pose, kUpperArmR, 0.9f * e);
        Swing(pose, kForearmR, 0.6f * e);
        pose.angle[kHandR][2] = 0.8f * Smooth(0.35f, 0.5f, u) * (1 - Smooth(0.6f, 0.75f, u));
        pose.shift[0] = -0.12f * Smooth(0.5f, 0.7f, u) * (1 - Smooth(0.8f, 0.95f, u));
        pose.angle[kSpine][1] = 0.1f * e;
    } else if (clip == "Knock") {
        Swing(pose, kUpperArmR, 1.1f * e);
        Swing(pose, kForearmR, 1.2f * e + 0.35f * e * std::max(0.0f, Wave(u, 3)));
    } else if (clip == "Talk1") {
        Swing(pose, kUpperArmR, 0.3f * e);
        Swing(pose, kForearmR, e * (0.8f + 0.3f * Wave(u, 2)));
        pose.angle[kHead][1] = 0.08f * Wave(u, 3);
    } else if (clip == "Talk2") {
        Swing(pose, kForearmL, e * (0.6f + 0.25f * Wave(u, 2, 1)));
        Swing(pose, kForearmR, e * (0.6f + 0.25f * Wave(u, 2)));
        pose.angle[kChest][2] = 0.1f * Wave(u, 1);
        pose.angle[kHead][2] = 0.15f * Wave(u, 1);
    } else if (clip == "Talk3") {
        Swing(pose, kUpperArmL, 0.4f * e);
        pose.angle[kUpperArmL][0] += 0.2f * e;
        Swing(pose, kForearmL, 0.9f * e);
        pose.angle[kHead][0] = 0.12f * Wave(u, 1);
        pose.angle[kSpine][1] = 0.05f * e;
    }
    return pose;
}

const std::vector<Clip> kAdultClips = {
    {"Look1", 0, 36},    {"Look2", 37, 73},   {"Stand", 75, 79},   {"Open", 80, 150},  {"Knock", 151, 201},
    {"Talk1", 202, 242}, {"Talk2", 243, 293}, {"Talk3", 294, 354}, {"Walk", 355, 391}, {"Drive", 392, 393},
    {"Seat", 394, 395},
};
const std::vector<Clip> kKidClips = {
    {"Look1", 0, 36},    {"Look2", 37, 73},   {"Stand", 75, 79},   {"Open", 80, 150},  {"Knock", 151, 201},
    {"Talk1", 202, 242}, {"Talk2", 243, 293}, {"Talk3", 294, 354}, {"Walk", 355, 379}, {"Run", 380, 396},
    {"Seat", 397, 398},  {"Ride", 399, 400},
};

Pose ClipPose(const Build& b, const Clip& clip, float frame)
{
    const std::string name = clip.name;
    const float u = std::clamp((frame - float(clip.first)) / float(clip.last - clip.first), 0.0f, 1.0f);
    if (name == "Walk")
        return Stride(b, u, kWalk);
    if (name == "Run")
        return Stride(b, u, kRun);
    if (name == "Drive")
        return Sitting(b, Seated::Drive);
    if (name == "Seat")
        return Sitting(b, Seated::Seat);
    if (name == "Ride")
        return Sitting(b, Seated::Ride);
    return Gesture(name, u);
}

// The clip's pose, or between clips the pose the previous clip ended in.
Pose PoseAt(const Build& b, int frame)
{
    const auto& clips = PersonClips(b.age == Age::Child);
    const Clip* last = &clips.front();
    for (const Clip& clip : clips) {
        if (frame >= clip.first && frame <= clip.last)
            return ClipPose(b, clip, float(frame));
        if (clip.last < frame)
            last = &clip;
    }
    return ClipPose(b, *last, float(last->last));
}

Matrix4 BoneMatrix(const Build& b, const Pose& pose, int bone)
{
    const V3& a = pose.angle[bone];
    V3 at = BoneOffset(b, bone);
    if (bone == kPelvis)
        at = Add(at, pose.shift);
    return Multiply(Multiply(Multiply(RotateX(a[0]), RotateY(a[1])), RotateZ(a[2])), Translate(at));
}

// The frames that get keys: both ends of every clip, its inside in steps short enough for the
// matrix blend to look like a turn, frames no clip covers, and frame 1, which puts the keys on the
// 1/30 s grid.
std::vector<int> KeyFrames(bool kid)
{
    std::vector<bool> keyed(kLastPersonFrame + 1, false);
    keyed[0] = keyed[1] = keyed[kLastPersonFrame] = true;
    std::vector<bool> covered(kLastPersonFrame + 1, false);
    for (const Clip& clip : PersonClips(kid)) {
        const int step = clip.last - clip.first <= 24 ? 2 : 3;
        for (int f = clip.first; f < clip.last; f += step)
            keyed[f] = true;
        keyed[clip.last] = true;
        for (int f = clip.first; f <= clip.last; ++f)
            covered[f] = true;
    }
    std::vector<int> frames;
    for (int f = 0; f <= kLastPersonFrame; ++f)
        if (keyed[f] || !covered[f])
            frames.push_back(f);
    return frames;
}

int FrameMs(int frame) { return int(std::lround(double(frame) * 1000.0 / 30.0)); }

}  // namespace

const std::vector<Clip>& PersonClips(bool kid) { return kid ? kKidClips : kAdultClips; }

namespace {

BoneKeys KeysOf(const Build& build, const std::vector<int>& frames, const std::vector<Pose>& poses)
{
    BoneKeys all;
    for (int bone = 0; bone < kBoneCount; ++bone) {
        std::vector<Matrix4> m;
        for (const Pose& pose : poses)
            m.push_back(BoneMatrix(build, pose, bone));
        // A key inside a run of equal keys adds nothing to the blend.
        for (size_t i = 0; i < frames.size(); ++i) {
            const bool inner = i > 1 && i + 1 < frames.size();
            if (inner && m[i] == m[i - 1] && m[i] == m[i + 1])
                continue;
            all[bone].push_back({FrameMs(frames[i]), m[i]});
        }
    }
    return all;
}

// The band's dance: the body bobs on the beat, the head nods, the arms play.
Pose Dance(float u, Instrument instrument)
{
    Pose pose = Standing();
    const float beat = Wave(u, kDanceBeats);
    pose.shift[2] = -0.03f * (0.5f + 0.5f * beat);
    for (const int hip : {kThighL, kThighR}) {  // knees give with the bob
        Swing(pose, hip, 0.12f * (0.5f + 0.5f * beat));
        Bend(pose, hip + 1, 0.24f * (0.5f + 0.5f * beat));
        pose.angle[hip + 2][1] += 0.12f * (0.5f + 0.5f * beat) - 0.24f * (0.5f + 0.5f * beat);
    }
    pose.angle[kHead][1] = 0.12f * Wave(u, kDanceBeats, 0.8f);
    pose.angle[kChest][2] = 0.12f * Wave(u, kDanceBeats / 4);
    switch (instrument) {
    case Instrument::Guitar:
    case Instrument::Bass:
        // The left hand on the neck, the right strumming (the bass on every other beat).
        Swing(pose, kUpperArmL, 0.6f);
        pose.angle[kUpperArmL][0] += 0.3f;
        Swing(pose, kForearmL, 1.2f);
        Swing(pose, kUpperArmR, 0.3f);
        Swing(pose, kForearmR, 1.3f + 0.25f * Wave(u, instrument == Instrument::Guitar ? 2 * kDanceBeats : kDanceBeats));
        break;
    case Instrument::Drums:
        for (const int side : {0, 1}) {
            const int arm = side == 0 ? kUpperArmL : kUpperArmR;
            Swing(pose, arm, 0.5f);
            Swing(pose, arm + 1, 0.9f + 0.35f * Wave(u, 2 * kDanceBeats, float(side) * kPi));
        }
        break;
    }
    return pose;
}

}  // namespace

BoneKeys PersonKeys(const Build& build)
{
    const std::vector<int> frames = KeyFrames(build.age == Age::Child);
    std::vector<Pose> poses;
    for (const int f : frames)
        poses.push_back(PoseAt(build, f));
    return KeysOf(build, frames, poses);
}

BoneKeys DanceKeys(const Build& build, Instrument instrument)
{
    std::vector<int> frames = {0, 1};
    for (int f = 3; f < kDanceFrames; f += 3)
        frames.push_back(f);
    frames.push_back(kDanceFrames);
    std::vector<Pose> poses;
    for (const int f : frames)
        poses.push_back(Dance(float(f) / float(kDanceFrames), instrument));
    return KeysOf(build, frames, poses);
}

float WalkSpeed(const Build& b)
{
    const Clip& walk = PersonClips(b.age == Age::Child)[8];
    const float cycle = float(walk.last - walk.first) / 30.0f;
    return 2 * kWalk.reach * LegLength(b) / (kWalk.stance * cycle);
}

float RunSpeed(const Build& b)
{
    const Clip& run = kKidClips[9];
    const float cycle = float(run.last - run.first) / 30.0f;
    return 2 * kRun.reach * LegLength(b) / (kRun.stance * cycle);
}

}  // namespace CityGen
