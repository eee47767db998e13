/*
 * Tests reading a scene pack. ParsePack decodes bytes into a Scene message, ReadPack does the same
 * from a storage file and logs a failure with the file name, and DropUnsoundItems then strips what
 * the readers cannot use. The shared sample pack is written, read back and compared field by
 * field. Corrupted copies go through ParsePackFile and DropUnsoundItems and must leave a pack that
 * passes ExpectSound. ReadAt pulls typed values out of the raw vertex and index blobs so record
 * layouts can be checked byte by byte.
 */
#include "Scene/Pack/PackReader.h"

#include <gtest/gtest.h>

#include <google/protobuf/arena.h>
#include <google/protobuf/util/message_differencer.h>

#include "Foundation/Log.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Pack/PackValidator.h"
#include "Scene/PackTestSupport.h"
#include "Scene/Scene.pb.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using namespace PackTest;

// Copies through memcpy so that an offset not aligned for T is read without undefined behavior.
// The caller must keep offset plus sizeof(T) within the blob; the layout test makes sure of this
// by asserting the blob size first.
template <class T>
T ReadAt(const std::string& blob, size_t offset)
{
    T value;
    std::memcpy(&value, blob.data() + offset, sizeof(T));
    return value;
}

// What the readers rely on after ReadPack, whatever the file held.
void ExpectSound(const ScenePack::Scene& pack)
{
    // Every object must keep between one and kMaxListEntries matrix frames, each holding 16
    // values.
    auto checkObject = [](const ScenePack::ObjectProperties& object) {
        EXPECT_GE(object.matrixframe_size(), 1) << object.name();
        EXPECT_LE(object.matrixframe_size(), ScenePack::kMaxListEntries);
        for (const ScenePack::MatrixFrame& frame : object.matrixframe()) {
            EXPECT_EQ(frame.matrix().values_size(), 16) << object.name();
        }
    };
    for (const ScenePack::GeomObject& object : pack.geomobject()) {
        checkObject(object.object());
        for (const ScenePack::MeshFrame& frame : object.meshframe()) {
            // Every mesh frame must hold as many meshes as the first frame does, and each mesh
            // must pass CheckMesh, which reports an accepted mesh as an empty string.
            EXPECT_EQ(frame.mesh_size(), object.meshframe(0).mesh_size());
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                EXPECT_EQ(ScenePack::CheckMesh(mesh), "") << object.object().name();
            }
        }
    }
    for (const ScenePack::Light& light : pack.light()) {
        checkObject(light.object());
    }
    for (const ScenePack::Camera& camera : pack.camera()) {
        checkObject(camera.object());
        EXPECT_EQ(camera.projectionmatrix().values_size(), 16);
    }
}

