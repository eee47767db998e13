#pragma once
// People models: the builds of the ages, the skeleton every person shares, the skinned figure on
// it and the skeletal clips on frames 0-400 (1/30 s a frame).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "City.h"
#include "Geometry.h"

namespace CityGen {

enum class Age { Child, Teen, Young, Adult };

struct Build {
    Age age = Age::Young;
    bool female = false;
    float height = 1.75f;  // m, standing
    float width = 1.0f;    // girth relative to a young man
};

// Lengths of a build's body, m.
struct Proportions {
    float head, hip, foot, hipSide, leg, belly, chest, shoulder, upperArm, forearm;
};
Proportions ProportionsOf(const Build& build);

inline constexpr uint8_t kNoBone = 255;  // an empty influence slot

// The build a model name stands for ("Unit_<age>_<m|f>_...").
Build BuildOf(const std::string& model);

enum Bone {
    kPelvis, kSpine, kChest, kNeck, kHead,
    kUpperArmL, kForearmL, kHandL, kUpperArmR, kForearmR, kHandR,
    kThighL, kCalfL, kFootL, kThighR, kCalfR, kFootR,
    kBoneCount
};

// "Unit_Pelvis", "Unit_Spine", ...: the bone's object is "<model>_armature#<name>".
const char* BoneName(int bone);
int BoneParent(int bone);  // -1: the pelvis hangs from the armature
// Where the bone's joint sits in its parent's frame in the rest pose (the pelvis: above the feet).
V3 BoneOffset(const Build& build, int bone);
// The joint's place in the model in the rest pose.
V3 RestJoint(const Build& build, int bone);

// The skinned figure in format 4380: every vertex on its segment's bone, joints shared with the
// parent bone. Bones are "<model>_armature#..." in bone-number order.
MeshDesc PersonMesh(const std::string& model, const std::string& material, const Build& build);

struct Clip {
    const char* name;
    int first, last;
};
// The clips of the scripts' table, by age group; frames the table leaves out hold the last pose.
const std::vector<Clip>& PersonClips(bool kid);
inline constexpr int kLastPersonFrame = 400;

using BoneKeys = std::array<std::vector<PackWriter::Key>, kBoneCount>;
// Keys of each bone over frames 0-400 (times in ms of frame / 30 s), first key the rest pose.
BoneKeys PersonKeys(const Build& build);

// The band's dance: a loop over frames 0-159 whose last pose is its first.
enum class Instrument { Guitar, Drums, Bass };
inline constexpr int kDanceFrames = 159;
inline constexpr float kDanceBeats = 8;
BoneKeys DanceKeys(const Build& build, Instrument instrument);

// Speeds at which the feet stand still on the ground while walking and (kids) running, m/s.
float WalkSpeed(const Build& build);
float RunSpeed(const Build& build);

// The 32 models the people scripts name.
const std::vector<std::string>& PersonModels();
// Adds a model to the people's pack: dummy, skinned mesh, armature with keyed bones, view-direction
// dummy, materials "<model>_01".. with their pictures.
void AddPersonModel(City& city, const std::string& model, const V3& at);
// Adds a person named name to the pack the same way, with the given keys, the build and outfit of
// the model it looks like, and one material; the dummy is parented to parent.
void AddPerson(City& city, PackWriter::PackBuilder& pack, const std::string& name, const std::string& lookalike,
               const BoneKeys& keys, const Matrix4& at, const std::string& parent = "");

// The band members "Unit_band_<instrument>01" (dummies "..._dummy") in the main pack, in a row
// about the place given.
void AddBand(City& city, const V3& stageFront);

}  // namespace CityGen
