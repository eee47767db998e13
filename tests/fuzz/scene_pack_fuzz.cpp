// A scene pack: streamed from a storage file, parsed, checked, and stripped of what a reader could
// not use, as the scene loader reads one.

#include "Foundation/Storage.h"
#include "Scene/Pack/PackReader.h"
#include "Scene/Pack/PackValidator.h"
#include "Scene/Scene.pb.h"
#include "fuzz/FuzzSupport.h"

#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    // The library reports every malformed string field on stderr; the pack reader's result is what counts.
    static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    if (size > INT_MAX)
        return 0;
    ScenePack::Scene pack;
    Storage::CMemoryFile file(data, static_cast<int>(size));
    ScenePack::ParsePackFile(&file, &pack);
    (void)ScenePack::ValidatePack(pack);
    ScenePack::DropUnsoundItems(&pack, "fuzz.pack");
    return 0;
}