TEST(PackReader, WrittenPackReadsBackFieldForField)
{
    const PackBuilder written = MakeSamplePack();
    const std::string bytes = written.Serialize();

    ScenePack::Scene parsed;
    ASSERT_TRUE(ScenePack::ParsePack(bytes.data(), int(bytes.size()), &parsed));
    std::string difference;
    MessageDifferencer differencer;
    // The differencer writes any mismatch into difference, so a failure shows which fields differ.
    differencer.ReportDifferencesToString(&difference);
    EXPECT_TRUE(differencer.Compare(written.Pack(), parsed)) << difference;

    // A few values through the accessors the loaders use.
    ASSERT_EQ(parsed.geomobject_size(), 7);
    const ScenePack::ObjectProperties& wall = parsed.geomobject(1).object();
    EXPECT_EQ(wall.parentname(), "Ground");
    // Wall's key is Translation(1, 2, 3), whose x and z are expected in values 12 and 14 of the
    // sixteen.
    EXPECT_EQ(wall.matrixframe(0).matrix().values(12), 1.0f);
    EXPECT_EQ(wall.matrixframe(0).matrix().values(14), 3.0f);
    EXPECT_EQ(parsed.geomobject(2).object().animtimeend(), 66);
    EXPECT_EQ(parsed.light(1).type(), ScenePack::Light::SPOT);
    EXPECT_EQ(parsed.light(0).excludedobject(0), "Wall");
    EXPECT_EQ(parsed.material(1).alpharef(), 127);
    EXPECT_EQ(parsed.material(0).texturemap(0).addressmodes(), 40);
    EXPECT_EQ(parsed.camera(0).projectionmatrix().values(11), 1.0f);
    EXPECT_EQ(parsed.camera(0).projectionmatrix().values(15), 0.0f);
    // The ambient color is {0.2, 0.2, 0.25, 0.5}. Alpha 0.5 rounds to 0x80, 0.2 to 0x33, and 0.25
    // (63.75) to 0x40.
    EXPECT_EQ(ScenePack::ColorToD3DColor(parsed.environment().ambient()), 0x80333340u);
    EXPECT_EQ(parsed.textureimage(0).data().substr(0, 4), "DDS ");

    // Through a storage file, the way the loader reads it: nothing is dropped from a sound pack.
    Storage::CMemoryFile file = MemoryFileOver(bytes);
    ScenePack::Scene read;
    EXPECT_TRUE(ScenePack::ReadPack(&file, "sample.sss", &read));
    EXPECT_TRUE(MessageDifferencer::Equals(written.Pack(), read));

    // And from a disk file, whose name is found regardless of case.
    TempDir dir;
    // The file is written under a lower-case name and opened under a mixed-case one, so the lookup
    // must ignore case.
    ASSERT_TRUE(written.WriteFile((std::filesystem::path(dir.Path()) / "vellmoor.sss").string()));
    Storage::CDiskStorage disk(dir.Path());
    Storage::IStorageFile* diskFile = disk.OpenFile("Vellmoor.SSS");
    ASSERT_NE(diskFile, nullptr);
    EXPECT_TRUE(ScenePack::ReadPack(diskFile, "Vellmoor.SSS", &read));
    disk.CloseFile(diskFile);
    EXPECT_TRUE(MessageDifferencer::Equals(written.Pack(), read));
}

TEST(PackReader, ParsesIntoAnArena)
{
    const std::string bytes = MakeSamplePack().Serialize();
    google::protobuf::Arena arena;
    auto* pack = google::protobuf::Arena::CreateMessage<ScenePack::Scene>(&arena);
    ASSERT_TRUE(ScenePack::ParsePack(bytes.data(), int(bytes.size()), pack));
    // The parsed message stays on the arena, and serializing it again reproduces the input bytes
    // exactly.
    EXPECT_EQ(pack->GetArena(), &arena);
    EXPECT_EQ(pack->SerializeAsString(), bytes);
}

