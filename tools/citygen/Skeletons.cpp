// The people's skeleton and the skinned figure on it. Model space: metres, feet on z = 0, x forward
// (the way the head's view-direction dummy looks), y to the person's left.

#include <cmath>

#include "People.h"

namespace CityGen {

namespace {

// One row per bone, indexed by the bone's number; parent is the row of the bone whose joint this
// one hangs from, -1 for the root.
struct BoneSpec {
    const char* name;
    int parent;
};

// Each bone's parent comes earlier in the table, and each chain ends at the pelvis, which
// RestJoint's walk up the parents relies on.
constexpr BoneSpec kBones[kBoneCount] = {
    {"Unit_Pelvis", -1},         {"Unit_Spine", kPelvis},      {"Unit_Spine1", kSpine},
    {"Unit_Neck", kChest},       {"Unit_Head", kNeck},         {"Unit_L_UpperArm", kChest},
    {"Unit_L_Forearm", kUpperArmL}, {"Unit_L_Hand", kForearmL}, {"Unit_R_UpperArm", kChest},
    {"Unit_R_Forearm", kUpperArmR}, {"Unit_R_Hand", kForearmR}, {"Unit_L_Thigh", kPelvis},
    {"Unit_L_Calf", kThighL},    {"Unit_L_Foot", kCalfL},      {"Unit_R_Thigh", kPelvis},
    {"Unit_R_Calf", kThighR},    {"Unit_R_Foot", kCalfR},
};

bool IsKid(const Build& b) { return b.age == Age::Child; }

}  // namespace

// Lengths along the body, all as fractions of the height, so that they stack up to it exactly.
Proportions ProportionsOf(const Build& b)
{
    const float h = b.height;
    Proportions p;
    p.head = (IsKid(b) ? 0.17f : 0.125f) * h;
    p.hip = (IsKid(b) ? 0.48f : 0.53f) * h;
    p.foot = 0.035f * h;
    p.hipSide = (b.female ? 0.065f : 0.055f) * h * b.width;
    // Thigh and calf share what lies between the hip joint, 0.03 h below it, and the ankle; e.g. a
    // young man of 1.8 m: hip 0.954, foot 0.063, leg (0.954 - 0.063 - 0.054) / 2 = 0.4185 m.
    p.leg = (p.hip - p.foot - 0.03f * h) / 2;
    p.belly = 0.12f * h;
    // The chest takes what is left, so pelvis, spine, belly, chest, neck and head add up to h and
    // the top of the head lands at z = h.
    p.chest = h - p.hip - 0.05f * h - p.belly - 0.035f * h - p.head;
    p.shoulder = (b.female ? 0.105f : 0.12f) * h * b.width;
    p.upperArm = 0.17f * h;
    p.forearm = 0.15f * h;
    return p;
}

// The model name's tags pick the build; "_child_" is tested before "_teen_" and "_adult_", and a
// name with none of them is a young person.
Build BuildOf(const std::string& model)
{
    Build b;
    b.female = model.find("_f_") != std::string::npos;
    if (model.find("_child_") != std::string::npos)
        b = {Age::Child, b.female, b.female ? 1.22f : 1.28f, 0.85f};
    else if (model.find("_teen_") != std::string::npos)
        b = {Age::Teen, b.female, b.female ? 1.6f : 1.68f, 0.9f};
    else if (model.find("_adult_") != std::string::npos)
        b = {Age::Adult, b.female, b.female ? 1.66f : 1.78f, 1.15f};
    else
        b = {Age::Young, b.female, b.female ? 1.7f : 1.8f, 1.0f};
    return b;
}

const char* BoneName(int bone) { return kBones[bone].name; }
int BoneParent(int bone) { return kBones[bone].parent; }

// The joint's place relative to its parent's joint in the rest pose, with no rotations, arms and
// legs hanging straight down.
V3 BoneOffset(const Build& b, int bone)
{
    const Proportions p = ProportionsOf(b);
    const float h = b.height;
    switch (bone) {
    case kPelvis: return {0, 0, p.hip};
    case kSpine: return {0, 0, 0.05f * h};
    case kChest: return {0, 0, p.belly};
    case kNeck: return {0, 0, p.chest};
    case kHead: return {0, 0, 0.035f * h};
    case kUpperArmL: return {0, p.shoulder, p.chest - 0.025f * h};
    case kUpperArmR: return {0, -p.shoulder, p.chest - 0.025f * h};
    case kForearmL:
    case kForearmR: return {0, 0, -p.upperArm};
    case kHandL:
    case kHandR: return {0, 0, -p.forearm};
    case kThighL: return {0, p.hipSide, -0.03f * h};
    case kThighR: return {0, -p.hipSide, -0.03f * h};
    // Also what any bone not listed above gets.
    default: return {0, 0, -p.leg};  // calves and feet
    }
}

// Sums the offsets up the parent chain; for the head: hip + 0.05 h + belly + chest + 0.035 h = h -
// head.
V3 RestJoint(const Build& b, int bone)
{
    V3 at = BoneOffset(b, bone);
    for (int up = BoneParent(bone); up >= 0; up = BoneParent(up))
        at = Add(at, BoneOffset(b, up));
    return at;
}

namespace {

// Picture cells of the shared layout (4 x 4 cells): a material's picture colours each cell.
enum Cell { kHair, kFace, kNeckSkin, kChestCloth, kBellyCloth, kHipCloth, kUpperArmCell, kForearmCell, kHandSkin,
            kThighCell, kCalfCell, kShoe };

// One tapered box of the figure, fixed to one bone.
struct Segment {
    int bone;
    Cell cell;
    float z0, z1;          // along the bone's z, from the joint
    float a0, b0, a1, b1;  // half depth (x) and half width (y) at z0 and z1
    V3 shift{};            // of the whole segment in the bone's frame
    bool blendParent = false;  // the end at the joint also follows the parent bone
};

// Builds the segment in model space at its bone's rest joint, so the skin needs no bind transform
// of its own.
MeshDesc SegmentMesh(const Build& build, const Segment& s, const std::string& material)
{
    // A unit box reshaped: its bottom (z = -1) goes to the lower end.
    const bool down = s.z1 < s.z0;
    // Segments pointing down (z1 < z0, as arms and legs do) swap their ends, so the box's bottom
    // gets the lower end's size.
    const float lowZ = down ? s.z1 : s.z0, highZ = down ? s.z0 : s.z1;
    const float lowA = down ? s.a1 : s.a0, lowB = down ? s.b1 : s.b0, highA = down ? s.a0 : s.a1,
                highB = down ? s.b0 : s.b1;
    MeshDesc box = Box(material, {0, 0, 0}, {1, 1, 1});
    const V3 joint = RestJoint(build, s.bone);
    const int parent = BoneParent(s.bone);
    for (auto& v : box.vertices) {
        // t runs from 0 at the box's bottom to 1 at its top.
        const float t = (v.position[2] + 1) / 2;
        const float a = lowA + (highA - lowA) * t, b = lowB + (highB - lowB) * t;
        const V3 local = {s.shift[0] + v.position[0] * a, s.shift[1] + v.position[1] * b,
                          s.shift[2] + lowZ + (highZ - lowZ) * t};
        // The joint end is z0: the top when the segment points down, else the bottom.
        const bool atJoint = (down ? t == 1.0f : t == 0.0f);
        v.position = Add(joint, local);
        // Every vertex samples the middle of the segment's cell, so the segment takes one flat
        // colour; e.g. kShoe (11) is column 3, row 2: (0.875, 0.625).
        v.uv = {(float(s.cell % 4) + 0.5f) / 4, (float(s.cell / 4) + 0.5f) / 4};
        // Joint-end vertices share their weight with the parent bone, so the seam bends with both
        // bones.
        if (s.blendParent && atJoint && parent >= 0) {
            v.weights = {0.5f, 0.5f, 0};
            v.bones = {uint8_t(s.bone), uint8_t(parent), kNoBone, kNoBone};
        } else {
            v.weights = {1, 0, 0};
            v.bones = {uint8_t(s.bone), kNoBone, kNoBone, kNoBone};
        }
    }
    // Reshaping tilts the box's faces, so normals are recomputed, each run of four vertices taken
    // as one face.
    for (size_t q = 0; q + 3 < box.vertices.size(); q += 4) {
        auto& v = box.vertices;
        const V3 n = Normalize(Cross(Sub(v[q + 1].position, v[q].position), Sub(v[q + 2].position, v[q].position)));
        for (size_t i = q; i < q + 4; ++i)
            v[i].normal = n;
    }
    return box;
}

std::vector<Segment> Segments(const Build& b)
{
    const Proportions p = ProportionsOf(b);
    const float h = b.height, w = b.width;
    const float hs = p.head;
    // Adult men get a deeper belly.
    const float belly = (b.age == Age::Adult && !b.female) ? 0.09f : 0.07f;
    std::vector<Segment> s = {
        {kPelvis, kHipCloth, -0.05f * h, 0.05f * h, 0.07f * h * w, p.hipSide + 0.045f * h, 0.07f * h * w,
         p.hipSide + 0.04f * h},
        {kSpine, kBellyCloth, 0, p.belly, 0.07f * h * w, p.hipSide + 0.04f * h, belly * h * w, 0.1f * h * w, {}, true},
        {kChest, kChestCloth, 0, p.chest, belly * h * w, 0.1f * h * w, 0.065f * h * w, p.shoulder + 0.025f * h, {}, true},
        {kNeck, kNeckSkin, -0.01f * h, 0.04f * h, 0.03f * h, 0.03f * h, 0.028f * h, 0.028f * h},
        {kHead, kFace, 0, hs, 0.42f * hs, 0.36f * hs, 0.36f * hs, 0.3f * hs, {0.03f * hs, 0, 0}},
        // Hair: a cap, down to the neck for women.
        {kHead, kHair, b.female ? 0.15f * hs : 0.6f * hs, 1.08f * hs, 0.45f * hs, 0.39f * hs, 0.38f * hs, 0.33f * hs,
         {-0.02f * hs, 0, 0}},
    };
    for (const int side : {0, 1}) {
        const int arm = side == 0 ? kUpperArmL : kUpperArmR, leg = side == 0 ? kThighL : kThighR;
        // The upper arm starts 0.02 h above its joint, overlapping the shoulder so no gap opens.
        s.push_back({arm, kUpperArmCell, 0.02f * h, -p.upperArm, 0.038f * h * w, 0.038f * h * w, 0.03f * h, 0.03f * h,
                     {}, true});
        // arm + 1 and arm + 2 are the forearm and hand, as kBones orders them; the legs do
        // likewise.
        s.push_back({arm + 1, kForearmCell, 0, -p.forearm, 0.03f * h, 0.03f * h, 0.024f * h, 0.024f * h, {}, true});
        if (!IsKid(b))  // kids' hands are in their sleeves: fewer triangles
            s.push_back({arm + 2, kHandSkin, 0, -0.07f * h, 0.028f * h, 0.013f * h, 0.022f * h, 0.011f * h});
        s.push_back({leg, kThighCell, 0.02f * h, -p.leg, 0.06f * h * w, 0.058f * h * w, 0.045f * h, 0.043f * h, {}, true});
        s.push_back({leg + 1, kCalfCell, 0, -p.leg, 0.045f * h, 0.043f * h, 0.032f * h, 0.03f * h, {}, true});
        // The shoe reaches from just above the ankle down -foot, i.e. to the ground at z = 0, and
        // is pushed 0.04 h forward toward the toes.
        s.push_back({leg + 2, kShoe, 0.012f * h, -p.foot, 0.045f * h, 0.032f * h, 0.06f * h, 0.034f * h,
                     {0.04f * h, 0, 0}});
    }
    return s;
}

}  // namespace

// Joins every segment into one skinned mesh; a vertex's bone numbers index the bone list built
// below.
MeshDesc PersonMesh(const std::string& model, const std::string& material, const Build& build)
{
    MeshDesc mesh{.material = material, .vertexFormat = ScenePack::kFvfSkinnedNormalTex1};
    for (const Segment& segment : Segments(build))
        Append(mesh, SegmentMesh(build, segment, material));
    mesh.vertexFormat = ScenePack::kFvfSkinnedNormalTex1;
    // Entry n names bone n of this model's armature, matching the numbers SegmentMesh stores in
    // the vertices.
    for (int bone = 0; bone < kBoneCount; ++bone)
        mesh.bones.emplace_back(model + "_armature#" + BoneName(bone), bone);
    return mesh;
}

}  // namespace CityGen
