/*
 * Builds the sample scene pack that the reader, validator and tool tests share, plus helpers that
 * read bytes from memory or from disk. MakeSamplePack fills a PackBuilder in a fixed order, and
 * the tests reach objects, lights, materials and textures by their position in that order.
 * Reordering or inserting entries therefore changes the indices those tests use. SkinnedBox
 * supplies the skinned object, whose bone names match two geometry objects added beside it.
 */
#pragma once
// Shared by the scene-pack and tool tests: a pack that uses every message and field and a storage
// file over a memory block.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Foundation/Storage.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace PackTest {

using namespace PackWriter;

inline MeshDesc SkinnedBox()
{
    // Each vertex splits its weight 0.75 to 0.25 between two bones. Which bone gets the larger
    // share alternates from one vertex to the next: vertex 0 favors bone 0, vertex 1 favors bone
    // 1.
    MeshDesc mesh = MakeBox("Skin", ScenePack::kFvfSkinnedNormalTex1, {0.5f, 0.5f, 1});
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        mesh.vertices[i].weights = {0.75f, 0.25f, 0};
        mesh.vertices[i].bones = {uint8_t(i % 2), uint8_t(1 - i % 2), 0, 0};
    }
    // The bone names match two geometry objects in MakeSamplePack, so reference checks find them.
    // Their numbers 0 and 1 are the ones the vertices use.
    mesh.bones = {{"Unit_Bip01", 0}, {"Unit_Bip01_Spine", 1}};
    return mesh;
}

// Every message kind, each vertex format of the shipped content, keys, mesh frames, metadata.
inline PackBuilder MakeSamplePack()
{
    PackBuilder pack;
    // Texture 0 is the ARGB image; the reader test expects its data to start with "DDS ".
    pack.AddTextureImage("ground.dds", MakeDdsArgb(4, 4, SolidPixels(4, 4, 0xFF336699)));
    pack.AddTextureImage("bump.dds", MakeDdsDxt1(4, 4, SolidPixels(4, 4, 0xFF8080FF)));
    // The Specular map of this material is the one the validator is expected to warn about as an
    // unknown map type. Its address modes are read back by the reader test.
    pack.AddMaterial({.name = "Ground",
                      .diffuse = {0.8f, 0.7f, 0.6f, 1},
                      .power = 12,
                      .maps = {{.type = "Diffuse", .textures = {"ground.dds"}, .addressModes = 40, .width = 4, .height = 4},
                               {.type = "Specular", .textures = {"ground.dds"}}},
                      .metadata = R"({"diffuseMixMode": "MULTIPLY", "diffuseMixIndex": 1})"});
    pack.AddMaterial({.name = "Bump_Wall_x", .twoSided = true, .alphaRef = 127,
                      .maps = {{.type = "Diffuse", .textures = {"ground.dds"}}, {.type = "Bump", .textures = {"bump.dds"}}}});
    pack.AddMaterial({.name = "Skin"});

    // Geometry objects in order: 0 Ground, 1 Wall, 2 Balloon, 3 Flag, 4 Unit_Bip01, 5
    // Unit_Bip01_Spine, 6 Unit_Body. Tests reach them by these indices.
    pack.AddGeomObject({.object = {.name = "Ground"},
                        .frames = {{.meshes = {MakeBox("Ground", ScenePack::kFvfPositionNormalTex1, {10, 10, 0.1f})}}}});
    // Wall holds two meshes of different formats but only one key, so losing that key leaves it
    // with no matrix frame.
    pack.AddGeomObject({.object = {.name = "Wall", .parent = "Ground", .keys = {{0, Translation(1, 2, 3)}}},
                        .frames = {{.meshes = {MakeBox("Bump_Wall_x", ScenePack::kFvfPositionTex1, {1, 1, 1}),
                                               MakeBox("Ground", ScenePack::kFvfPositionNormal, {2, 1, 1})}}}});
    // Balloon has keys but no mesh frames. Its key times 0, 33 and 66 are what the validator's
    // time-order cases edit.
    pack.AddGeomObject({.object = {.name = "Balloon",
                                   .keys = {{0, Identity()}, {33, Translation(0, 0, 1)}, {66, Translation(0, 0, 2)}},
                                   .animTimeStart = 0,
                                   .animTimeEnd = 66,
                                   .metadata = R"({"kind": "balloon"})"}});
    // Flag has two mesh frames with the same format and mesh count, which mesh frames require.
    pack.AddGeomObject({.object = {.name = "Flag"},
                        .frames = {{.time = 0, .meshes = {MakeBox("Ground", 274, {1, 0.1f, 1})}},
                                   {.time = 33, .meshes = {MakeBox("Ground", 274, {1, 0.2f, 1})}}}});
    pack.AddGeomObject({.object = {.name = "Unit_Bip01"}});
    pack.AddGeomObject({.object = {.name = "Unit_Bip01_Spine", .parent = "Unit_Bip01"}});
    pack.AddGeomObject({.object = {.name = "Unit_Body"}, .frames = {{.meshes = {SkinnedBox()}}}});

    // Lights in order: 0 Lamp, 1 Spot, 2 Sun.
    pack.AddLight({.object = {.name = "Lamp", .keys = {{0, Translation(0, 0, 5)}}},
                   .range = 25, .attenConst = 0.5f, .attenLinear = 0.1f, .attenQuad = 0.01f, .excluded = {"Wall"}});
    pack.AddLight({.object = {.name = "Spot"}, .type = ScenePack::Light::SPOT, .theta = 0.3f, .phi = 0.6f});
    pack.AddLight({.object = {.name = "Sun"}, .type = ScenePack::Light::DIRECTIONAL, .diffuse = {1, 0.9f, 0.8f, 1}});
    pack.AddCamera({.object = {.name = "Camera01",
                               .keys = {{0, Translation(0, -10, 2)}, {1000, Translation(0, -5, 2)}},
                               .metadata = R"({"camera_fov_start": 45, "camera_fov_end": 60})"}});
    pack.SetEnvironment({0.2f, 0.2f, 0.25f, 0.5f}, {"Balloon"});
    pack.SetMetadata(R"({"exporter": "test"})");
    return pack;
}

// A storage file over bytes that outlive it.
inline Storage::CMemoryFile MemoryFileOver(const std::string& bytes)
{
    // The size is narrowed to int, so the block must fit in an int.
    return Storage::CMemoryFile(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

using TempDir = testing_support::ScratchDir;

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Reads in binary mode so that no byte is translated. The extra parentheses keep the first
    // argument from being parsed as a function declaration.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace PackTest
