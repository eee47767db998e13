/*
 * Tests ValidatePack and DropUnsoundItems. ValidatePack lists each problem of a pack with a
 * severity, a place and a message. DropUnsoundItems removes the items those errors make unusable,
 * logs each removal and returns how many it removed. Each case corrupts a fresh copy of the sample
 * pack and checks the first error, the log line and what survives. Some removals uncover further
 * faults, such as an object left without keys, and these are dropped in the same call. References
 * outside the pack and bad metadata are reported without anything being removed in these tests.
 */
#include "Scene/Pack/PackValidator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "Foundation/Log.h"
#include "Scene/PackTestSupport.h"
#include "Scene/Scene.pb.h"

namespace {

using namespace PackTest;
using ScenePack::Problem;
using PackScene = ScenePack::Scene;
using ScenePack::Severity;

// Keeps only the errors, moving each one out of the temporary list ValidatePack returns.
std::vector<Problem> Errors(const PackScene& pack, ScenePack::ValidateOptions options = {})
{
    std::vector<Problem> errors;
    for (Problem& problem : ScenePack::ValidatePack(pack, options)) {
        if (problem.severity == Severity::Error) {
            errors.push_back(std::move(problem));
        }
    }
    return errors;
}

// Returns a mutable mesh so a case can damage it in place. The object, frame and mesh indices must
// exist in the pack.
ScenePack::Mesh& MeshOf(PackScene& pack, int object, int frame = 0, int mesh = 0)
{
    return *pack.mutable_geomobject(object)->mutable_meshframe(frame)->mutable_mesh(mesh);
}

TEST(PackValidator, SamplePackIsSoundWithOnlyTheUnknownMapWarned)
{
    const std::vector<Problem> problems = ScenePack::ValidatePack(MakeSamplePack().Pack());
    // The sample is expected to raise exactly one problem, a warning, so any new finding on the
    // sample fails here first.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].severity, Severity::Warning);
    EXPECT_EQ(problems[0].where, "material \"Ground\"");
    EXPECT_EQ(problems[0].what, "unknown map type \"Specular\"; the map is not loaded");
}

// Each fault: what the validator says, and what a reader keeps after dropping the unsound part.
TEST(PackValidator, FindsAndDropsUnsoundItems)
{
    // One fault: how to inject it, the place and the start of the message of the first error, and
    // a check of what is left after the drop.
    struct Case {
        const char* name;
        std::function<void(PackScene&)> corrupt;
        std::string where, what;
        std::function<void(const PackScene&)> afterDrop;
    };
    auto groundHasNoMesh = [](const PackScene& p) {
        EXPECT_EQ(p.geomobject(0).object().name(), "Ground");
        EXPECT_EQ(p.geomobject(0).meshframe(0).mesh_size(), 0);
    };
    // Format 274 takes 32 bytes per vertex, so Ground's 24 vertices need 768 bytes: one byte less
    // gives 767, and 32 more give 800. Its 36 16-bit indices need 72 bytes. Bytes 4 and 5 form the
    // index at position 2, which becomes 24, one past the last vertex. Setting Balloon's first key
    // to INT32_MIN makes the step to the next key overflow 32 bits, so that error is placed on
    // frame 1 and only one key survives.
    const Case cases[] = {
        {"short vertex blob", [](PackScene& p) { MeshOf(p, 0).mutable_vertices()->pop_back(); },
         "object \"Ground\" mesh frame 0 mesh 0", "vertex data holds 767 bytes, 24 vertices of format 274 take 768",
         groundHasNoMesh},
        {"long vertex blob", [](PackScene& p) { MeshOf(p, 0).mutable_vertices()->append(32, '\0'); },
         "object \"Ground\" mesh frame 0 mesh 0", "vertex data holds 800 bytes", groundHasNoMesh},
        {"short index blob", [](PackScene& p) { MeshOf(p, 0).mutable_indices()->resize(70); },
         "object \"Ground\" mesh frame 0 mesh 0", "index data holds 70 bytes, 36 indices take 72", groundHasNoMesh},
        {"index out of range",
         [](PackScene& p) {
             (*MeshOf(p, 0).mutable_indices())[4] = 24;
             (*MeshOf(p, 0).mutable_indices())[5] = 0;
         },
         "object \"Ground\" mesh frame 0 mesh 0", "index 24 at position 2 is outside the 24 vertices", groundHasNoMesh},
        {"partial triangle",
         [](PackScene& p) {
             // The count becomes 35 and the blob is cut to match at 70 bytes, so only the
             // multiple-of-3 rule is broken.
             MeshOf(p, 0).set_numindices(35);
             MeshOf(p, 0).mutable_indices()->resize(70);
         },
         "object \"Ground\" mesh frame 0 mesh 0", "index count 35 is not a multiple of 3", groundHasNoMesh},
        {"negative vertex count", [](PackScene& p) { MeshOf(p, 0).set_numvertices(-1); },
         "object \"Ground\" mesh frame 0 mesh 0", "vertex count -1 is negative", groundHasNoMesh},
        {"format without position", [](PackScene& p) { MeshOf(p, 0).set_vertexformat(0x10); },
         "object \"Ground\" mesh frame 0 mesh 0", "vertex format 16 is not a known format with a position", groundHasNoMesh},
        {"second mesh of two", [](PackScene& p) { MeshOf(p, 1, 0, 1).set_numvertices(25); },
         "object \"Wall\" mesh frame 0 mesh 1", "vertex data holds 576 bytes, 25 vertices of format 18 take 600",
         [](const PackScene& p) {
             // Wall's second mesh is the format 18 one at 24 bytes per vertex: its 24 vertices
             // fill 576 bytes, and 25 would need 600. Only that mesh goes, and the format 258 mesh
             // stays.
             ASSERT_EQ(p.geomobject(1).meshframe(0).mesh_size(), 1);
             EXPECT_EQ(p.geomobject(1).meshframe(0).mesh(0).vertexformat(), 258);
         }},
        {"bone number 255", [](PackScene& p) { MeshOf(p, 6).mutable_bone(1)->set_index(255); },
         "object \"Unit_Body\" mesh frame 0 mesh 0", "bone \"Unit_Bip01_Spine\" has number 255, outside 0..254",
         [](const PackScene& p) { EXPECT_EQ(p.geomobject(6).meshframe(0).mesh_size(), 0); }},
        {"matrix of 12 values",
         [](PackScene& p) {
             // Cutting Wall's only key to 12 values removes the key and then the whole object,
             // which moves Balloon to index 1.
             p.mutable_geomobject(1)->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->Truncate(12);
         },
         "object \"Wall\" matrix frame 0", "matrix has 12 values, not 16",
         [](const PackScene& p) {
             // Without its only key the object goes too.
             ASSERT_EQ(p.geomobject_size(), 6);
             EXPECT_EQ(p.geomobject(1).object().name(), "Balloon");
         }},
        {"no matrix frame", [](PackScene& p) { p.mutable_light(1)->mutable_object()->clear_matrixframe(); },
         "light \"Spot\"", "no matrix frame",
         [](const PackScene& p) {
             // Spot goes together with its object, leaving Lamp and Sun.
             ASSERT_EQ(p.light_size(), 2);
             EXPECT_EQ(p.light(1).object().name(), "Sun");
         }},
        {"repeated key time",
         [](PackScene& p) { p.mutable_geomobject(2)->mutable_object()->mutable_matrixframe(2)->set_time(33); },
         "object \"Balloon\" matrix frame 2", "time 33 does not follow 33",
         [](const PackScene& p) { EXPECT_EQ(p.geomobject(2).object().matrixframe_size(), 2); }},
        {"key step past 32 bits",
         [](PackScene& p) { p.mutable_geomobject(2)->mutable_object()->mutable_matrixframe(0)->set_time(INT32_MIN); },
         "object \"Balloon\" matrix frame 1", "time 33 is more than 2147483647 ms after -2147483648",
         [](const PackScene& p) { EXPECT_EQ(p.geomobject(2).object().matrixframe_size(), 1); }},
        {"mesh frame of a format shorter than position and normal",
         [](PackScene& p) {
             // The second Flag frame is rewritten to format 258, at 20 bytes per vertex, with a
             // blob that fits it. Only the mesh-frame stride rule fails.
             ScenePack::Mesh& mesh = MeshOf(p, 3, 1);
             mesh.set_vertexformat(ScenePack::kFvfPositionTex1);
             mesh.mutable_vertices()->resize(size_t(mesh.numvertices()) * 20);
         },
         "object \"Flag\" mesh frame 1 mesh 0", "format 258 has 20 bytes per vertex; mesh frames need 24",
         [](const PackScene& p) { EXPECT_EQ(p.geomobject(3).meshframe_size(), 1); }},
        {"mesh frame without the first frame's meshes",
         [](PackScene& p) { p.mutable_geomobject(3)->mutable_meshframe(1)->clear_mesh(); },
         "object \"Flag\" mesh frame 1", "0 meshes, the first frame has 1",
         [](const PackScene& p) { EXPECT_EQ(p.geomobject(3).meshframe_size(), 1); }},
        {"mesh frame time going back",
         [](PackScene& p) { p.mutable_geomobject(3)->mutable_meshframe(1)->set_time(0); },
         "object \"Flag\" mesh frame 1", "time 0 does not follow 0",
         [](const PackScene& p) { EXPECT_EQ(p.geomobject(3).meshframe_size(), 1); }},
        {"bad mesh in a later mesh frame",
         [](PackScene& p) { MeshOf(p, 3, 1).mutable_indices()->clear(); },
         "object \"Flag\" mesh frame 1 mesh 0", "index data holds 0 bytes",
         [](const PackScene& p) { EXPECT_EQ(p.geomobject(3).meshframe_size(), 1); }},
        {"projection of 15 values",
         [](PackScene& p) { p.mutable_camera(0)->mutable_projectionmatrix()->mutable_values()->RemoveLast(); },
         "camera \"Camera01\"", "projection matrix has 15 values, not 16",
         [](const PackScene& p) { EXPECT_EQ(p.camera_size(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackScene pack = MakeSamplePack().Pack();
        c.corrupt(pack);

        const std::vector<Problem> errors = Errors(pack);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].where, c.where);
        // An rfind from position 0 can match only at the start, so the case text must be a prefix
        // of the message.
        EXPECT_EQ(errors[0].what.rfind(c.what, 0), 0u) << errors[0].what;

        // Records where the log stood, so the check sees only the lines this drop writes.
        const size_t logStart = g_Log.Position();
        EXPECT_GT(ScenePack::DropUnsoundItems(&pack, "test.sss"), 0);
        const std::string log = g_Log.TextSince(logStart);
        // Each removal is logged as an error that names the file, the place and the message.
        EXPECT_NE(log.find("ERROR: scene file test.sss, " + c.where + ": " + c.what), std::string::npos) << log;
        c.afterDrop(pack);
        // A second drop must find nothing: the first call has to keep going until the pack is
        // sound.
        EXPECT_EQ(ScenePack::DropUnsoundItems(&pack, "test.sss"), 0);
    }
}

// The log lines of DropUnsoundItems without their time stamps.
std::vector<std::string> DropLog(PackScene& pack, int* removed)
{
    const size_t logStart = g_Log.Position();
    *removed = ScenePack::DropUnsoundItems(&pack, "t.sss");
    std::vector<std::string> lines;
    std::string log = g_Log.TextSince(logStart);
    // Splits the log at newlines; any text after the last newline is left out.
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        // Everything up to and including the first " - " is treated as the time stamp and cut off.
        const size_t stamp = line.find(" - ");
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
    }
    return lines;
}

// Whole logs of packs with several faults: only what is removed is logged, in pack order, and a
// removal that uncovers a further fault is followed by that fault's line.
TEST(PackValidator, DropLogsEveryRemovalInOrder)
{
    struct Case {
        const char* name;
        std::function<void(PackScene&)> corrupt;
        std::vector<std::string> log;
        int removed;
    };
    // Many more fields are damaged than the five expected lines show. The bad metadata, unknown
    // parents, parent loop, unknown bone, unknown excluded names, repeated name and alpha
    // reference of 300 are expected to produce no drop line.
    const Case cases[] = {
        {"faults of every kind at once",
         [](PackScene& p) {
             MeshOf(p, 0).mutable_vertices()->pop_back();
             p.mutable_geomobject(0)->mutable_object()->set_metadata("{not json");
             p.mutable_geomobject(1)->mutable_object()->set_parentname("Nowhere");
             ScenePack::ObjectProperties* balloon = p.mutable_geomobject(2)->mutable_object();
             balloon->mutable_matrixframe(1)->mutable_matrix()->mutable_values()->Truncate(12);
             // Once frame 1 is removed, frame 2 at time 0 follows frame 0 at time 0. That breaks
             // the time order and is logged second.
             balloon->mutable_matrixframe(2)->set_time(0);
             p.mutable_geomobject(4)->mutable_object()->set_parentname("Unit_Bip01_Spine");
             MeshOf(p, 6).mutable_bone(0)->set_name("NoSuchBone");
             p.mutable_light(0)->add_excludedobject("Ghost");
             p.mutable_light(1)->mutable_object()->clear_matrixframe();
             p.mutable_light(2)->mutable_object()->set_name("Wall");
             p.mutable_camera(0)->mutable_projectionmatrix()->mutable_values()->RemoveLast();
             p.mutable_environment()->add_ambientexcludedobject("Ghost");
             p.mutable_material(0)->set_alpharef(300);
         },
         {
             "ERROR: scene file t.sss, object \"Ground\" mesh frame 0 mesh 0: vertex data holds 767 bytes, 24 "
             "vertices of format 274 take 768; mesh skipped",
             "ERROR: scene file t.sss, object \"Balloon\" matrix frame 1: matrix has 12 values, not 16; matrix frame "
             "skipped",
             "ERROR: scene file t.sss, object \"Balloon\" matrix frame 2: time 0 does not follow 0; matrix frame skipped",
             "ERROR: scene file t.sss, light \"Spot\": no matrix frame; object skipped",
             "ERROR: scene file t.sss, camera \"Camera01\": projection matrix has 15 values, not 16; object skipped",
         },
         5},
        {"a first frame that loses its mesh no longer matches the next",
         [](PackScene& p) { MeshOf(p, 3).mutable_indices()->resize(70); },
         {
             "ERROR: scene file t.sss, object \"Flag\" mesh frame 0 mesh 0: index data holds 70 bytes, 36 indices take "
             "72; mesh skipped",
             "ERROR: scene file t.sss, object \"Flag\" mesh frame 1: 1 meshes, the first frame has 0; mesh frame skipped",
         },
         2},
        {"an object that loses its only key goes in the next pass",
         [](PackScene& p) {
             // Wall's key goes first, then its bad mesh. The object itself is logged last, once it
             // has lost its only key.
             p.mutable_geomobject(1)->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->Truncate(12);
             MeshOf(p, 1, 0, 1).set_numvertices(25);
         },
         {
             "ERROR: scene file t.sss, object \"Wall\" matrix frame 0: matrix has 12 values, not 16; matrix frame skipped",
             "ERROR: scene file t.sss, object \"Wall\" mesh frame 0 mesh 1: vertex data holds 576 bytes, 25 vertices of "
             "format 18 take 600; mesh skipped",
             "ERROR: scene file t.sss, object \"Wall\": no matrix frame; object skipped",
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackScene pack = MakeSamplePack().Pack();
        c.corrupt(pack);
        int removed = 0;
        EXPECT_EQ(DropLog(pack, &removed), c.log);
        EXPECT_EQ(removed, c.removed);
    }
}

TEST(PackValidator, ListsPastSixteenBitCountsAreCut)
{
    PackScene pack;
    ScenePack::ObjectProperties* object = pack.add_geomobject()->mutable_object();
    object->set_name("Long");
    // Adds kMaxListEntries + 1 entries to each list, 65536 by the expected message, one over the
    // limit.
    for (int i = 0; i <= ScenePack::kMaxListEntries; ++i) {
        ScenePack::MatrixFrame* frame = object->add_matrixframe();
        frame->set_time(i);
        FillMatrix(frame->mutable_matrix(), Identity());
    }
    for (int i = 0; i <= ScenePack::kMaxListEntries; ++i) {
        pack.mutable_environment()->add_ambientexcludedobject("Long");
    }
    const std::vector<Problem> errors = Errors(pack);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].what, "65536 matrix frames, more than 65535");
    EXPECT_EQ(errors[1].where, "environment");

    // Cutting each over-long list back to kMaxListEntries counts as one removal per list.
    EXPECT_EQ(ScenePack::DropUnsoundItems(&pack, "long.sss"), 2);
    EXPECT_EQ(pack.geomobject(0).object().matrixframe_size(), ScenePack::kMaxListEntries);
    EXPECT_EQ(pack.environment().ambientexcludedobject_size(), ScenePack::kMaxListEntries);
}

TEST(PackValidator, ReferencesOutsideThePackAreErrorsOnlyWhenAskedFor)
{
    PackScene pack = MakeSamplePack().Pack();
    MeshOf(pack, 0).set_materialname("Elsewhere");
    pack.mutable_material(1)->mutable_texturemap(1)->set_texture(0, "missing.dds");
    pack.mutable_geomobject(1)->mutable_object()->set_parentname("EarlierPack");
    MeshOf(pack, 6).mutable_bone(0)->set_name("NoSuchBone");

    // The errors are expected in pack order: the material first, then the objects in sequence.
    const std::vector<std::string> expected = {
        "material \"Bump_Wall_x\": Bump map texture \"missing.dds\" is not in the pack",
        "object \"Ground\" mesh frame 0 mesh 0: material \"Elsewhere\" is not in the pack",
        "object \"Wall\": parent \"EarlierPack\" is not in the pack",
        "object \"Unit_Body\" mesh frame 0 mesh 0: bone object \"NoSuchBone\" is not in the pack",
    };
    std::vector<std::string> found;
    for (const Problem& problem : Errors(pack)) {
        found.push_back(problem.where + ": " + problem.what);
    }
    EXPECT_EQ(found, expected);
    // With localReferences off, names that could come from another pack raise no error.
    EXPECT_TRUE(Errors(pack, {.localReferences = false}).empty());
    // The drop removes nothing for these references.
    EXPECT_EQ(ScenePack::DropUnsoundItems(&pack, "refs.sss"), 0);
}

TEST(PackValidator, ParentLoopsAndBadMetadataAreErrors)
{
    PackScene pack = MakeSamplePack().Pack();
    // Ground's parent becomes Wall while Wall's parent is Ground, a loop of two. Sun is made its
    // own parent.
    pack.mutable_geomobject(0)->mutable_object()->set_parentname("Wall");  // Wall's parent is Ground
    pack.mutable_light(2)->mutable_object()->set_parentname("Sun");
    pack.mutable_material(2)->set_metadata("{not json");
    PackBuilder extra;
    // Lead is not part of a loop itself, but its chain runs into one, and it is reported as
    // looping too.
    extra.AddLight({.object = {.name = "Lead", .parent = "Wall"}});  // leads into the loop
    // MergeFrom appends Lead after the sample's three lights, which puts it last in the expected
    // list.
    pack.MergeFrom(extra.Pack());
    std::vector<std::string> found;
    for (const Problem& problem : Errors(pack)) {
        found.push_back(problem.where + ": " + problem.what);
    }
    const std::vector<std::string> expected = {
        "material \"Skin\": metadata is not valid JSON",
        "object \"Ground\": parent chain loops",
        "object \"Wall\": parent chain loops",
        "object \"Sun\": parent chain loops",
        "object \"Lead\": parent chain loops",
    };
    EXPECT_EQ(found, expected);
}

}  // namespace
