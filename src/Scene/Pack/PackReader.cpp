/*
 * Reads a ScenePack::Scene through one protobuf coded stream capped at kMaxPackBytes, either from
 * a memory block or streamed from a storage file. ReadPack builds on ParsePackFile, logs a failed
 * parse, and prunes unsound items either way.
 */
#include "Scene/Pack/PackReader.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Pack/PackValidator.h"
#include "Scene/Pack/StorageFileInputStream.h"
#include "Scene/Scene.pb.h"

namespace ScenePack {

namespace {

bool ParseFromStream(google::protobuf::io::ZeroCopyInputStream* stream, Scene* pack)
{
    google::protobuf::io::CodedInputStream input(stream);
    // With this cap, a pack over kMaxPackBytes fails to parse instead of being read on.
    input.SetTotalBytesLimit(kMaxPackBytes);
    return pack->ParseFromCodedStream(&input);
}

}  // namespace

bool ParsePack(const void* data, int size, Scene* pack)
{
    pack->Clear();
    if (size <= 0 || data == nullptr) {
        // The pack is already cleared, so zero bytes give an empty pack and true, while a negative
        // size or null data with bytes gives false.
        return size == 0;
    }
    google::protobuf::io::ArrayInputStream stream(data, size);
    return ParseFromStream(&stream, pack);
}

bool ParsePackFile(Storage::IStorageFile* file, Scene* pack)
{
    pack->Clear();
    // Rewinding makes the parse start at byte 0 even if the file was read before.
    file->Seek(0);
    const int size = file->GetSize();
    if (size <= 0)
        return size == 0;
    StorageFileInputStream stream(file);
    const bool parsed = ParseFromStream(&stream, pack);
    // A file that could not be read to its end did not parse, whatever the part read gave.
    return parsed && !stream.Failed();
}

bool ReadPack(Storage::IStorageFile* file, const std::string& fileName, Scene* pack)
{
    const bool parsed = ParsePackFile(file, pack);
    if (!parsed) {
        LogPrintf(g_Log, "FAILED to parse scene file: %s\n", fileName.c_str());
    }
    // This runs on a partly parsed pack too.
    DropUnsoundItems(pack, fileName);
    return parsed;
}

}  // namespace ScenePack