TEST(PackReader, EachVertexFormatKeepsItsRecordLayout)
{
    for (uint32_t fvf : {ScenePack::kFvfPositionNormalTex1, ScenePack::kFvfPositionTex1, ScenePack::kFvfPositionNormal,
                         ScenePack::kFvfSkinnedNormalTex1}) {
        SCOPED_TRACE(fvf);
        MeshDesc mesh = fvf == ScenePack::kFvfSkinnedNormalTex1 ? SkinnedBox() : MakeBox("M", fvf, {1, 2, 3});
        PackBuilder builder;
        builder.AddGeomObject({.object = {.name = "Box"}, .frames = {{.meshes = {mesh}}}});
        const std::string bytes = builder.Serialize();
        ScenePack::Scene pack;
        ASSERT_TRUE(ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack));

        const ScenePack::Mesh& read = pack.geomobject(0).meshframe(0).mesh(0);
        const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(fvf);
        ASSERT_EQ(ScenePack::CheckMesh(read), "");
        // The vertex blob holds one record of stride bytes per vertex. This assert also keeps
        // every ReadAt below within bounds.
        ASSERT_EQ(read.vertices().size(), mesh.vertices.size() * size_t(layout.stride));
        // 36 indices make twelve triangles for the box.
        EXPECT_EQ(read.numindices(), 36);
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            const Vertex& expected = mesh.vertices[v];
            const size_t base = v * size_t(layout.stride);
            for (size_t i = 0; i < 3; ++i) {
                // The position is the first three floats of each record. The normal, when the
                // format has one, is three floats at its offset.
                EXPECT_EQ(ReadAt<float>(read.vertices(), base + 4 * i), expected.position[i]);
                if (layout.normalOffset >= 0) {
                    EXPECT_EQ(ReadAt<float>(read.vertices(), base + size_t(layout.normalOffset) + 4 * i), expected.normal[i]);
                }
            }
            if (layout.texCoordSets > 0) {
                // Only the second coordinate of the first texture set, four bytes past its offset,
                // is compared.
                EXPECT_EQ(ReadAt<float>(read.vertices(), base + size_t(layout.texCoordOffset[0]) + 4), expected.uv[1]);
            }
            if (layout.lastBetaIsIndices) {
                // In the skinned format the weight floats follow the position at bytes 12 and 16,
                // and the bone numbers sit as single bytes from byte 24 on.
                EXPECT_EQ(ReadAt<float>(read.vertices(), base + 12), expected.weights[0]);
                EXPECT_EQ(ReadAt<float>(read.vertices(), base + 16), expected.weights[1]);
                EXPECT_EQ(ReadAt<uint8_t>(read.vertices(), base + 24), expected.bones[0]);
                EXPECT_EQ(ReadAt<uint8_t>(read.vertices(), base + 25), expected.bones[1]);
            }
        }
        // Indices are 16 bits wide, so the second index starts at byte 2.
        EXPECT_EQ(ReadAt<uint16_t>(read.indices(), 2), mesh.indices[1]);
        EXPECT_EQ(read.bone_size(), int(mesh.bones.size()));
    }
}

TEST(PackReader, EmptyFileIsAnEmptyPack)
{
    ScenePack::Scene pack;
    pack.set_metadata("left over");
    // An empty input succeeds and clears whatever the message held before, here the metadata.
    EXPECT_TRUE(ScenePack::ParsePack(nullptr, 0, &pack));
    EXPECT_EQ(pack.ByteSizeLong(), 0u);

    const std::string nothing;
    Storage::CMemoryFile file = MemoryFileOver(nothing);
    EXPECT_TRUE(ScenePack::ReadPack(&file, "empty.sss", &pack));
    EXPECT_EQ(pack.ByteSizeLong(), 0u);
}

TEST(PackReader, MatrixReadsTheSameUnpackedAndPacked)
{
    ScenePack::Matrix matrix;
    FillMatrix(&matrix, Translation(4, 5, 6));
    const std::string unpacked = matrix.SerializeAsString();
    // Unpacked, each of the 16 floats is its own field, with a one-byte tag and four bytes of
    // value, 80 bytes in all. The first byte is that tag.
    ASSERT_EQ(unpacked.size(), 16u * 5u);
    EXPECT_EQ(uint8_t(unpacked[0]), 0x0D);

    // The packed form is a single length-delimited field whose payload is the 16 floats back to
    // back. Parsing must accept both forms as the same field.
    std::string packed = "\x0A\x40";
    for (float v : Translation(4, 5, 6)) {
        packed.append(reinterpret_cast<const char*>(&v), 4);
    }
    ScenePack::Matrix fromPacked;
    ASSERT_TRUE(fromPacked.ParseFromString(packed));
    EXPECT_TRUE(MessageDifferencer::Equals(matrix, fromPacked));
}

