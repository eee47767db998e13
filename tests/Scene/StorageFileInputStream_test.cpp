#include "Scene/Pack/StorageFileInputStream.h"

#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include "Foundation/Storage.h"
#include "Scene/Pack/PackReader.h"
#include "Scene/PackTestSupport.h"
#include "Scene/Scene.pb.h"

namespace {

using ScenePack::StorageFileInputStream;

// A memory file that counts how it is read, and can claim more bytes than it holds.
class CountingFile : public Storage::CMemoryFile {
public:
    CountingFile(const std::string& bytes, int claimedExtra = 0)
        : CMemoryFile(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size())), m_Extra(claimedExtra)
    {
    }
    int GetSize() override { return CMemoryFile::GetSize() + m_Extra; }
    int Read(void* destination, int count) override
    {
        ++reads;
        largestRead = std::max(largestRead, count);
        return CMemoryFile::Read(destination, count);
    }
    const void* GetData(int count) override
    {
        ++wholeCopies;
        return CMemoryFile::GetData(count);
    }

    int reads = 0;
    int largestRead = 0;
    int wholeCopies = 0;

private:
    int m_Extra;
};

std::string Chunk(const void* data, int size) { return std::string(static_cast<const char*>(data), size_t(size)); }

// A pack bigger than the buffer reaches the parser in buffer-sized chunks and reads back whole.
TEST(StorageFileInputStream, PackLargerThanTheBufferIsParsedChunkByChunk)
{
    PackTest::PackBuilder builder = PackTest::MakeSamplePack();
    std::string big(size_t(StorageFileInputStream::kBufferBytes) + 3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    builder.AddTextureImage("big.dds", big);
    const std::string bytes = builder.Serialize();
    ASSERT_GT(bytes.size(), size_t(StorageFileInputStream::kBufferBytes));

    CountingFile file(bytes);
    ScenePack::Scene pack;
    ASSERT_TRUE(ScenePack::ReadPack(&file, "big.sss", &pack));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(builder.Pack(), pack));
    EXPECT_EQ(file.wholeCopies, 0);
    EXPECT_GE(file.reads, 2);
    EXPECT_EQ(file.largestRead, StorageFileInputStream::kBufferBytes);
}

// Next, BackUp and Skip move through the file as the parser expects of them.
TEST(StorageFileInputStream, NextBackUpAndSkipKeepTheirPlace)
{
    const std::string bytes = "0123456789";
    CountingFile file(bytes);
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;

    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(Chunk(data, size), bytes);
    EXPECT_EQ(stream.ByteCount(), 10);
    EXPECT_FALSE(stream.Next(&data, &size));

    stream.BackUp(4);  // "6789" again
    EXPECT_EQ(stream.ByteCount(), 6);
    EXPECT_FALSE(stream.Skip(4)) << "a skip to the end reports the end";
    EXPECT_FALSE(stream.Skip(-1));
    EXPECT_EQ(stream.ByteCount(), 6) << "a refused skip does not move";
    ASSERT_TRUE(stream.Skip(1));
    EXPECT_EQ(stream.ByteCount(), 7);
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(Chunk(data, size), "789");
    EXPECT_EQ(stream.ByteCount(), 10);
    EXPECT_EQ(stream.GetRemaining(), 0);
}

// A file that gives fewer bytes than its size promised ends the stream without handing out the
// buffer's stale bytes, and the pack counts as not parsed.
TEST(StorageFileInputStream, ShortReadEndsTheStreamAndFailsTheParse)
{
    const std::string bytes = PackTest::MakeSamplePack().Serialize();
    CountingFile file(bytes, 16);
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    EXPECT_FALSE(stream.Next(&data, &size));
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(stream.ByteCount(), 0);

    CountingFile again(bytes, 16);
    ScenePack::Scene pack;
    EXPECT_FALSE(ScenePack::ReadPack(&again, "short.sss", &pack));
}

}  // namespace
