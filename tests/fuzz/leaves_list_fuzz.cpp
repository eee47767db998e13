// "Leaves.txt": groups of name patterns, each group's objects found in the scene and its name made
// into the tuning keys that move them.

#include "Foundation/StringsFile.h"
#include "Scene/ObjectPattern.h"
#include "Utils/TuningControl.h"
#include "fuzz/FuzzScene.h"
#include "fuzz/FuzzSupport.h"
#include "scenery/environment/LeavesList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    // The scene is shared by every input, while each input gets a fresh tuning tree.
    Scene& scene = fuzz::NamedObjectsScene();
    TuningControl tuning;
    // The link handles are held here until the input ends, past the call of all links.
    std::vector<TuningControl::CLinkHandle> links;
    for (const LeavesListGroup& group : ParseLeavesList(SplitLines(reinterpret_cast<const char*>(data), size))) {
        std::size_t objects = 0;
        for (const std::string& pattern : group.patterns)
            scene.MatchGeomObjects(pattern, [&objects](GeomObject*) { ++objects; });
        // For a group named Oak, the keys become "Leaves.Oak.WaveFrequency" and
        // "Leaves.Oak.WaveDirX.X" through ".W".
        const std::string prefix = "Leaves." + group.name;
        links.push_back(tuning.AddParameterLink(prefix + ".WaveFrequency", [](float) {}));
        // The four direction components are bound together in one link that takes four floats.
        links.push_back(tuning.AddParameterLink4(prefix + ".WaveDirX.X", prefix + ".WaveDirX.Y", prefix + ".WaveDirX.Z",
                                                 prefix + ".WaveDirX.W", [](float, float, float, float) {}));
    }
    tuning.CallAllParameterLinks();
    return 0;
}
