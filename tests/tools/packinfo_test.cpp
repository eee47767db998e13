// packinfo as its users run it: summary on a sound pack, errors and exit status on broken ones.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Scene/PackTestSupport.h"

namespace {

using namespace PackTest;

// status holds the tool's exit code, or -1 when the tool did not exit on its own; output holds
// what it wrote to stdout and stderr together.
struct ToolRun {
    int status;
    std::string output;
};

// The arguments are pasted into the shell command as given, so callers quote paths themselves.
// Both streams go to out.txt in dir, which each run overwrites, and the file is then read back
// whole.
ToolRun RunPackInfo(const TempDir& dir, const std::string& arguments)
{
    const std::filesystem::path out = std::filesystem::path(dir.Path()) / "out.txt";
    // 2>&1 after the file redirect sends stderr into the same file, so the ERROR, WARNING and
    // usage lines appear in output. The quotes keep a tool path with spaces in one piece.
    const std::string command = std::string("\"") + VELLMOOR_PACKINFO + "\" " + arguments + " > \"" + out.string() + "\" 2>&1";
    const int result = std::system(command.c_str());
    // std::system gives the shell's wait status: exit code in bits 8-15, a signal in bits 0-6.
    const bool exited = result != -1 && (result & 0x7F) == 0;
    // For example, a wait status of 0x0100 gives status 1; -1 from std::system, or a signal number
    // in the low bits, gives -1.
    return {exited ? (result >> 8) & 0xFF : -1, ReadWholeFile(out)};
}

TEST(PackInfo, SummarisesASoundPack)
{
    TempDir dir;
    const std::filesystem::path pack = std::filesystem::path(dir.Path()) / "sample.sss";
    // ASSERT stops the test here, so the tool is never run on a file that was not written.
    ASSERT_TRUE(MakeSamplePack().WriteFile(pack.string()));
    const ToolRun run = RunPackInfo(dir, "\"" + pack.string() + "\"");
    EXPECT_EQ(run.status, 0) << run.output;
    // Each expected line is looked up as a substring anywhere in the output, so their order and
    // any other lines do not matter; the trailing newlines make the match reach the end of each
    // line.
    for (const char* expected : {
             "counts: 2 texture images, 3 materials, 7 geometry objects, 3 lights, 1 cameras, environment yes\n",
             "  ground.dds  192 bytes  DDS\n",
             "  Bump_Wall_x  power 0  two-sided yes  alphaRef 127\n",
             "    Bump (channel 0, address modes 0): bump.dds\n",
             "  Wall  geometry  mesh frames 1  parent Ground  keys 1\n",
             "    frame 0 mesh 1: material Ground  format 18 (24 bytes)  24 vertices  36 indices  data 576 + 72 bytes\n",
             "    frame 0 mesh 0: material Skin  format 4380 (48 bytes)  24 vertices  36 indices  data 1152 + 72 bytes  2 bones\n",
             "  Spot  light spot  parent (root)  keys 1\n",
             "  Camera01  camera  parent (root)  keys 2\n",
             "WARNING: material \"Ground\": unknown map type \"Specular\"; the map is not loaded\n",
             "0 errors, 1 warnings\n"}) {
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    }
}

TEST(PackInfo, BrokenPacksExitWithOne)
{
    TempDir dir;
    PackBuilder badBlob = MakeSamplePack();
    // 100 bytes is less than the 768 bytes that the 24 vertices of that format need, as the
    // expected message states.
    badBlob.Pack().mutable_geomobject(0)->mutable_meshframe(0)->mutable_mesh(0)->mutable_vertices()->resize(100);
    PackBuilder badIndex = MakeSamplePack();
    (*badIndex.Pack().mutable_geomobject(1)->mutable_meshframe(0)->mutable_mesh(0)->mutable_indices())[0] = char(200);
    PackBuilder externalMaterial = MakeSamplePack();
    externalMaterial.Pack().mutable_geomobject(0)->mutable_meshframe(0)->mutable_mesh(0)->set_materialname("Other");
    // Only the first 500 bytes of a sound pack are kept, so it no longer parses.
    const std::string truncated = MakeSamplePack().Serialize().substr(0, 500);

    struct Case {
        std::string file, bytes, options;
        int status;
        std::string expected;
    };
    // Both external.sss cases write the same bytes: only --allow-external turns the error into a
    // warning and the status into 0. An empty file reads as an empty pack with status 0, and the
    // unknown option gives usage text with status 2.
    const Case cases[] = {
        {"blob.sss", badBlob.Serialize(), "--quiet", 1,
         "ERROR: object \"Ground\" mesh frame 0 mesh 0: vertex data holds 100 bytes, 24 vertices of format 274 take 768\n"},
        {"index.sss", badIndex.Serialize(), "--quiet", 1,
         "ERROR: object \"Wall\" mesh frame 0 mesh 0: index 200 at position 0 is outside the 24 vertices\n"},
        {"cut.sss", truncated, "--quiet", 1, "ERROR: the pack does not parse"},
        {"external.sss", externalMaterial.Serialize(), "--quiet", 1, "ERROR: object \"Ground\" mesh frame 0 mesh 0: material \"Other\" is not in the pack\n"},
        {"external.sss", externalMaterial.Serialize(), "--quiet --allow-external", 0, "WARNING: object \"Ground\" mesh frame 0 mesh 0: material \"Other\""},
        {"empty.sss", "", "", 0, "counts: 0 texture images, 0 materials, 0 geometry objects, 0 lights, 0 cameras, environment no\n"},
        {"absent.sss", "", "--no-such-option", 2, "usage: packinfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.options);
        const std::filesystem::path path = std::filesystem::path(dir.Path()) / c.file;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the tool reads it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        const ToolRun run = RunPackInfo(dir, c.options + " \"" + path.string() + "\"");
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
    // A path with no file behind it gets status 2, the same as a usage error.
    EXPECT_EQ(RunPackInfo(dir, "\"" + (std::filesystem::path(dir.Path()) / "missing.sss").string() + "\"").status, 2);
}

}  // namespace