TEST(PackReader, UnknownLightTypeFailsTheParseButKeepsTheRest)
{
    ScenePack::Light light;
    FillObject(light.mutable_object(), {.name = "Odd"});
    FillColor(light.mutable_diffuse(), {1, 1, 1, 1});
    FillColor(light.mutable_specular(), {1, 1, 1, 1});
    FillColor(light.mutable_ambient(), {0, 0, 0, 1});
    // SerializePartialAsString skips the check for unset required fields. The type is appended by
    // hand so it can hold a value the enum does not define.
    std::string lightBytes = light.SerializePartialAsString() + "\x10\x07";  // type = 7
    std::string bytes = MakeSamplePack().Serialize();
    bytes += '\x22';  // Scene.light
    // Writes the length as a varint: seven bits per byte, low bits first, with the top bit set on
    // every byte but the last. A length of 300 gives 0xAC, then 0x02.
    for (size_t n = lightBytes.size(); ; n >>= 7) {  // varint length
        bytes += char(n < 0x80 ? n : (n & 0x7F) | 0x80);
        if (n < 0x80) {
            break;
        }
    }
    bytes += lightBytes;

    ScenePack::Scene pack;
    // The parse reports failure, yet the sample's three lights and seven objects stay in the
    // message, and the appended light is added to them.
    EXPECT_FALSE(ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack));
    ASSERT_EQ(pack.light_size(), 4);
    EXPECT_FALSE(pack.light(3).has_type());
    // The unknown value is not stored as the type, so the accessor returns the default, POINT.
    EXPECT_EQ(pack.light(3).type(), ScenePack::Light::POINT);
    EXPECT_EQ(pack.geomobject_size(), 7);
}

TEST(PackReader, FailedParseIsLoggedWithTheFileName)
{
    const std::string bytes = MakeSamplePack().Serialize();
    const std::string cut = bytes.substr(0, bytes.size() - 1);
    Storage::CMemoryFile file = MemoryFileOver(cut);
    ScenePack::Scene pack;
    EXPECT_FALSE(ScenePack::ReadPack(&file, "cut.sss", &pack));
    // ReadPack logs the name passed to it, and the test looks for that name in the log.
    EXPECT_NE(g_Log.GetText().find("FAILED to parse scene file: cut.sss\n"), std::string::npos);
    // Even a failed read must leave a pack the readers can use.
    ExpectSound(pack);
}

// Truncated, oversized and mutated packs: read without a fault under the sanitizers, and what is
// kept is sound.
TEST(PackReader, CorruptPacksAreReadSafely)
{
    const std::string good = MakeSamplePack().Serialize();
    std::vector<std::pair<std::string, std::string>> corrupt;
    // The cuts fall inside the first few bytes, at a third and a half of the pack, and three bytes
    // short of the whole.
    for (size_t cut : {size_t(1), size_t(2), size_t(7), good.size() / 3, good.size() / 2, good.size() - 3}) {
        corrupt.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    }
    // Every 37th byte is flipped in three ways: all bits, only the lowest bit, and only the top
    // bit.
    for (size_t at = 0; at < good.size(); at += 37) {
        for (uint8_t mask : {0xFF, 0x01, 0x80}) {
            std::string bytes = good;
            bytes[at] = char(uint8_t(bytes[at]) ^ mask);
            corrupt.emplace_back("byte " + std::to_string(at) + " ^ " + std::to_string(mask), bytes);
        }
    }
    // A texture image that claims more bytes than the file has, and one over 2 GiB.
    corrupt.emplace_back("long field", std::string("\x0A\xFF\xFF\x03", 4) + good);
    corrupt.emplace_back("huge field", std::string("\x0A\xFF\xFF\xFF\xFF\x0F", 6) + good);
    corrupt.emplace_back("trailing garbage", good + std::string("\xFF\xFF\xFF", 3));
    // Nested far past the nesting limit: geometry object -> object properties -> ... through
    // unknown groups.
    corrupt.emplace_back("deep groups", std::string(200, '\x0B'));

    int failed = 0, dropped = 0;
    for (const auto& [name, bytes] : corrupt) {
        SCOPED_TRACE(name);
        Storage::CMemoryFile file = MemoryFileOver(bytes);
        ScenePack::Scene pack;
        // Counts the reads the parser refuses. The pack is still checked after a refusal, because
        // a failed parse can keep part of the data.
        failed += !ScenePack::ParsePackFile(&file, &pack);
        // Counts the packs from which DropUnsoundItems removed at least one item.
        dropped += ScenePack::DropUnsoundItems(&pack, "corrupt.sss") > 0;
        ExpectSound(pack);
    }
    // The table reaches both the parser's failures and the reader's own checks.
    EXPECT_GT(failed, 10);
    EXPECT_GT(dropped, 10);
}

}  // namespace
