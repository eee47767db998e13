// The pack writer and reader agree with protobuf's own compiler: protoc decodes a written pack with
// our Scene.proto into the same text that our reader's message prints.

#include <gtest/gtest.h>

#include <cstdlib>

#include <google/protobuf/text_format.h>

#include "Scene/Pack/PackReader.h"
#include "Scene/PackTestSupport.h"
#include "Scene/Scene.pb.h"

namespace {

using namespace PackTest;

TEST(ProtocDecode, AgreesWithOurReader)
{
    TempDir dir;
    const std::filesystem::path packPath = std::filesystem::path(dir.Path()) / "sample.sss";
    const std::filesystem::path textPath = std::filesystem::path(dir.Path()) / "decoded.txt";
    ASSERT_TRUE(MakeSamplePack().WriteFile(packPath.string()));

    const std::string command = std::string("\"") + VELLMOOR_PROTOC + "\" --decode=ScenePack.Scene --proto_path=\"" +
                                VELLMOOR_SCENE_PROTO_DIR + "\" Scene.proto < \"" + packPath.string() + "\" > \"" +
                                textPath.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string bytes = ReadWholeFile(packPath);
    ScenePack::Scene pack;
    ASSERT_TRUE(ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack));
    std::string ours;
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(pack, &ours));
    const std::string theirs = ReadWholeFile(textPath);
    EXPECT_GT(theirs.size(), 1000u);
    EXPECT_EQ(theirs, ours);
    // Spot checks that the text is the pack's, not two empty messages.
    EXPECT_NE(theirs.find("name: \"Camera01\""), std::string::npos);
    EXPECT_NE(theirs.find("type: DIRECTIONAL"), std::string::npos);
    EXPECT_NE(theirs.find("vertexFormat: 4380"), std::string::npos);
}

}  // namespace
