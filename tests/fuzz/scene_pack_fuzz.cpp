// A scene pack: parsed, checked, and stripped of what a reader could not use, as the scene loader
// reads one.

#include "Scene/Pack/PackReader.h"
#include "Scene/Pack/PackValidator.h"
#include "Scene/Scene.pb.h"
#include "fuzz/FuzzSupport.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    if (size > INT_MAX)
        return 0;
    ScenePack::Scene pack;
    ScenePack::ParsePack(data, static_cast<int>(size), &pack);
    (void)ScenePack::ValidatePack(pack);
    ScenePack::DropUnsoundItems(&pack, "fuzz.pack");
    return 0;
}
