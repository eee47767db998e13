// The generated people: every model has what the crowds look up (dummy, skinned mesh on its
// armature, keyed bones, view-direction dummy, its materials), the walk loops and does not slide,
// and the generator refuses skinned meshes, trains, cars and names the scene would trip on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "People.h"
#include "TheCity.h"
#include "TuningValues.h"

namespace {

using PackWriter::Matrix4;

// Maps each object name in the units pack to its geom object. When two objects share a name, the
// later one replaces the earlier.
std::map<std::string, const ScenePack::GeomObject*> UnitObjects()
{
    std::map<std::string, const ScenePack::GeomObject*> objects;
    for (const auto& object : TheCity().units.Pack().geomobject())
        objects[object.object().name()] = &object;
    return objects;
}

// Copies the 16 values of matrix frame `key` in their stored order. With row vectors, elements 12,
// 13 and 14 are the translation, so the tests read positions from those elements.
Matrix4 KeyMatrix(const ScenePack::ObjectProperties& object, int key)
{
    Matrix4 m{};
    for (int i = 0; i < 16; ++i)
        m[size_t(i)] = object.matrixframe(key).matrix().values(i);
    return m;
}

// Converts a frame number at 30 frames per second to whole milliseconds. For example, frame 19
// gives 633, frame 39 gives 1300, frame 159 gives 5300 and frame 400 gives 13333.
int FrameMs(int frame) { return int(std::lround(frame * 1000.0 / 30.0)); }

// The key of a keyed frame of the bone's track.
Matrix4 KeyAtFrame(const std::vector<PackWriter::Key>& keys, int frame)
{
    // Keys inside a run of equal keys are left out: the one before stands for them.
    Matrix4 m = keys.front().matrix;
    // The last key whose time is at or before the frame's milliseconds wins, so this relies on the
    // keys being sorted by time. A frame before every key falls back to the first key, and `keys`
    // must not be empty. For example, with keys at 0 and 633 ms, frame 10 (333 ms) returns the key
    // at 0.
    for (const auto& key : keys)
        if (key.time <= FrameMs(frame))
            m = key.matrix;
    return m;
}

// Row vectors: the point's place under a then b.
Matrix4 Then(const Matrix4& a, const Matrix4& b) { return CityGen::Multiply(a, b); }

TEST(CityPeople, EveryModelHasItsSkinnedMeshArmatureViewDummyAndMaterials)
{
    const auto objects = UnitObjects();
    std::set<std::string> materials;
    for (const auto& material : TheCity().units.Pack().material())
        materials.insert(material.name());
    // Gives each listed model its material count. The two checks below pin the count exactly:
    // material number n must exist, and number n+1 must not.
    const struct {
        const char* model;
        int materials;
    } counts[] = {{"Unit_teen_m_summer_01_01", 3}, {"Unit_teen_f_summer_01_03", 2}, {"Unit_young_f_summer_02_04", 6},
                  {"Unit_young_m_police_01_02", 1}, {"Unit_adult_f_summer_02_01", 2}, {"Unit_child_f_summer_01_02", 3}};
    for (const auto& row : counts) {
        EXPECT_TRUE(materials.count(CityGen::Numbered(row.model, row.materials))) << row.model;
        EXPECT_FALSE(materials.count(CityGen::Numbered(row.model, row.materials + 1))) << row.model;
    }

    // Asserts exactly 32 person models, so adding or dropping a model must also update this
    // number.
    ASSERT_EQ(CityGen::PersonModels().size(), 32u);
    for (const std::string& m : CityGen::PersonModels()) {
        SCOPED_TRACE(m);
        // Asserts rather than expects, because the `at` lookups below would throw on a missing
        // name.
        ASSERT_TRUE(objects.count(m + "_dummy") && objects.count(m) && objects.count(m + "_armature") &&
                    objects.count(m + "_armature#Unit_Pelvis"));
        const auto& geom = *objects.at(m);
        EXPECT_EQ(geom.object().parentname(), m + "_dummy");
        ASSERT_EQ(geom.meshframe_size(), 1);
        ASSERT_EQ(geom.meshframe(0).mesh_size(), 1);
        const auto& mesh = geom.meshframe(0).mesh(0);
        EXPECT_EQ(mesh.vertexformat(), int(ScenePack::kFvfSkinnedNormalTex1));
        // The mesh uses the model's first material, whatever the model's count in the table above.
        EXPECT_EQ(mesh.materialname(), m + "_01");
        // A model counts as a child when its name contains "_child_". Children get 150 to 200
        // triangles and the others 200 to 260, since `numindices / 3` counts triangles.
        const bool kid = m.find("_child_") != std::string::npos;
        EXPECT_LE(mesh.numindices() / 3, kid ? 200 : 260);
        EXPECT_GE(mesh.numindices() / 3, kid ? 150 : 200);

        // Every bone is an object of the armature keyed from frame 0 to 400.
        EXPECT_GE(mesh.bone_size(), 17);
        for (const auto& bone : mesh.bone()) {
            ASSERT_TRUE(objects.count(bone.name())) << bone.name();
            const auto& b = objects.at(bone.name())->object();
            // `rfind` with position 0 is a prefix test, so every bone must belong to this model's
            // own armature.
            EXPECT_EQ(bone.name().rfind(m + "_armature#", 0), 0u);
            ASSERT_GE(b.matrixframe_size(), 2) << bone.name();
            EXPECT_EQ(b.matrixframe(0).time(), 0);
            // The last key must fall at frame 400, which is 13333 ms.
            EXPECT_EQ(b.matrixframe(b.matrixframe_size() - 1).time(), FrameMs(400));
        }
        // Weights of a vertex add up to at most 1 (the fourth is what is left).
        const std::string& bytes = mesh.vertices();
        // Each vertex is 48 bytes, and its three stored weights are the floats at byte offset 12.
        // A trailing partial vertex is skipped. The 1.0001 limit allows for float rounding in the
        // sum.
        for (size_t v = 0; v + 48 <= bytes.size(); v += 48) {
            float w[3];
            std::memcpy(w, bytes.data() + v + 12, 12);
            ASSERT_LE(w[0] + w[1] + w[2], 1.0001f);
            ASSERT_GE(std::min({w[0], w[1], w[2]}), 0.0f);
        }

        // The view-direction dummy hangs under the head and looks along its local x.
        const auto& view = *objects.at(m + "_armature#Unit_Head_viewdirection_dummy");
        EXPECT_EQ(view.object().parentname(), m + "_armature#Unit_Head");
        EXPECT_EQ(view.meshframe_size(), 0);
        // Element 12 is the first key's x translation, so the dummy sits more than 0.1 forward of
        // the head along its local x.
        EXPECT_GT(KeyMatrix(view.object(), 0)[12], 0.1f);
    }
}

TEST(CityPeople, AgesDifferInHeightAndKidsHaveTheirOwnClips)
{
    EXPECT_LT(CityGen::BuildOf("Unit_child_m_summer_01_01").height, CityGen::BuildOf("Unit_teen_m_summer_01_01").height);
    EXPECT_LT(CityGen::BuildOf("Unit_teen_m_summer_01_01").height, CityGen::BuildOf("Unit_young_m_summer_01_01").height);
    EXPECT_GT(CityGen::BuildOf("Unit_adult_m_summer_01_01").width, CityGen::BuildOf("Unit_young_m_summer_01_01").width);
    for (const bool kid : {false, true}) {
        const auto& clips = CityGen::PersonClips(kid);
        // Returns (-1, -1) when the clip is absent, so an expected pair of -1s asserts that the
        // clip does not exist for that age. For example, adults have no Run and children have no
        // Drive.
        auto find = [&](const std::string& name) {
            for (const auto& clip : clips)
                if (name == clip.name)
                    return std::pair{clip.first, clip.last};
            return std::pair{-1, -1};
        };
        EXPECT_EQ(find("Talk3"), std::pair(294, 354));
        // Children walk over 24 frames (355 to 379) and adults over 36 (355 to 391). The
        // children's Run follows their Walk.
        EXPECT_EQ(find("Walk"), kid ? std::pair(355, 379) : std::pair(355, 391));
        EXPECT_EQ(find("Seat"), kid ? std::pair(397, 398) : std::pair(394, 395));
        EXPECT_EQ(find("Run"), kid ? std::pair(380, 396) : std::pair(-1, -1));
        EXPECT_EQ(find("Drive"), kid ? std::pair(-1, -1) : std::pair(392, 393));
    }
}

// Walking (and the kids' running) loops without a jump, and the foot on the ground stands still
// while the person moves at the speed the tuning file is to give as the animation's own.
TEST(CityPeople, GaitsLoopAndTheStanceFootDoesNotSlide)
{
    const struct {
        const char* model;
        const char* clip;
    } cases[] = {{"Unit_adult_m_summer_01_01", "Walk"}, {"Unit_teen_f_summer_01_01", "Walk"},
                 {"Unit_child_m_summer_01_01", "Walk"}, {"Unit_child_f_summer_01_01", "Run"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.clip);
        const CityGen::Build build = CityGen::BuildOf(c.model);
        const auto keys = CityGen::PersonKeys(build);
        // The clip is zero-initialised, so a name not found leaves first == last == 0, and the
        // assert below catches that.
        CityGen::Clip clip{};
        for (const auto& candidate : CityGen::PersonClips(build.age == CityGen::Age::Child))
            if (std::string(candidate.name) == c.clip)
                clip = candidate;
        ASSERT_GT(clip.last, clip.first);
        // Every bone's key at the clip's first frame must match its key at the last frame within
        // 1e-4. Otherwise the loop would jump when it wraps.
        for (int bone = 0; bone < CityGen::kBoneCount; ++bone) {
            const Matrix4 a = KeyAtFrame(keys[size_t(bone)], clip.first), b = KeyAtFrame(keys[size_t(bone)], clip.last);
            for (size_t i = 0; i < 16; ++i)
                ASSERT_NEAR(a[i], b[i], 1e-4f) << CityGen::BoneName(bone);
        }
        // The left foot is on the ground over the first part of the cycle (keyed frames only).
        const float speed = std::string(c.clip) == "Run" ? CityGen::RunSpeed(build) : CityGen::WalkSpeed(build);
        // Walks must fall between 1.0 and 1.6 m/s, runs between 2.5 and 3.6 m/s.
        EXPECT_GT(speed, std::string(c.clip) == "Run" ? 2.5f : 1.0f);
        EXPECT_LT(speed, std::string(c.clip) == "Run" ? 3.6f : 1.6f);
        // Runs are checked over 5 frames and walks over half the cycle. For example, an adult's
        // Walk from 355 to 391 gives 18 frames.
        const int stanceFrames = std::string(c.clip) == "Run" ? 5 : (clip.last - clip.first) / 2;
        float first = 0;
        int measured = 0;
        for (int f = clip.first; f <= clip.first + stanceFrames; ++f) {
            bool keyed = false;
            // A frame counts as keyed only if some foot key has exactly that frame's milliseconds.
            // Frames between keys are skipped because their poses are not stored.
            for (const auto& key : keys[CityGen::kFootL])
                keyed = keyed || key.time == FrameMs(f);
            if (!keyed)
                continue;
            // Composes the foot's local key under calf, thigh and pelvis in row-vector order,
            // giving the foot's place in model space. Element 12 is then its forward position.
            const Matrix4 foot = Then(Then(Then(KeyAtFrame(keys[CityGen::kFootL], f), KeyAtFrame(keys[CityGen::kCalfL], f)),
                                           KeyAtFrame(keys[CityGen::kThighL], f)),
                                      KeyAtFrame(keys[CityGen::kPelvis], f));
            // Adds the distance the person has moved since the clip's first frame. While the foot
            // stands, it slides back in model space at that speed, so the sum stays fixed. For
            // example, at 1.3 m/s over 15 frames it moves 0.65 m.
            const float ground = foot[12] + speed * float(f - clip.first) / 30.0f;
            if (measured++ == 0)
                first = ground;
            // Allows 1.5 cm of drift from the first keyed frame's ground position.
            EXPECT_NEAR(ground, first, 0.015f) << "frame " << f;
        }
        // Needs at least three keyed frames in the stance, so the check measures more than a
        // single pair of frames.
        EXPECT_GE(measured, 3);
    }
}

TEST(CityPeople, TheTuningFilesOriginalSpeedsAreTheSpeedsAtWhichTheFeetStandStill)
{
    std::map<std::string, float> tuned;
    // Keeps only keys starting with "Units.People." and strips those 13 characters.
    for (const auto& [name, value] : TuningValues())
        if (name.rfind("Units.People.", 0) == 0)
            tuned[name.substr(13)] = value;
    for (const std::string& m : CityGen::PersonModels()) {
        SCOPED_TRACE(m);
        const CityGen::Build build = CityGen::BuildOf(m);
        // Drops the last three characters of the model name. For example,
        // "Unit_adult_m_summer_01_01" gives the family "Unit_adult_m_summer_01", which shares one
        // walking speed.
        const std::string family = m.substr(0, m.size() - 3);
        ASSERT_TRUE(tuned.count("OrigSpeeds." + family) && tuned.count("Speeds." + family));
        EXPECT_NEAR(tuned["OrigSpeeds." + family], CityGen::WalkSpeed(build), 0.01f);
        EXPECT_GE(tuned["Speeds." + family], 1.2f);
        EXPECT_LE(tuned["Speeds." + family], 1.6f);
        if (build.age == CityGen::Age::Child) {
            // Run speeds are keyed by the full model name plus "_Run", not by family.
            ASSERT_TRUE(tuned.count("OrigSpeeds." + m + "_Run") && tuned.count("Speeds." + m + "_Run"));
            EXPECT_NEAR(tuned["OrigSpeeds." + m + "_Run"], CityGen::RunSpeed(build), 0.01f);
            EXPECT_NEAR(tuned["Speeds." + m + "_Run"], 3.0f, 0.3f);
        }
    }
}

TEST(CityPeople, BandMembersAreSkinnedPeopleDancingALoopOverFrames0To159)
{
    std::map<std::string, const ScenePack::GeomObject*> objects;
    for (const auto& object : TheCity().main.Pack().geomobject())
        objects[object.object().name()] = &object;
    // The band members are looked up in the main pack, not the units pack.
    for (const std::string member : {"Unit_band_guitar01", "Unit_band_drums01", "Unit_band_bass01"}) {
        SCOPED_TRACE(member);
        ASSERT_TRUE(objects.count(member + "_dummy") && objects.count(member) &&
                    objects.count(member + "_armature#Unit_Head_viewdirection_dummy"));
        const auto& mesh = objects.at(member)->meshframe(0).mesh(0);
        EXPECT_EQ(mesh.vertexformat(), int(ScenePack::kFvfSkinnedNormalTex1));
        ASSERT_GE(mesh.bone_size(), 17);
        bool moves = false;
        for (const auto& bone : mesh.bone()) {
            ASSERT_TRUE(objects.count(bone.name())) << bone.name();
            const auto& keys = objects.at(bone.name())->object();
            ASSERT_GE(keys.matrixframe_size(), 2);
            // The dance's last key falls at frame 159, which is 5300 ms.
            EXPECT_EQ(keys.matrixframe(keys.matrixframe_size() - 1).time(), FrameMs(159));
            const Matrix4 first = KeyMatrix(keys, 0), last = KeyMatrix(keys, keys.matrixframe_size() - 1);
            for (size_t i = 0; i < 16; ++i)
                EXPECT_NEAR(first[i], last[i], 1e-4f) << bone.name();
            // A bone with only its two end keys stands still, so at least one bone must have more
            // keys.
            moves = moves || keys.matrixframe_size() > 2;
        }
        EXPECT_TRUE(moves);
    }
}

TEST(CityPeople, EveryZoneDoorOpensAndHasItsInsideAndOutsideDummies)
{
    std::map<std::string, const ScenePack::GeomObject*> objects;
    for (const auto& object : TheCity().main.Pack().geomobject())
        objects[object.object().name()] = &object;
    // Doors are numbered 1 to 42.
    for (int n = 1; n <= 42; ++n) {
        if (n == 33 || n == 34)  // no zone lists them
            continue;
        // Numbered with an empty base, less its first character, gives the number part shared by
        // the door and dummy names.
        const std::string nn = CityGen::Numbered("", n).substr(1);
        SCOPED_TRACE(nn);
        ASSERT_TRUE(objects.count("Door_" + nn) && objects.count("In_Dummy" + nn) && objects.count("Out_Dummy" + nn));
        const auto& door = objects.at("Door_" + nn)->object();
        // Open over frames 0-19, shut over 19-39: moved at frame 19, back at 39.
        ASSERT_EQ(door.matrixframe_size(), 3);
        // 1300 ms is frame 39, the shut key.
        EXPECT_EQ(door.matrixframe(2).time(), 1300);
        const Matrix4 closed = KeyMatrix(door, 0), open = KeyMatrix(door, 1), shut = KeyMatrix(door, 2);
        // The open key moves the door more than 0.5 m across the ground plane.
        EXPECT_GT(std::hypot(open[12] - closed[12], open[13] - closed[13]), 0.5f);
        // Exact equality: the door must come back to the very same matrix, not just a nearby one.
        EXPECT_EQ(closed, shut);
        // Inside and outside lie on either side of the door, the outside one on the ground.
        const Matrix4 in = KeyMatrix(objects.at("In_Dummy" + nn)->object(), 0);
        const Matrix4 out = KeyMatrix(objects.at("Out_Dummy" + nn)->object(), 0);
        const float dIn = std::hypot(in[12] - closed[12], in[13] - closed[13]);
        const float dOut = std::hypot(out[12] - closed[12], out[13] - closed[13]);
        EXPECT_GT(dIn, 1.0f);
        EXPECT_GT(dOut, 1.5f);
        // The distance from inside to outside must be within 0.1 m of the sum of their distances
        // to the door. That puts the door nearly on the line between the two dummies.
        EXPECT_GT(std::hypot(in[12] - out[12], in[13] - out[13]), dIn + dOut - 0.1f);
    }
}

// A pack with one part of each kind the generator refuses, one at a time.
TEST(CityPeople, TheGeneratorRefusesWhatTheSceneWouldTripOn)
{
    // The generated city itself must produce no faults.
    EXPECT_TRUE(CityGen::ContentFaults(TheCity()).empty());

    using PackWriter::Vertex;
    // Builds a city with one bone object, "Bone_a", and one triangle skinned to a one-entry bone
    // list naming `boneObject`. The case table below shows that a bone slot of 255 means an unused
    // slot and that index 3 lies beyond the list.
    auto skinned = [](std::array<uint8_t, 4> bones, const std::string& boneObject) {
        CityGen::City city;
        city.units.AddGeomObject({.object = {.name = "Bone_a"}});
        PackWriter::MeshDesc mesh{.vertexFormat = ScenePack::kFvfSkinnedNormalTex1};
        mesh.vertices.assign(3, Vertex{.weights = {1, 0, 0}, .bones = bones});
        mesh.indices = {0, 1, 2};
        mesh.bones = {{boneObject, 0}};
        city.units.AddGeomObject({.object = {.name = "Person"}, .frames = {{.meshes = {mesh}}}});
        return city;
    };
    // Builds the front axle dummy, the rear axle translated `-wheelbase` along x under it, and one
    // six-sided wheel cylinder of radius `wheelRadius`.
    auto car = [](float wheelbase, float wheelRadius) {
        CityGen::City city;
        city.vehicles.AddGeomObject(CityGen::Dummy("Sedan_09_01_FA", "", PackWriter::Identity()));
        city.vehicles.AddGeomObject(CityGen::Dummy("Sedan_09_01_RA", "Sedan_09_01_FA", CityGen::Translate({-wheelbase, 0, 0})));
        city.vehicles.AddGeomObject(CityGen::Geom("Sedan_09_01_wheel_FL", "Sedan_09_01_FA", PackWriter::Identity(),
                                                  {CityGen::Cylinder("Paint_black", {0, 0, 0}, wheelRadius, 0.2f, 6)}));
        return city;
    };
    // Builds a city with a single vehicle dummy of the given name, used to test what names are
    // refused.
    auto named = [](const std::string& name) {
        CityGen::City city;
        city.vehicles.AddGeomObject(CityGen::Dummy(name, "", PackWriter::Identity()));
        return city;
    };
    const struct {
        const char* what;
        CityGen::City city;
        const char* fault;  // empty: none
    } cases[] = {
        {"sound skin", skinned({0, 255, 255, 255}, "Bone_a"), ""},
        {"missing bone object", skinned({0, 255, 255, 255}, "Bone_b"), "no bone object \"Bone_b\""},
        {"vertex without bone", skinned({255, 255, 255, 255}, "Bone_a"), "a vertex without bone"},
        {"bone beyond the list", skinned({0, 3, 255, 255}, "Bone_a"), "bone number 3 beyond the bone list"},
        {"sound car", car(2.5f, 0.3f), ""},
        {"no wheelbase", car(0, 0.3f), "wheelbase of 0"},
        {"flat wheel", car(2.5f, 0), "diameter of 0"},
        {"train unit with back", [&] {
             // A train unit's front dummy with its back dummy as a child, which is the accepted
             // form.
             CityGen::City c = named("Dummy_Tender_01_01_front");
             c.vehicles.AddGeomObject(CityGen::Dummy("Dummy_Tender_01_01_back", "Dummy_Tender_01_01_front", PackWriter::Identity()));
             return c;
         }(), ""},
        {"train unit without back", named("Dummy_Passcarriage_01_01_front"), "no \"Dummy_Passcarriage_01_01_back\""},
        {"locomotive without back", named("Dummy_Loco_01_01"), "no \"Dummy_Loco_01_01_back\""},
        {"Lua global", named("print"), "named like a Lua global"},
        {"Lua class table", named("lua_Object"), "named like a Lua global"},
        {"vehicle and house sharing a material", [] {
             // One house and one boat share the material "Metal" across the main and vehicle
             // packs, which must raise exactly one fault.
             CityGen::City c;
             c.main.AddGeomObject(CityGen::Geom("House_01", "", PackWriter::Identity(), {CityGen::Box("Metal", {0, 0, 0}, {1, 1, 1})}));
             c.vehicles.AddGeomObject(CityGen::Geom("Boat_01", "", PackWriter::Identity(), {CityGen::Box("Metal", {0, 0, 0}, {1, 1, 1})}));
             return c;
         }(), "material Metal is used by a vehicle and by a city object"},
    };
    for (const auto& c : cases) {
        const auto faults = CityGen::ContentFaults(c.city);
        // An empty fault string expects no faults at all. The first fault is printed if one
        // appears.
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.what << ": " << (faults.empty() ? "" : faults.front());
            continue;
        }
        // Otherwise there must be exactly one fault, and it must contain the expected text, so a
        // case that raises extra faults also fails.
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_NE(faults.front().find(c.fault), std::string::npos) << c.what << ": " << faults.front();
    }
}

}  // namespace
