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

// Keys of each bone over frames 0-400 (times in ms of frame / 30 s), first key the rest pose.
std::array<std::vector<PackWriter::Key>, kBoneCount> PersonKeys(const Build& build);

// Speeds at which the feet stand still on the ground while walking and (kids) running, m/s.
float WalkSpeed(const Build& build);
float RunSpeed(const Build& build);

// The 32 models the people scripts name.
const std::vector<std::string>& PersonModels();
// Adds a model: dummy, skinned mesh, armature with keyed bones, view-direction dummy, materials
// "<model>_01".. with their pictures.
void AddPersonModel(City& city, const std::string& model, const V3& at);

}  // namespace CityGen
